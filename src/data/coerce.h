// COERCE between sequence kinds, characters and numbers, and GENERIC.
#pragma once

#include "kernel/node.h"

namespace vorle {

// The object converted to the type a type symbol names: returned unchanged
// when the symbol is T or names the object's own type (NIL counting as a
// cons); otherwise a new STRING, CHARACTER, list, vector, FLONUM or COMPLEX
// as the conversion table allows.  Signals "illegal coersion" with the
// object for any other combination, "can't make into string", "character
// code out of range" and "too long to process" as the conversions need.
// Allocates.
Node* coerce_object(Node* object, Node* type);

}  // namespace vorle
