// Exact rationals: the ratio constructor and the native form of rationals.
#include "kernel/stacks.h"
#include "numbers/number_internal.h"

namespace vorle {

// An integer gets denominator 1, so callers can use one formula for both kinds.
void rational_value(const Node* n, Rat& out) {
  if (type_of(n) == RATIO) {
    integer_value(n->car, out.num);
    integer_value(n->cdr, out.den);
  } else {
    integer_value(n, out.num);
    out.den = big::from_int64(1);
  }
}

// Moves the sign to the numerator and divides both parts by their gcd: 6 and -4 become -6 and 4,
// then -3 and 2.
Node* rational_node(big::Int num, big::Int den) {
  if (num.zero()) return small_fixnum(0);
  if (den.neg) {
    num.neg = !num.neg;
    den.neg = false;
  }
  big::Mag g = big::gcd_mag(num.mag, den.mag);
  if (!(g.size() == 1 && g[0] == 1)) {
    big::Mag q, r;
    big::divmod_mag(num.mag, g, q, r);
    num.mag = std::move(q);
    big::divmod_mag(den.mag, g, q, r);
    den.mag = std::move(q);
  }
  return reduced_rational_node(num, den);
}

// A denominator of 1 must give an integer to keep the canonical form. Each part is protected while
// the next node is allocated, since the ratio refers to them only at the end.
Node* reduced_rational_node(const big::Int& num, const big::Int& den) {
  if (num.zero()) return small_fixnum(0);
  if (den.mag.size() == 1 && den.mag[0] == 1) return integer_node(num);
  Node* n = integer_node(num);
  Protect guard{n};
  Node* d = integer_node(den);
  Protect guard2{d};
  Node* ratio = new_node(RATIO);
  ratio->car = n;
  ratio->cdr = d;
  return ratio;
}

Node* make_ratio(Node* num, Node* den) { return rational_node(integer_value(num), integer_value(den)); }

}  // namespace vorle
