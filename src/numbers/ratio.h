// The ratio constructor: the normalised quotient of two integers.
#pragma once

#include "store/node.h"

namespace vorle {

// num / den for integer parts, den not zero: a zero numerator gives 0, the
// sign moves to the numerator, both parts are divided by their greatest
// common divisor, and a denominator of 1 gives the numerator as an integer;
// otherwise a RATIO node.  Parts whose magnitude stays below 2^63 are
// handled here; larger ones need the bignum arithmetic and signal "bignum
// ratio not supported" until it exists.  Allocates.
Node* make_ratio(Node* num, Node* den);

}  // namespace vorle
