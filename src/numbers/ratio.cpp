// Normalised ratios.
#include "numbers/ratio.h"

#include "eval/stacks.h"
#include "numbers/integer.h"
#include "store/store.h"
#include "toplevel/errors.h"

#include <cstdint>
#include <numeric>

namespace vorle {

namespace {

constexpr const char* bignum_ratio_not_supported = "bignum ratio not supported";

// The value of an integer part when its magnitude stays below 2^63.
int64_t part_value(const Node* n) {
  int64_t v = 0;
  if (!integer_to_int64(n, v) || v == INT64_MIN) signal_error(bignum_ratio_not_supported);
  return v;
}

}  // namespace

Node* make_ratio(Node* num, Node* den) {
  int64_t a = part_value(num);
  int64_t b = part_value(den);
  if (a == 0) return make_fixnum(0);
  if (b < 0) {
    a = -a;
    b = -b;
  }
  int64_t g = std::gcd(a < 0 ? -a : a, b);
  a /= g;
  b /= g;
  if (b == 1) return make_integer(a);
  Node* n = make_integer(a);
  Protect guard{n};
  Node* d = make_integer(b);
  Protect guard2{d};
  Node* r = new_node(RATIO);
  r->car = n;
  r->cdr = d;
  return r;
}

}  // namespace vorle
