// Type names: the type symbol of an object (TYPE-OF), the test of an object
// against a type specifier (TYPEP) and the map from type symbols to node
// type codes that COERCE and the sequence functions with a result type use.
#pragma once

#include "kernel/node.h"

namespace vorle {

// Results of type_code_of_symbol besides the node type codes.
constexpr int TYPE_CODE_ANY = 0x100;   // T: any type
constexpr int TYPE_CODE_NONE = -1;     // a symbol that names no node type

// The node type code a type symbol names: CONS and LIST the cons code,
// ARRAY, STRING, SYMBOL, SUBR, FSUBR, FIXNUM, FLONUM, RATIO, BIGNUM, OBJECT,
// FILE-STREAM, CLOSURE, CHARACTER, UNNAMED-STREAM, STRUCT, COMPLEX and
// PACKAGE their own; T gives TYPE_CODE_ANY and anything else TYPE_CODE_NONE.
// Never allocates.
int type_code_of_symbol(const Node* sym);

// The test behind TYPEP: a type symbol, or a list (NOT s), (AND s ...),
// (OR s ...), (MEMBER x ...), (SATISFIES p) or (OBJECT class).  Any other
// specifier signals "bad type specifier" showing it.  SATISFIES calls its
// predicate, so this may run any Lisp code.
bool type_test(Node* object, Node* specifier);

}  // namespace vorle
