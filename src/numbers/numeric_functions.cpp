// ABS, EXPT, EXP, LOG, SQRT, SIN, COS, TAN, ASIN, ACOS, ATAN, GCD and LCM.
//
// Reals are computed in double precision with the standard functions;
// complex arguments as pairs of doubles with the formulas below, and their
// results are always float complexes.
#include "kernel/args.h"
#include "numbers/messages.h"
#include "numbers/number_internal.h"

#include <cmath>

namespace vorle {

namespace {

// The size of the angle that two-argument ATAN returns when a complex pair has a zero x and a
// non-zero y.
constexpr double HALF_PI = 1.5707963267948966;

// A complex number as plain doubles. The formulas below pass it by value and touch the heap only
// when complex_node turns the result into a node.
struct Cx {
  double re, im;
};

Node* number_argument() {
  Node* x = next_argument();
  checked_kind(x);
  return x;
}

Node* only_number_argument() {
  Node* x = number_argument();
  last_argument();
  return x;
}

// A real argument becomes a pair with imaginary part 0.0, so mixed operands can share the complex
// formulas.
Cx pair_of(const Node* n) {
  Cx z;
  complex_doubles(n, z.re, z.im);
  return z;
}

Node* complex_node(Cx z) { return make_float_complex(z.re, z.im); }

// Scales by the larger part so that squaring cannot overflow: for 3e200 and 4e200, q is 0.75, the
// root is 1.25 and the result 5e200.
double modulus(Cx z) {
  double a = std::fabs(z.re), b = std::fabs(z.im);
  double big = a > b ? a : b, small = a > b ? b : a;
  // Returns when the smaller part is too small to matter. This also catches two zero parts, which
  // would otherwise divide 0 by 0 below.
  if (big + small == big) return big;
  double q = small / big;
  return big * std::sqrt(1 + q * q);
}

// log |z| + i arg z, with the angle from atan2 between -pi and pi. Zero has no logarithm and
// signals.
Cx c_log(Cx z) {
  double r = modulus(z);
  if (r == 0.0) signal_error(nummsg::illegal_zero_argument);
  return {std::log(r), std::atan2(z.im, z.re)};
}

// Takes the root for the part where r and |re| add up, which avoids cancellation, and gets the
// other part by division. For 3+4i: r = 5, t = 2, result 2+i.
Cx c_sqrt(Cx z) {
  double r = modulus(z);
  if (r == 0.0) return {0.0, 0.0};
  if (z.re > 0) {
    double t = std::sqrt((r + z.re) / 2);
    return {t, z.im / (2 * t)};
  }
  double t = std::sqrt((r - z.re) / 2);
  // t is the imaginary part here and takes the sign of z.im, which keeps the real part from going
  // negative: -3-4i gives t = -2 and the result 1-2i.
  if (z.im < 0) t = -t;
  return {z.im / (2 * t), t};
}

Cx c_exp(Cx z) {
  double e = std::exp(z.re);
  return {e * std::cos(z.im), e * std::sin(z.im)};
}

Cx c_divide(Cx a, Cx b) {
  Cx r;
  complex_divide(a.re, a.im, b.re, b.im, r.re, r.im);
  return r;
}

// -i (p + qi) = q - pi.
Cx times_minus_i(Cx z) { return {z.im, -z.re}; }

Cx one_minus_square(Cx z) { return {1 - z.re * z.re + z.im * z.im, -2 * z.re * z.im}; }

// asin z = -i log(iz + sqrt(1 - z^2)); the pair given to c_log is iz + s written out in parts.
Cx c_asin(Cx z) {
  Cx s = c_sqrt(one_minus_square(z));
  return times_minus_i(c_log({-z.im + s.re, z.re + s.im}));
}

// acos z = -i log(z + i sqrt(1 - z^2)), with i*s expanded to (-s.im, s.re).
Cx c_acos(Cx z) {
  Cx s = c_sqrt(one_minus_square(z));
  return times_minus_i(c_log({z.re - s.im, z.im + s.re}));
}

// atan z = (log(1 + iz) - log(1 - iz)) / 2i. For z = i or -i one of the logarithms gets zero, and
// c_log signals.
Cx c_atan(Cx z) {
  Cx a = c_log({1 - z.im, z.re});
  Cx b = c_log({1 + z.im, -z.re});
  return c_divide({a.re - b.re, a.im - b.im}, {0.0, 2.0});
}

// The power exp(p log b) of two complex pairs.
Cx c_power(Cx b, Cx p) {
  // The zero tests come before the logarithm, which has no finite value for a zero base. The power
  // is tested first, so a zero power gives 1 whatever the base.
  if (p.re == 0.0 && p.im == 0.0) return {1.0, 0.0};
  if (b.re == 0.0 && b.im == 0.0) return {0.0, 0.0};
  double l = std::log(modulus(b)), theta = std::atan2(b.im, b.re);
  double m = std::exp(p.re * l - p.im * theta), angle = p.im * l + p.re * theta;
  return {m * std::cos(angle), m * std::sin(angle)};
}

// Shared body of EXP, SIN, COS and TAN: one argument, then the real or the complex function by its
// type. A complex argument gives a float complex even when the imaginary part of the result is
// zero.
template <typename Real, typename Complex>
Node* elementary(Real real, Complex complex) {
  Node* x = only_number_argument();
  if (complexp(x)) return complex_node(complex(pair_of(x)));
  return make_flonum(real(real_to_double(x)));
}

// Square and multiply from the lowest bit of p: for p = 5, r takes b and then b^4. Returning
// before the next squaring saves a product twice as long that nobody would use. p = 0 gives 1.
big::Int int_power(big::Int b, uint64_t p) {
  big::Int r = big::from_int64(1);
  for (;;) {
    if (p & 1) r = big::mul(r, b);
    p >>= 1;
    if (!p) return r;
    b = big::mul(b, b);
  }
}

// log2 |x| for a non-zero integer.
double log2_of(const big::Int& x) {
  // Splitting off the exponent lets this work for integers far beyond the range of a double.
  double m;
  int64_t e;
  int_mantissa_exponent(x, m, e);
  return static_cast<double>(e) + std::log2(m);
}

// The exact power of a rational base to a non-negative integer power.
Node* exact_power(Node* b, const big::Int& p) {
  Rat x;
  rational_value(b, x);
  bool unit_num = x.num.mag.size() == 1 && x.num.mag[0] == 1;
  bool unit_den = x.den.mag.size() == 1 && x.den.mag[0] == 1;
  bool odd = !p.mag.empty() && (p.mag[0] & 1);
  // Bases 1 and -1 are settled by the parity of p alone, so they accept powers of any size, even
  // those that the size check below would refuse.
  if (unit_num && unit_den) return (x.num.neg && odd) ? small_fixnum(-1) : small_fixnum(1);
  // The size of the result is known from the logarithms of the parts, so a
  // power too large to hold is refused before any work is done.
  constexpr double max_bits = big::MAX_LIMBS * 32.0;
  int64_t n = 0;
  // n times the sum of the two logarithms estimates the bits of both parts together: (2/3)^10
  // needs about 10 * 2.58 = 26. A power beyond 64 bits is refused at once. log2_of needs a
  // non-zero numerator, which expt ensures by answering zero bases itself.
  if (!big::to_int64(p, n) || static_cast<double>(n) * (log2_of(x.num) + log2_of(x.den)) > max_bits + 64)
    signal_error(msg::insufficient_string_space);
  big::Int num = int_power(x.num, static_cast<uint64_t>(n));
  big::Int den = int_power(x.den, static_cast<uint64_t>(n));
  return rational_node(num, den);
}

// The power of a FLONUM base to an integer power beyond the FIXNUM range,
// by squaring.
Node* float_power(double b, const big::Int& p) {
  double r = 1.0;
  // The first factor is copied instead of multiplied. For p = 6 (binary 110), r becomes b^2 and
  // then b^2 * b^4.
  bool first = true;
  uint64_t bits = big::bit_length(p.mag);
  for (uint64_t i = 0; i < bits; ++i) {
    if (big::test_bit(p.mag, i)) {
      r = first ? b : r * b;
      first = false;
    }
    // No squaring after the top bit, since its result would not be used.
    if (i + 1 < bits) b = b * b;
  }
  return make_flonum(r);
}

// The order of the cases matters: zero powers and zero bases first, then complex operands, then
// integer powers, which stay exact for rational bases, and last the RATIO and FLONUM powers in
// doubles.
Node* expt(Node* b, Node* p) {
  Kind kb = checked_kind(b), kp = checked_kind(p);
  // An exact zero power gives 1 in the format of the base, even for a zero base, so this has to
  // precede the zero-base error below.
  if (fixnum_is(p, 0)) {
    if (kb == K_FLONUM) return make_flonum(1.0);
    if (kb == K_FCOMPLEX) return make_float_complex(1.0, 0.0);
    return small_fixnum(1);
  }
  if (num_zerop(b) && (num_zerop(p) || num_minusp(p))) signal_error(nummsg::illegal_zero_argument);
  if (kb >= K_RCOMPLEX || kp >= K_RCOMPLEX) return complex_node(c_power(pair_of(b), pair_of(p)));
  if (kp <= K_BIGNUM) {
    // Tries the double power first and keeps it only if the rounded value fits a FIXNUM, a range
    // where doubles hold integers exactly. (-2)^31 fits and returns here; 2^31 does not and goes
    // on to exact_power.
    if (kb == K_FIXNUM && kp == K_FIXNUM) {
      // 64 bits, so that negating the lowest FIXNUM does not overflow.
      int64_t pv = fixnum_value(p);
      int64_t ap = pv < 0 ? -pv : pv;
      double bv = fixnum_value(b);
      double r = std::floor(std::pow(std::fabs(bv), static_cast<double>(ap)) + 0.5);
      if (bv < 0 && (ap & 1)) r = -r;
      if (r >= -2147483648.0 && r <= 2147483647.0) {
        Node* v = fixnum_result(static_cast<int64_t>(r));
        if (pv > 0) return v;
        // A negative power gives the reciprocal: 2^-3 computes 8 and returns 1/8. v is not zero,
        // because a zero base with a negative power has already signalled.
        return make_ratio(small_fixnum(1), v);
      }
    }
    if (kb == K_FLONUM && kp == K_FIXNUM) return make_flonum(std::pow(flonum_value(b), fixnum_value(p)));
    if (num_zerop(b)) return small_fixnum(0);
    big::Int pv = integer_value(p);
    if (kb == K_FLONUM) {
      double bv = flonum_value(b);
      if (pv.neg) bv = 1.0 / bv;
      pv.neg = false;
      return float_power(bv, pv);
    }
    if (!pv.neg) return exact_power(b, pv);
    pv.neg = false;
    // Inverts the base exactly and then uses the positive power: (2/3)^-2 becomes (3/2)^2 = 9/4.
    Node* inverse = num_divide(small_fixnum(1), b);
    Protect guard{inverse};
    return exact_power(inverse, pv);
  }
  double bd = real_to_double(b), pd = real_to_double(p);
  if (bd == 0.0 && pd > 0) return make_flonum(0.0);
  // A negative base leaves the reals here, even for a FLONUM power with an integral value: -4 to
  // the power 1/2 has modulus 2 and angle pi/2, so about 0+2i.
  if (bd < 0) return complex_node(c_power({bd, 0.0}, {pd, 0.0}));
  if (pd < 0) {
    bd = 1 / bd;
    pd = -pd;
  }
  return make_flonum(std::pow(bd, pd));
}

}  // namespace

// A complex gives its modulus as a FLONUM; a real keeps its type, and a non-negative one is
// returned as the same node.
Node* bi_abs() {
  Node* x = only_number_argument();
  if (complexp(x)) return make_flonum(modulus(pair_of(x)));
  return num_minusp(x) ? num_negate(x) : x;
}

Node* bi_exp() {
  return elementary([](double x) { return std::exp(x); }, c_exp);
}

Node* bi_sin() {
  return elementary([](double x) { return std::sin(x); },
                    [](Cx z) { return Cx{std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)}; });
}

