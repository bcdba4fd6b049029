// The equality predicates EQ, EQL and EQUAL.
#pragma once

#include "kernel/node.h"

namespace vorle {

inline bool eq_values(const Node* a, const Node* b) { return a == b; }

// Identity, or numbers of the same type and value: FIXNUMs by value, FLONUMs
// as doubles (so NaN equals nothing), BIGNUMs by sign and magnitude, RATIOs
// and COMPLEXes part by part.  Never allocates.
bool eql_values(const Node* a, const Node* b);

// Structural equality: numbers as eql_values, strings by length and bytes,
// conses by CAR (recursively, under the native stack check) and CDR (in a
// loop, bounded by the node count: "circular list"); anything else by
// identity.  Allocates only on the way to signalling an error.
bool equal_values(Node* a, Node* b);

}  // namespace vorle
