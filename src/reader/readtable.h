// The readtable: the value of *READTABLE*, a Lisp vector of 256 elements
// indexed by character code, each giving the syntax class of its character:
//   NIL                  illegal (ends a token)
//   :WHITE-SPACE         skipped between objects, ends a token
//   :CONSTITUENT         part of a token
//   :SESCAPE / :MESCAPE  single and multiple escape
//   (:TMACRO . fn)       terminating macro character
//   (:NMACRO . fn)       non-terminating macro character (a constituent
//                        inside a token)
// Anything else in an element behaves as NIL.  Programs may change the
// elements or bind *READTABLE* to another vector; when its value is not an
// ARRAY, every class is NIL.
#pragma once

#include "kernel/node.h"

namespace vorle {

enum CharClass {
  CC_ILLEGAL,
  CC_WHITE_SPACE,
  CC_CONSTITUENT,
  CC_SESCAPE,
  CC_MESCAPE,
  CC_TMACRO,  // any cons whose CAR is not :NMACRO
  CC_NMACRO,
};

// The element for a code (NIL outside the vector or without a readtable).
Node* readtable_entry(int c);
// The class of a code.  At the start of an object CC_TMACRO and CC_NMACRO
// both call the function in the CDR of the entry.
CharClass char_class(int c);

// The case mode of the reader, from *READTABLE-CASE*: any value other than
// :DOWNCASE, :PRESERVE or :INVERT means :UPCASE.  The printer and symbol
// completion follow the same mode.
enum class ReadtableCase { Upcase, Downcase, Preserve, Invert };
ReadtableCase readtable_case();

// Makes the initial readtable the value of *READTABLE* (and marks the
// variable special), and registers symbol completion with the line editor.
void install_initial_readtable();

}  // namespace vorle