Node* bi_cos() {
  return elementary([](double x) { return std::cos(x); },
                    [](Cx z) { return Cx{std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)}; });
}

Node* bi_tan() {
  return elementary([](double x) { return std::tan(x); },
                    [](Cx z) {
                      // The double-angle form shares one denominator between both parts. It is
                      // zero at a real pole, and that signals instead of dividing.
                      double d = std::cos(2 * z.re) + std::cosh(2 * z.im);
                      if (d == 0.0) signal_error(nummsg::illegal_zero_argument);
                      return Cx{std::sin(2 * z.re) / d, std::sinh(2 * z.im) / d};
                    });
}

Node* bi_sqrt() {
  Node* x = only_number_argument();
  if (complexp(x)) return complex_node(c_sqrt(pair_of(x)));
  double v = real_to_double(x);
  // A negative real has a purely imaginary root: -4 gives 0.0+2.0i.
  if (v < 0) return make_float_complex(0.0, std::sqrt(-v));
  return make_flonum(std::sqrt(v));
}

namespace {

Node* arc(bool sine) {
  Node* x = only_number_argument();
  if (!complexp(x)) {
    double v = real_to_double(x);
    // Only this interval has a real result. Any other real goes through the complex formula with
    // imaginary part 0.0, so asin 2 comes out as about 1.571-1.317i.
    if (v >= -1.0 && v <= 1.0) return make_flonum(sine ? std::asin(v) : std::acos(v));
  }
  Cx z = pair_of(x);
  return complex_node(sine ? c_asin(z) : c_acos(z));
}

}  // namespace

