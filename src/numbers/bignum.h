// BIGNUM nodes and their link to the native integers of numbers/bigint.h.
//
// A BIGNUM node holds n >= 2 16-bit digits after a sign unit: unit 0 is 0
// for zero and positive values and 1 for negative ones, units 1..n the
// magnitude in base 65536, most significant first.  This layout is written
// to workspace images as it stands.  One leading zero digit may occur in
// nodes made elsewhere; every reader here skips leading zero digits, and
// every node made here is stripped down to the two-digit minimum.
#pragma once

#include "numbers/bigint.h"
#include "kernel/node.h"

#include <cstdint>

namespace vorle {

// The value of a FIXNUM or BIGNUM node.
void integer_value(const Node* n, big::Int& out);
big::Int integer_value(const Node* n);

// The normalised integer node of a value: a FIXNUM when it lies in the
// 32-bit range (at most two digits, magnitude below 2^31, or exactly 2^31
// when negative), else a stripped BIGNUM.  Allocates.
Node* integer_node(const big::Int& x);
// Always a BIGNUM node, stripped to at least two digits.  Allocates.
Node* bignum_node(const big::Int& x);
// A FIXNUM for v in the 32-bit range, else a BIGNUM.  Allocates.
Node* integer_from_int64(int64_t v);

// The value as a double: the leading four digits in extended precision,
// split into mantissa and binary exponent, 16 added to the exponent for each
// digit not taken.  Values beyond the double range give an infinity.
double integer_to_double(const Node* n);
double int_to_double(const big::Int& x);
// The mantissa in [0.5, 1) and binary exponent of a non-zero value, as
// integer_to_double forms them.
void int_mantissa_exponent(const big::Int& x, double& mantissa, int64_t& exponent);
// The integer part of a finite double, exactly.
big::Int int_from_double(double x);

}  // namespace vorle
