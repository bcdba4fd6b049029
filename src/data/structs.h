// Structures: DEFSTRUCT, the five primitives on STRUCT nodes and the builder
// behind the reader's #S(...) syntax.
//
// A STRUCT node has slot 0 the structure type (the name symbol) and slots
// 1..n the slot values in definition order, included slots first.  The type
// description lives on the name symbol's property list: *STRUCT-SLOTS* holds
// ((slot-name init) ...), where init is NIL or a one-element list holding a
// closure of no arguments that computes the initial value, and
// *STRUCT-PRINT-FUNCTION* the print-function symbol when one was given.
#pragma once

#include "kernel/node.h"

namespace vorle {

// The structure for the list read after "#S": (name slot value ...).  The
// form (MAKE-name :slot (QUOTE value) ...) is built, MAKE-name interned in
// the current package and each slot name turned into the keyword of the same
// print name, then evaluated; its value is returned.  A list that is not a
// cons beginning with a symbol, or a slot name without a value, signals "bad
// structure initialization list"; a slot name that is not a symbol signals
// "expecting a slot name".  Allocates.
Node* struct_from_literal(Node* list);

// The symbol of that name in the current package (the value of *PACKAGE*),
// found or created; the name is taken as it stands (a leading colon does not
// make a keyword).  "bad argument type" with the value of *PACKAGE* when it
// is not a live package.  Allocates.
Node* intern_in_current_package(const char* name, int64_t length);

}  // namespace vorle
