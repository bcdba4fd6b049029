// Division with a rounding mode (TRUNCATE, FLOOR, CEILING, ROUND, REM, MOD),
// the sign predicates, and the conversions FLOAT, RATIONAL, NUMERATOR and
// DENOMINATOR.
#include "kernel/args.h"
#include "kernel/env.h"
#include "numbers/messages.h"
#include "numbers/number_internal.h"
#include "kernel/symbols.h"

#include <cmath>

namespace vorle {

namespace {

// Rounds an exact quotient q with remainder r of a division by y (all of
// one integer type with sign(), negative test and the steps given).
template <typename T, typename Ops>
void adjust(Rounding mode, T& q, T& r, const T& y, const Ops& ops) {
  // q comes in truncated toward zero with r = x - q*y, so r has the sign of x. A zero remainder is
  // exact and needs no mode.
  if (mode == Rounding::TRUNCATE || ops.zero(r)) return;
  // With r and y of the same sign the true quotient lies above q, otherwise below it. That decides
  // the direction in each mode.
  bool r_neg = ops.neg(r), y_neg = ops.neg(y);
  bool up;
  switch (mode) {
    case Rounding::FLOOR:
      // -7 by 2 arrives as q = -3, r = -1; the signs differ, so q becomes -4 and r becomes 1.
      if (r_neg == y_neg) return;
      up = false;
      break;
    case Rounding::CEILING:
      // 7 by 2 arrives as q = 3, r = 1; the signs agree, so q becomes 4 and r becomes -1.
      if (r_neg != y_neg) return;
      up = true;
      break;
    default: {
      // Compares the remainder with half the divisor; a tie goes to the even quotient. 7 by 2 ties
      // at q = 3 and moves to 4, while 5 by 2 ties at q = 2 and stays.
      int c = ops.compare_twice_abs(r, y);
      if (c < 0 || (c == 0 && !ops.odd(q))) return;
      up = r_neg == y_neg;
      break;
    }
  }
  // Moves q by one and r by y the other way, so x = q*y + r still holds.
  ops.step(q, r, y, up);
}

// Used for operands that came from FIXNUMs, so doubling a remainder cannot overflow 64 bits.
struct Int64Ops {
  bool zero(int64_t v) const { return v == 0; }
  bool neg(int64_t v) const { return v < 0; }
  bool odd(int64_t v) const { return (v & 1) != 0; }
  int compare_twice_abs(int64_t r, int64_t y) const {
    int64_t a = 2 * (r < 0 ? -r : r), b = y < 0 ? -y : y;
    return a < b ? -1 : a > b ? 1 : 0;
  }
  void step(int64_t& q, int64_t& r, int64_t y, bool up) const {
    if (up) {
      ++q;
      r -= y;
    } else {
      --q;
      r += y;
    }
  }
};

// The same steps for native integers. Doubling |r| is a shift by one bit, and an empty magnitude,
// which has no lowest limb to test, counts as even.
struct BigOps {
  bool zero(const big::Int& v) const { return v.zero(); }
  bool neg(const big::Int& v) const { return v.neg; }
  bool odd(const big::Int& v) const { return !v.mag.empty() && (v.mag[0] & 1); }
  int compare_twice_abs(const big::Int& r, const big::Int& y) const {
    return big::compare_mag(big::shift_left_mag(r.mag, 1), y.mag);
  }
  void step(big::Int& q, big::Int& r, const big::Int& y, bool up) const {
    big::Int one = big::from_int64(1);
    if (up) {
      q = big::add(q, one);
      r = big::sub(r, y);
    } else {
      q = big::sub(q, one);
      r = big::add(r, y);
    }
  }
};

// Halves |y| instead of doubling |r|, which could overflow for very large doubles. fmod keeps the
// sign of its operand, so odd compares with zero and also works for negative quotients.
struct DoubleOps {
  bool zero(double v) const { return v == 0.0; }
  bool neg(double v) const { return v < 0.0; }
  bool odd(double v) const { return std::fmod(v, 2.0) != 0.0; }
  int compare_twice_abs(double r, double y) const {
    double a = std::fabs(r), b = std::fabs(y) * 0.5;
    return a < b ? -1 : a > b ? 1 : 0;
  }
  void step(double& q, double& r, double y, bool up) const {
    if (up) {
      q += 1.0;
      r -= y;
    } else {
      q -= 1.0;
      r += y;
    }
  }
};

}  // namespace

Node* integer_from_double(double x) {
  if (!std::isfinite(x)) signal_error(msg::bad_argument_type, make_flonum(x));
  if (x >= -2147483648.0 && x < 2147483648.0) return fixnum_result(static_cast<int64_t>(x));
  return integer_node(int_from_double(x));
}

void num_divide_rounding(Node* x, Node* y, Rounding mode, Node*& q, Node*& r) {
  Kind kx = checked_kind(x), ky = checked_kind(y);
  if (kx >= K_RCOMPLEX) bad_argument(x);
  if (ky >= K_RCOMPLEX) bad_argument(y);
  // Refusing a zero divisor here covers all the branches below, including the native / and %.
  if (num_zerop(y)) signal_error(nummsg::illegal_zero_argument);
  q = r = NIL;
  Protect guard{x, y};
  switch (classify(kx, ky)) {
    case C_FIXNUM: {
      // In 64 bits the lowest FIXNUM divided by -1 does not overflow; fixnum_result then makes the
      // larger integer 2^31.
      int64_t a = fixnum_value(x), b = fixnum_value(y);
      int64_t qv = a / b, rv = a % b;
      adjust(mode, qv, rv, b, Int64Ops{});
      q = fixnum_result(qv);
      Protect g2{q};
      r = fixnum_result(rv);
      return;
    }
    case C_INTEGER:
    case C_RATIONAL: {
      Rat a, b;
      rational_value(x, a);
      rational_value(y, b);
      // Cross-multiplying turns the rational division into one of integers, and the remainder is
      // then over a.den * b.den. Truncating 7/2 by 2/3: n = 21, d = 4, q = 5, rv = 1, so r = 1/6.
      big::Int n = big::mul(a.num, b.den), d = big::mul(b.num, a.den);
      big::Int qv, rv;
      big::divmod_trunc(n, d, qv, rv);
      adjust(mode, qv, rv, d, BigOps{});
      q = integer_node(qv);
      // q must survive the allocation of r.
      Protect g2{q};
      r = rational_node(rv, big::mul(a.den, b.den));
      return;
    }
    default: {
      double a = real_to_double(x), b = real_to_double(y);
      // For -7.5 by 2.0 with FLOOR, qv starts as -3 and rv as -1.5, and adjust makes them -4 and
      // 0.5. The quotient is returned as an integer, so one that is not finite signals in
      // integer_from_double.
      double qv = std::trunc(a / b);
      double rv = a - b * qv;
      adjust(mode, qv, rv, b, DoubleOps{});
      q = integer_from_double(qv);
      Protect g2{q};
      r = make_flonum(rv);
      return;
    }
  }
}

// Returns q as the primary value while the buffer carries both.
Node* two_values(Node* q, Node* r) {
  mv_buffer[0] = q;
  mv_buffer[1] = r;
  mv_count = 2;
  return q;
}

namespace {

Node* rounding_builtin(Rounding mode) {
  Node* x = next_argument();
  // A missing divisor counts as 1, so the call rounds x itself to an integer.
  Node* y = more_arguments() ? next_argument() : small_fixnum(1);
  last_argument();
  Node *q, *r;
  num_divide_rounding(x, y, mode, q, r);
  return two_values(q, r);
}

// Returns r alone and leaves the multiple-value buffer untouched. REM truncates, so its result
// follows the sign of x; MOD floors and follows y: for -7 and 2 they give -1 and 1.
Node* remainder_builtin(Rounding mode) {
  Node* x = next_argument();
  Node* y = next_argument();
  last_argument();
  Node *q, *r;
  num_divide_rounding(x, y, mode, q, r);
  return r;
}

Node* truth(bool b) { return b ? s_t : NIL; }

Node* number_predicate_argument() {
  Node* x = next_argument();
  last_argument();
  checked_kind(x);
  return x;
}

}  // namespace

Node* bi_truncate() { return rounding_builtin(Rounding::TRUNCATE); }
Node* bi_floor() { return rounding_builtin(Rounding::FLOOR); }
Node* bi_ceiling() { return rounding_builtin(Rounding::CEILING); }
Node* bi_round() { return rounding_builtin(Rounding::ROUND); }
Node* bi_rem() { return remainder_builtin(Rounding::TRUNCATE); }
Node* bi_mod() { return remainder_builtin(Rounding::FLOOR); }

bool num_zerop(const Node* n) {
  switch (type_of(n)) {
    case FIXNUM: return fixnum_value(n) == 0;
    case FLONUM: return flonum_value(n) == 0.0;
    case COMPLEX: return num_zerop(n->car) && num_zerop(n->cdr);
    // A BIGNUM or RATIO is not zero in canonical form.
    default: return false;
  }
}

bool num_minusp(const Node* n) {
  switch (type_of(n)) {
    case FIXNUM: return fixnum_value(n) < 0;
    case FLONUM: return flonum_value(n) < 0.0;
    // digits[0] is the sign word, non-zero for a negative number. A RATIO carries its sign in the
    // numerator.
    case BIGNUM: return n->digits[0] != 0;
    case RATIO: return num_minusp(n->car);
    default: return false;
  }
}

bool num_plusp(const Node* n) {
  switch (type_of(n)) {
    case FIXNUM: return fixnum_value(n) > 0;
    case FLONUM: return flonum_value(n) > 0.0;
    case BIGNUM: return n->digits[0] == 0 && !integer_value(n).zero();
    case RATIO: return num_plusp(n->car);
    default: return false;
  }
}

Node* bi_minusp() { return truth(num_minusp(number_predicate_argument())); }
Node* bi_plusp() { return truth(num_plusp(number_predicate_argument())); }
Node* bi_zerop() { return truth(num_zerop(number_predicate_argument())); }

// Parity is a matter of the lowest bit, and a BIGNUM keeps its lowest digit last, at index count.
// Other numbers give NIL here and in bi_oddp alike, so the two are not opposites for them.
Node* bi_evenp() {
  Node* x = number_predicate_argument();
  if (fixnump(x)) return truth((fixnum_value(x) & 1) == 0);
  if (type_of(x) == BIGNUM) return truth((x->digits[x->count] & 1) == 0);
  return NIL;
}

Node* bi_oddp() {
  Node* x = number_predicate_argument();
  if (fixnump(x)) return truth((fixnum_value(x) & 1) != 0);
  if (type_of(x) == BIGNUM) return truth((x->digits[x->count] & 1) != 0);
  return NIL;
}

double real_to_double(const Node* n) {
  switch (type_of(n)) {
    case FIXNUM: return fixnum_value(n);
    case FLONUM: return flonum_value(n);
    case BIGNUM: return integer_to_double(n);
    case RATIO: {
      if (fixnump(n->car) && fixnump(n->cdr))
        return static_cast<double>(static_cast<long double>(fixnum_value(n->car)) /
                                   static_cast<long double>(fixnum_value(n->cdr)));
      // Either part may be too large for a double though the quotient is not, so the mantissas are
      // divided and the exponents subtracted separately.
      big::Int a = integer_value(n->car), b = integer_value(n->cdr);
      double ma, mb;
      int64_t ea, eb;
      int_mantissa_exponent(a, ma, ea);
      int_mantissa_exponent(b, mb, eb);
      int64_t e = ea - eb;
      // The clamp makes the exponent fit an int while leaving it far outside the range of a
      // double, so ldexp still gives infinity or zero.
      if (e > 100000) e = 100000;
      if (e < -100000) e = -100000;
      double v = std::ldexp(ma / mb, static_cast<int>(e));
      return a.neg ? -v : v;
    }
    default: signal_error(nummsg::not_a_number, const_cast<Node*>(n));
  }
}

Node* bi_float() {
  Node* x = next_argument();
  // The optional second argument must be a FLONUM, but its value has no effect on the result.
  if (more_arguments()) next_argument_of_type(FLONUM);
  last_argument();
  if (flonump(x)) return x;
  return make_flonum(real_to_double(x));
}

Node* bi_rational() {
  Node* x = next_argument();
  last_argument();
  if (rationalp(x)) return x;
  if (!flonump(x)) bad_argument(x);
  double v = flonum_value(x);
  if (!std::isfinite(v)) bad_argument(x);
  if (v == std::trunc(v)) return integer_from_double(v);
  int e = 0;
  // The conversion is exact: for 0.75, m = 0.75 and e = 0, so num = 0.75 * 2^53 and den = 2^53,
  // which rational_node reduces to 3/4.
  double m = std::frexp(std::fabs(v), &e);
  // |v| = M * 2^(e - 53) with M a 53-bit integer; e - 53 < 0 here.
  big::Int num = big::from_int64(static_cast<int64_t>(std::ldexp(m, 53)));
  num.neg = v < 0;
  big::Int den;
  den.mag = big::shift_left_mag(big::Mag{1}, static_cast<uint64_t>(53 - e));
  return rational_node(num, den);
}

// The sign of a RATIO sits in its numerator, so -3/2 gives -3 here and 2 from bi_denominator.
Node* bi_numerator() {
  Node* x = next_argument();
  last_argument();
  if (integerp(x)) return x;
  if (type_of(x) == RATIO) return x->car;
  bad_argument(x);
}

Node* bi_denominator() {
  Node* x = next_argument();
  last_argument();
  if (integerp(x)) return small_fixnum(1);
  if (type_of(x) == RATIO) return x->cdr;
  bad_argument(x);
}

}  // namespace vorle
