// Shared helpers of the numeric modules: operand kinds and classes, exact
// rationals as native integers, and complex parts.
#pragma once

#include "numbers/bignum.h"
#include "numbers/number.h"
#include "kernel/store.h"

namespace vorle {

enum Kind { K_FIXNUM, K_BIGNUM, K_RATIO, K_FLONUM, K_RCOMPLEX, K_FCOMPLEX, K_NONE };

inline Kind kind_of(const Node* n) {
  switch (type_of(n)) {
    case FIXNUM: return K_FIXNUM;
    case BIGNUM: return K_BIGNUM;
    case RATIO: return K_RATIO;
    case FLONUM: return K_FLONUM;
    case COMPLEX: return flonump(n->car) ? K_FCOMPLEX : K_RCOMPLEX;
    default: return K_NONE;
  }
}

enum Class { C_FIXNUM, C_INTEGER, C_RATIONAL, C_FLOAT, C_RCOMPLEX, C_FCOMPLEX };

inline Class classify(Kind a, Kind b) {
  Kind m = a > b ? a : b;
  if (m <= K_RATIO) return m == K_FIXNUM ? C_FIXNUM : m == K_BIGNUM ? C_INTEGER : C_RATIONAL;
  if (m == K_FLONUM) return C_FLOAT;
  if (a == K_FLONUM || b == K_FLONUM || m == K_FCOMPLEX) return C_FCOMPLEX;
  return C_RCOMPLEX;
}

// The kinds of two operands, each checked to be a number ("bad argument
// type" showing the first one that is not).
Kind checked_kind(Node* n);

inline bool fixnum_is(const Node* n, int v) { return fixnump(n) && fixnum_value(n) == v; }

// A FIXNUM from any 64-bit value, through the shared nodes when small.
inline Node* fixnum_result(int64_t v) {
  if (v >= FIXNUM_CACHE_LOW && v <= FIXNUM_CACHE_HIGH) return small_fixnum(static_cast<int>(v));
  if (v >= INT32_MIN && v <= INT32_MAX) [[likely]] {
    Node* n = new_node(FIXNUM);
    n->fixnum = static_cast<int32_t>(v);
    return n;
  }
  return integer_from_int64(v);
}

// An exact rational as two native integers, den > 0.
struct Rat {
  big::Int num;
  big::Int den;
};
void rational_value(const Node* n, Rat& out);  // an integer or a RATIO
// The normalised rational num / den (den not zero, any signs).  Allocates.
Node* rational_node(big::Int num, big::Int den);
// The same for num and den already without a common factor, den > 0.
Node* reduced_rational_node(const big::Int& num, const big::Int& den);

// The parts of a number for complex arithmetic: a real has imaginary part
// FIXNUM 0 (exact) or 0.0 (doubles).
inline Node* real_part_of(Node* n) { return complexp(n) ? n->car : n; }
inline Node* imag_part_of(Node* n) { return complexp(n) ? n->cdr : small_fixnum(0); }
void complex_doubles(const Node* n, double& re, double& im);

// Float complex division by Smith's method; both parts of the divisor zero
// signal "complex division by zero".
void complex_divide(double a, double b, double c, double d, double& re, double& im);

}  // namespace vorle