Node* bi_asin() { return arc(true); }
Node* bi_acos() { return arc(false); }

Node* bi_atan() {
  Node* y = number_argument();
  if (!more_arguments()) {
    if (complexp(y)) return complex_node(c_atan(pair_of(y)));
    return make_flonum(std::atan(real_to_double(y)));
  }
  Node* x = only_number_argument();
  // Two reals use atan2, which picks the quadrant from both signs. With a complex operand the
  // angle is atan(y/x).
  if (!complexp(x) && !complexp(y)) return make_flonum(std::atan2(real_to_double(y), real_to_double(x)));
  Cx a = pair_of(y), b = pair_of(x);
  // c_divide would signal for a zero x, so the limit is returned directly: the sign of the real
  // part of y chooses the side, and two zeros give 0.
  if (b.re == 0.0 && b.im == 0.0) {
    if (a.re == 0.0 && a.im == 0.0) return make_float_complex(0.0, 0.0);
    return make_float_complex(a.re < 0 ? -HALF_PI : HALF_PI, 0.0);
  }
  return complex_node(c_atan(c_divide(a, b)));
}

Node* bi_log() {
  Node* x = next_argument();
  if (!numberp(x)) signal_error(nummsg::bad_argument_types);
  if (!more_arguments()) {
    // Only a positive real has a real logarithm. A negative one gets angle pi from c_log, so log
    // -1 is about 0+3.14159i, and zero signals there.
    if (!complexp(x) && num_plusp(x)) return make_flonum(std::log(real_to_double(x)));
    return complex_node(c_log(pair_of(x)));
  }
  Node* base = next_argument();
  last_argument();
  if (!numberp(base)) signal_error(nummsg::bad_argument_types);
  if (!complexp(x) && !complexp(base) && num_plusp(x) && num_plusp(base)) {
    double lb = std::log(real_to_double(base));
    // Base 1 has logarithm 0 and cannot divide.
    if (lb == 0.0) signal_error(nummsg::unit_base);
    return make_flonum(std::log(real_to_double(x)) / lb);
  }
  return complex_node(c_divide(c_log(pair_of(x)), c_log(pair_of(base))));
}

