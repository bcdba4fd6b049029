// The generic arithmetic over the five number types.
//
// Canonical forms, which every result obeys: an integer in the 32-bit range
// is a FIXNUM and only larger ones are BIGNUMs; a RATIO has a denominator of
// at least 2, a non-zero numerator carrying the sign, and no common factor;
// a COMPLEX has either two rational parts with an imaginary part that is not
// exact zero, or two FLONUM parts.
//
// Two operands are classed by their types (fixnum pair, integer, rational,
// float, rational complex, float complex) and the operation is done in that
// domain.  An operand that is not a number signals "bad argument type"
// showing it, the first operand examined first.  All operations may
// allocate; the arguments are protected by the operations themselves.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

inline bool numberp(const Node* n) {
  int t = type_of(n);
  return n != NIL && (t == FIXNUM || t == FLONUM || t == BIGNUM || t == RATIO || t == COMPLEX);
}
inline bool integerp(const Node* n) { return type_of(n) == FIXNUM || type_of(n) == BIGNUM; }
inline bool rationalp(const Node* n) { return integerp(n) || type_of(n) == RATIO; }
inline bool realp(const Node* n) { return rationalp(n) || type_of(n) == FLONUM; }
inline bool complexp(const Node* n) { return type_of(n) == COMPLEX; }
inline bool float_complexp(const Node* n) { return complexp(n) && flonump(n->car); }

Node* num_add(Node* a, Node* b);
Node* num_subtract(Node* a, Node* b);
Node* num_multiply(Node* a, Node* b);
Node* num_divide(Node* a, Node* b);  // "illegal zero argument" for a zero divisor
Node* num_negate(Node* a);

// Three-way comparison of two reals (-1, 0, 1); a complex signals "bad
// argument type".
int num_compare(Node* a, Node* b);
// Numeric equality of two numbers.
bool num_equal(Node* a, Node* b);

enum class Rounding { TRUNCATE, FLOOR, CEILING, ROUND };
// x = q*y + r with q an integer, rounded by the mode; y not zero.
void num_divide_rounding(Node* x, Node* y, Rounding mode, Node*& q, Node*& r);

bool num_zerop(const Node* n);    // FIXNUM 0, a zero FLONUM, a complex with both parts zero
bool num_minusp(const Node* n);   // reals only; a complex is never negative
bool num_plusp(const Node* n);

// The value of a real as a double; anything else signals "not a number".
double real_to_double(const Node* n);

// The ratio constructor: num / den for integers, den not zero, normalised.
Node* make_ratio(Node* num, Node* den);
// The complex constructor: canonical form from two reals ("not a number"
// for any other part).
Node* make_complex(Node* re, Node* im);
// Always a COMPLEX node with two FLONUM parts.
Node* make_float_complex(double re, double im);

// The integer node of a truncated finite double, normalised; an infinity or
// NaN signals "bad argument type" showing the number.
Node* integer_from_double(double x);

// Sets the two values of a built-in that returns q and r.
Node* two_values(Node* q, Node* r);

}  // namespace vorle
