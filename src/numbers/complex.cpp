// Complex numbers: the constructors and COMPLEX, REALPART, IMAGPART,
// CONJUGATE and PHASE.
#include "kernel/args.h"
#include "numbers/messages.h"
#include "numbers/number_internal.h"

#include <cmath>

namespace vorle {

namespace {

// Builds complex nodes, with the real part in car and the imaginary part in cdr, and takes them
// apart again. make_complex keeps both parts floating or both rational, and the accessors also
// accept real numbers by supplying a zero imaginary part.
constexpr double PI_VALUE = 3.141592653589793;

}  // namespace

Node* make_float_complex(double re, double im) {
  Node* a = make_flonum(re);
  // The first part must stay protected while the following allocations run, as no node refers to
  // it yet.
  Protect guard{a};
  Node* b = make_flonum(im);
  Protect guard2{b};
  Node* c = new_node(COMPLEX);
  c->car = a;
  c->cdr = b;
  return c;
}

Node* make_complex(Node* re, Node* im) {
  if (!realp(re)) signal_error(nummsg::not_a_number, re);
  if (!realp(im)) signal_error(nummsg::not_a_number, im);
  if (flonump(re) || flonump(im)) return make_float_complex(real_to_double(re), real_to_double(im));
  // An exact zero imaginary part collapses to the real number itself. A floating 0.0 does not,
  // because the float case has already returned.
  if (fixnum_is(im, 0)) return re;
  Protect guard{re, im};
  Node* c = new_node(COMPLEX);
  c->car = re;
  c->cdr = im;
  return c;
}

void complex_doubles(const Node* n, double& re, double& im) {
  if (complexp(n)) {
    re = real_to_double(n->car);
    im = real_to_double(n->cdr);
  } else {
    re = real_to_double(n);
    im = 0.0;
  }
}

Node* bi_complex() {
  Node* re = next_argument();
  if (!more_arguments()) {
    if (rationalp(re)) return re;
    // Unlike a rational, a lone float becomes a complex with imaginary part 0.0.
    if (flonump(re)) return make_float_complex(flonum_value(re), 0.0);
    signal_error(nummsg::not_a_number, re);
  }
  Node* im = next_argument();
  last_argument();
  return make_complex(re, im);
}

Node* bi_realpart() {
  Node* x = next_argument();
  last_argument();
  checked_kind(x);
  return real_part_of(x);
}

Node* bi_imagpart() {
  Node* x = next_argument();
  last_argument();
  checked_kind(x);
  if (complexp(x)) return x->cdr;
  // The zero matches the argument's type: 0.0 for a float, exact 0 for a rational.
  if (flonump(x)) return make_flonum(0.0);
  return small_fixnum(0);
}

Node* bi_conjugate() {
  Node* x = next_argument();
  last_argument();
  checked_kind(x);
  if (!complexp(x)) return x;
  Node* im = num_negate(x->cdr);
  Protect guard{im};
  return make_complex(x->car, im);
}

Node* bi_phase() {
  Node* x = next_argument();
  last_argument();
  checked_kind(x);
  if (!complexp(x)) return make_flonum(num_minusp(x) ? PI_VALUE : 0.0);
  double re, im;
  complex_doubles(x, re, im);
  double angle;
  // A zero real part is decided by the sign of im alone, so both parts zero give 0.0 even when re
  // is -0.0, where atan2 could return pi.
  if (re == 0.0)
    angle = im > 0.0 ? PI_VALUE / 2 : im < 0.0 ? -PI_VALUE / 2 : 0.0;
  else
    angle = std::atan2(im, re);
  return make_flonum(angle);
}

}  // namespace vorle