Node* bi_expt() {
  Node* b = next_argument();
  Node* p = next_argument();
  last_argument();
  return expt(b, p);
}

namespace {

// Drops the sign, so GCD and LCM work on magnitudes and give non-negative results.
big::Int integer_magnitude_argument() {
  Node* x = next_argument();
  if (!integerp(x)) bad_argument(x);
  big::Int v = integer_value(x);
  v.neg = false;
  return v;
}

}  // namespace

Node* bi_gcd() {
  if (!more_arguments()) return small_fixnum(0);
  big::Int acc = integer_magnitude_argument();
  // A zero argument signals, although no arguments at all give 0.
  if (acc.zero()) signal_error(nummsg::illegal_zero_argument);
  while (more_arguments()) {
    big::Int v = integer_magnitude_argument();
    if (v.zero()) signal_error(nummsg::illegal_zero_argument);
    acc.mag = big::gcd_mag(acc.mag, v.mag);
  }
  return integer_node(acc);
}

Node* bi_lcm() {
  big::Int acc = integer_magnitude_argument();
  // A zero argument makes the result 0 at once, here and in the loop, which also keeps zero away
  // from the division by g.
  if (acc.zero()) return small_fixnum(0);
  while (more_arguments()) {
    big::Int v = integer_magnitude_argument();
    if (v.zero()) return small_fixnum(0);
    // Dividing by the common divisor before multiplying keeps the product as small as possible:
    // for 4 and 6, g = 2, q = 3 and the result is 12.
    big::Mag g = big::gcd_mag(acc.mag, v.mag);
    big::Mag q, r;
    big::divmod_mag(v.mag, g, q, r);
    acc.mag = big::mul_mag(acc.mag, q);
  }
  return integer_node(acc);
}

}  // namespace vorle
