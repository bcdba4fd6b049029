// Documentation strings of variables and structure types.
//
// DEFVAR, DEFPARAMETER, DEFCONSTANT and DEFSTRUCT keep the string they are
// given here; a function's documentation is the first form of its body and
// needs no store (DOCUMENTATION reads it from the closure).  The store is a
// list held in the value of the internal symbol %DOCUMENTATION of the VORLE
// package, so it lives in the heap, is collected with it and is saved and
// restored with the workspace; property lists stay as the program made them.
#pragma once

#include "kernel/node.h"

namespace vorle {

enum class DocKind { Variable = 1, Structure = 2 };

// Records the string as the documentation of the symbol (replacing an
// earlier one of the same kind); NIL forgets an earlier one.  Allocates.
void set_documentation(Node* sym, DocKind kind, Node* doc);
// The string recorded for the symbol, or NIL.  Allocates nothing.
Node* get_documentation(Node* sym, DocKind kind);

}  // namespace vorle
