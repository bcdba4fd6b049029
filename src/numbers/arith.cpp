// Generic addition, subtraction, multiplication, division and negation, and
// the built-ins + - * / 1+ 1-.
#include "kernel/args.h"
#include "numbers/messages.h"
#include "numbers/number_internal.h"
#include "kernel/errors.h"

#include <cmath>

namespace vorle {

namespace {

// The helpers treat a value other than ADD and SUB as multiplication through their default cases,
// so a new enumerator needs its own case in each switch.
enum class Op { ADD, SUB, MUL };

// The fixnum pair class, with the shortcuts that return an operand itself:
// x + 0, 0 + x, x - 0 and x * 1, 1 * x are that same node.
inline Node* fixnum_add(Node* a, Node* b) {
  int32_t x = fixnum_value(a), y = fixnum_value(b);
  if (y == 0) return a;
  if (x == 0) return b;
  // The sum is formed in 64 bits because two int32 values can exceed their own range: 2147483647 +
  // 1 reaches fixnum_result as 2147483648.
  return fixnum_result(static_cast<int64_t>(x) + y);
}

inline Node* fixnum_subtract(Node* a, Node* b) {
  int32_t y = fixnum_value(b);
  if (y == 0) return a;
  return fixnum_result(static_cast<int64_t>(fixnum_value(a)) - y);
}

inline Node* fixnum_multiply(Node* a, Node* b) {
  int32_t x = fixnum_value(a), y = fixnum_value(b);
  if (y == 1) return a;
  if (x == 1) return b;
  return fixnum_result(static_cast<int64_t>(x) * y);
}

big::Int int_op(Op op, const big::Int& a, const big::Int& b) {
  switch (op) {
    case Op::ADD: return big::add(a, b);
    case Op::SUB: return big::sub(a, b);
    default: return big::mul(a, b);
  }
}

// Divides a by a g known to divide it, so the remainder is dropped. A g of one skips the long
// division. g must not be zero; a zero a is fine, since gcd(0, d) is d.
big::Int exact_quotient(const big::Int& a, const big::Int& g) {
  if (g.mag.size() == 1 && g.mag[0] == 1) return a;
  big::Int q, r;
  big::divmod_trunc(a, g, q, r);
  return q;
}

Node* rational_op(Op op, Node* x, Node* y) {
  Rat a, b;
  rational_value(x, a);
  rational_value(y, b);
  if (op == Op::MUL) {
    // Cancelling across first keeps the operands of the final reduction
    // small: (a/b)(c/d) = ((a/g1)(c/g2)) / ((b/g2)(d/g1)).
    big::Int g1, g2;
    g1.mag = big::gcd_mag(a.num.mag, b.den.mag);
    g2.mag = big::gcd_mag(b.num.mag, a.den.mag);
    // With operands in lowest terms the result is too. For 2/3 * 9/4, g1 = gcd(2, 4) = 2 and g2 =
    // gcd(9, 3) = 3, giving (1 * 3) / (1 * 2) = 3/2.
    return reduced_rational_node(big::mul(exact_quotient(a.num, g1), exact_quotient(b.num, g2)),
                                 big::mul(exact_quotient(a.den, g2), exact_quotient(b.den, g1)));
  }
  // a/b + c/d with g = gcd(b, d): t = a(d/g) + c(b/g) has no factor in common
  // with (b/g)(d/g), so only gcd(t, g) remains to be cancelled.
  big::Int g;
  g.mag = big::gcd_mag(a.den.mag, b.den.mag);
  big::Int bg = exact_quotient(a.den, g), dg = exact_quotient(b.den, g);
  big::Int ad = big::mul(a.num, dg), cb = big::mul(b.num, bg);
  big::Int t = op == Op::ADD ? big::add(ad, cb) : big::sub(ad, cb);
  big::Int g2;
  g2.mag = big::gcd_mag(t.mag, g.mag);
  // g2 divides g and g divides b.den, so this quotient is exact. For 1/6 + 1/10: g = 2, bg = 3, dg
  // = 5, t = 5 + 3 = 8, g2 = 2, giving 4 / (3 * 5) = 4/15. For 1/6 - 1/6, t = 0 makes g2 = 6 and
  // the result 0 over 1.
  return reduced_rational_node(exact_quotient(t, g2), big::mul(bg, exact_quotient(b.den, g2)));
}

double double_op(Op op, double a, double b) {
  switch (op) {
    case Op::ADD: return a + b;
    case Op::SUB: return a - b;
    default: return a * b;
  }
}

// Declared ahead because it and rational_complex_op call each other: the complex case applies the
// operation again to the real components.
Node* generic_op(Op op, Node* a, Node* b);

Node* rational_complex_op(Op op, Node* x, Node* y) {
  Protect guard{x, y};
  Node *re = NIL, *im = NIL;
  Protect parts{re, im};
  Node *a = real_part_of(x), *b = imag_part_of(x), *c = real_part_of(y), *d = imag_part_of(y);
  if (op != Op::MUL) {
    re = generic_op(op, a, c);
    im = generic_op(op, b, d);
    return make_complex(re, im);
  }
  Node *t1 = NIL, *t2 = NIL;
  Protect temps{t1, t2};
  // (a + bi)(c + di) = (ac - bd) + (ad + bc)i. For (1 + 2i)(3 + 4i), 3 - 8 gives re = -5 and 4 + 6
  // gives im = 10. Each product is stored in a protected variable before the next call can
  // allocate; t1 and t2 are free for reuse once re is set.
  t1 = num_multiply(a, c);
  t2 = num_multiply(b, d);
  re = num_subtract(t1, t2);
  t1 = num_multiply(a, d);
  t2 = num_multiply(b, c);
  im = num_add(t1, t2);
  return make_complex(re, im);
}

Node* float_complex_op(Op op, Node* x, Node* y) {
  double a, b, c, d;
  complex_doubles(x, a, b);
  complex_doubles(y, c, d);
  if (op == Op::MUL) return make_float_complex(a * c - b * d, a * d + b * c);
  return make_float_complex(double_op(op, a, c), double_op(op, b, d));
}

// The class dispatch shared by add, subtract and multiply, after the
// shortcuts.
Node* generic_op(Op op, Node* a, Node* b) {
  // Both operands are checked before the shortcuts, so adding 0 to a non-number signals an error
  // instead of returning it.
  Kind ka = checked_kind(a), kb = checked_kind(b);
  switch (op) {
    case Op::ADD:
      if (fixnum_is(a, 0)) return b;
      if (fixnum_is(b, 0)) return a;
      break;
    case Op::SUB:
      if (fixnum_is(b, 0)) return a;
      if (fixnum_is(a, 0)) return num_negate(b);
      break;
    case Op::MUL:
      if (fixnum_is(a, 1)) return b;
      if (fixnum_is(b, 1)) return a;
      // A fixnum zero absorbs integers, ratios and rational complexes. With a float operand the
      // dispatch goes on, so the result takes its class from the float.
      if ((fixnum_is(a, 0) && kb != K_FLONUM && kb != K_FCOMPLEX) ||
          (fixnum_is(b, 0) && ka != K_FLONUM && ka != K_FCOMPLEX))
        return small_fixnum(0);
      break;
  }
  switch (classify(ka, kb)) {
    case C_FIXNUM: {
      // num_add and its siblings handle two fixnums themselves, but rational_complex_op comes here
      // directly with fixnum components.
      int64_t x = fixnum_value(a), y = fixnum_value(b);
      return fixnum_result(op == Op::ADD ? x + y : op == Op::SUB ? x - y : x * y);
    }
    case C_INTEGER:
      return integer_node(int_op(op, integer_value(a), integer_value(b)));
    case C_RATIONAL:
      return rational_op(op, a, b);
    case C_FLOAT:
      return make_flonum(double_op(op, real_to_double(a), real_to_double(b)));
    case C_RCOMPLEX:
      return rational_complex_op(op, a, b);
    default:
      return float_complex_op(op, a, b);
  }
}

bool zero_divisor(const Node* n) {
  switch (type_of(n)) {
    case FIXNUM: return fixnum_value(n) == 0;
    // The comparison also holds for -0.0, so a negative zero is refused as a divisor as well.
    case FLONUM: return flonum_value(n) == 0.0;
    case COMPLEX: return num_zerop(n);
    default: return false;
  }
}

// Folds the arguments left to right; the built-ins below use it after their
// two-FIXNUM fast path.
template <typename F>
Node* fold_arguments(Node* first, F step) {
  // Each step replaces acc with a possibly new node, so the variable stays protected throughout
  // the loop. The step checks the later arguments; first must already be checked, because with no
  // further arguments it is returned as it is.
  Node* acc = first;
  Protect guard{acc};
  while (more_arguments()) acc = step(acc, next_argument());
  return acc;
}

// The check is made here because a call with one argument, such as (+ x), never reaches an
// arithmetic step that would reject a non-number.
Node* number_argument() {
  Node* a = next_argument();
  checked_kind(a);
  return a;
}

}  // namespace

Kind checked_kind(Node* n) {
  Kind k = kind_of(n);
  if (k == K_NONE) [[unlikely]] bad_argument(n);
  return k;
}

Node* num_add(Node* a, Node* b) {
  if (fixnump(a) && fixnump(b)) return fixnum_add(a, b);
  return generic_op(Op::ADD, a, b);
}

Node* num_subtract(Node* a, Node* b) {
  if (fixnump(a) && fixnump(b)) return fixnum_subtract(a, b);
  return generic_op(Op::SUB, a, b);
}

Node* num_multiply(Node* a, Node* b) {
  if (fixnump(a) && fixnump(b)) return fixnum_multiply(a, b);
  return generic_op(Op::MUL, a, b);
}

Node* num_negate(Node* a) {
  switch (kind_of(a)) {
    // Widened before negating, since -(-2147483648) does not fit in 32 bits.
    case K_FIXNUM: return fixnum_result(-static_cast<int64_t>(fixnum_value(a)));
    case K_BIGNUM: return integer_node(big::negate(integer_value(a)));
    case K_FLONUM: return make_flonum(-flonum_value(a));
    case K_RATIO: {
      Rat r;
      rational_value(a, r);
      return rational_node(big::negate(r.num), r.den);
    }
    case K_FCOMPLEX: return make_float_complex(-flonum_value(a->car), -flonum_value(a->cdr));
    case K_RCOMPLEX: {
      // Negating the parts can allocate, so a is protected until its cdr is read, and re until
      // make_complex has both parts.
      Protect guard{a};
      Node* re = num_negate(a->car);
      Protect g2{re};
      Node* im = num_negate(a->cdr);
      return make_complex(re, im);
    }
    default: bad_argument(a);
  }
}

Node* num_divide(Node* a, Node* b) {
  Kind ka = checked_kind(a), kb = checked_kind(b);
  // This comes before the shortcuts, so 0 / 0 signals the error rather than returning the zero
  // dividend.
  if (zero_divisor(b)) signal_error(nummsg::illegal_zero_argument);
  if (fixnum_is(b, 1)) return a;
  if (fixnum_is(a, 0) && kb != K_FLONUM && kb != K_FCOMPLEX) return a;
  switch (classify(ka, kb)) {
    case C_FIXNUM: {
      int64_t x = fixnum_value(a), y = fixnum_value(b);
      // 6 / 3 divides evenly and stays a fixnum; 6 / 4 goes on as a ratio. 64 bits are needed for
      // -2147483648 / -1.
      if (x % y == 0) return fixnum_result(x / y);
      return rational_node(big::from_int64(x), big::from_int64(y));
    }
    case C_INTEGER:
    case C_RATIONAL: {
      Rat x, y;
      rational_value(a, x);
      rational_value(b, y);
      // Multiplies by the reciprocal without cancelling first. The denominator is negative when b
      // is: (1/2) / (-3/4) passes on 4 over -6.
      return rational_node(big::mul(x.num, y.den), big::mul(x.den, y.num));
    }
    case C_FLOAT:
      return make_flonum(real_to_double(a) / real_to_double(b));
    case C_RCOMPLEX: {
      Protect guard{a, b};
      Node *q = NIL, *t1 = NIL, *t2 = NIL, *re = NIL, *im = NIL;
      Protect temps{q, t1, t2, re, im};
      Node *x = real_part_of(a), *y = imag_part_of(a), *c = real_part_of(b), *d = imag_part_of(b);
      // Multiplies through by the conjugate of b: q = cc + dd, re = (xc + yd) / q, im = (yc - xd)
      // / q. For (1 + 2i) / (3 + 4i), q = 25, re = 11/25 and im = 2/25. q is real, so the inner
      // num_divide calls do not come back to this case.
      t1 = num_multiply(c, c);
      t2 = num_multiply(d, d);
      q = num_add(t1, t2);
      t1 = num_multiply(x, c);
      t2 = num_multiply(y, d);
      re = num_add(t1, t2);
      re = num_divide(re, q);
      t1 = num_multiply(y, c);
      t2 = num_multiply(x, d);
      im = num_subtract(t1, t2);
      im = num_divide(im, q);
      return make_complex(re, im);
    }
    default: {
      double x, y, c, d, re, im;
      complex_doubles(a, x, y);
      complex_doubles(b, c, d);
      complex_divide(x, y, c, d, re, im);
      return make_float_complex(re, im);
    }
  }
}

// Scales by the larger divisor component, so |r| <= 1 for finite input and cc + dd, which could
// overflow, is never formed. For (1 + 2i) / (3 + 4i): r = 0.75, s = 4 + 4 * 0.5625 = 6.25, re =
// 2.75 / 6.25 = 0.44, im = 0.5 / 6.25 = 0.08. Without the zero test, r would be 0/0.
void complex_divide(double a, double b, double c, double d, double& re, double& im) {
  if (c == 0.0 && d == 0.0) signal_error(nummsg::complex_division_by_zero);
  if (std::fabs(d) >= std::fabs(c)) {
    double r = c / d, s = d + d * r * r;
    re = (b + r * a) / s;
    im = (r * b - a) / s;
  } else {
    double r = d / c, s = c + c * r * r;
    re = (a + b * r) / s;
    im = (b - a * r) / s;
  }
}

Node* bi_add() {
  if (arg_count == 2 && fixnump(arg_ptr[0]) && fixnump(arg_ptr[1])) [[likely]] {
    Node *a = arg_ptr[0], *b = arg_ptr[1];
    // The fast path bypasses next_argument, so it must itself mark both arguments as consumed.
    arg_ptr += 2;
    arg_count = 0;
    return fixnum_add(a, b);
  }
  if (!more_arguments()) return small_fixnum(0);
  return fold_arguments(number_argument(), num_add);
}

Node* bi_subtract() {
  if (arg_count == 2 && fixnump(arg_ptr[0]) && fixnump(arg_ptr[1])) [[likely]] {
    Node *a = arg_ptr[0], *b = arg_ptr[1];
    arg_ptr += 2;
    arg_count = 0;
    return fixnum_subtract(a, b);
  }
  Node* first = number_argument();
  // A single argument is negated, not returned: (- 5) is -5, while (- 10 2 3) folds to 5.
  if (!more_arguments()) return num_negate(first);
  return fold_arguments(first, num_subtract);
}

Node* bi_multiply() {
  if (arg_count == 2 && fixnump(arg_ptr[0]) && fixnump(arg_ptr[1])) [[likely]] {
    Node *a = arg_ptr[0], *b = arg_ptr[1];
    arg_ptr += 2;
    arg_count = 0;
    return fixnum_multiply(a, b);
  }
  if (!more_arguments()) return small_fixnum(1);
  return fold_arguments(number_argument(), num_multiply);
}

Node* bi_divide() {
  Node* first = number_argument();
  // A single argument gives its reciprocal, so (/ 4) is 1/4; a zero is refused inside num_divide.
  if (!more_arguments()) return num_divide(small_fixnum(1), first);
  return fold_arguments(first, num_divide);
}

namespace {

// Adds delta, 1 or -1, to the one argument. For complex numbers the real part alone changes.
Node* one_step(int delta) {
  Node* x = next_argument();
  last_argument();
  switch (kind_of(x)) {
    case K_FIXNUM: return fixnum_result(static_cast<int64_t>(fixnum_value(x)) + delta);
    case K_FLONUM: return make_flonum(flonum_value(x) + delta);
    case K_FCOMPLEX: return make_float_complex(flonum_value(x->car) + delta, flonum_value(x->cdr));
    case K_RCOMPLEX: {
      Node* re = num_add(x->car, small_fixnum(delta));
      Protect guard{re};
      return make_complex(re, x->cdr);
    }
    case K_NONE: bad_argument(x);
    // Bignums and ratios take the general addition; 1- adds -1, so no subtraction is needed.
    default: return num_add(x, small_fixnum(delta));
  }
}

}  // namespace

Node* bi_one_plus() { return one_step(1); }
Node* bi_one_minus() { return one_step(-1); }

}  // namespace vorle
