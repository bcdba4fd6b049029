// ISQRT: the greatest integer whose square does not exceed a non-negative
// integer.
#include "kernel/args.h"
#include "kernel/functable.h"
#include "numbers/integer.h"
#include "numbers/number.h"

#include <cmath>
#include <cstdint>

namespace vorle {

namespace {

uint64_t isqrt64(uint64_t n) {
  uint64_t x = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (x * x > n) --x;
  while ((x + 1) * (x + 1) <= n) ++x;
  return x;
}

}  // namespace

Node* bi_isqrt() {
  Node* n = next_argument();
  last_argument();
  if (!integerp(n) || num_minusp(n)) bad_argument(n);
  int64_t v;
  if (integer_to_int64(n, v) && v < (int64_t{1} << 62)) return make_integer(static_cast<int64_t>(isqrt64(static_cast<uint64_t>(v))));
  // Newton's iteration on integers, from a start at or above the root: the
  // floor of (x + n/x)/2 falls until it stops falling, and then x is the root.
  Node* x = NIL;
  Node* y = NIL;
  Node* q = NIL;
  Node* r = NIL;
  Node* two = make_fixnum(2);
  Protect guard{n, x, y, q, r, two};
  const double d = real_to_double(n);
  x = std::isfinite(d) ? integer_from_double(std::sqrt(d) * (1.0 + 1e-9)) : n;
  x = num_add(x, make_fixnum(1));
  num_divide_rounding(n, x, Rounding::FLOOR, q, r);
  y = num_add(x, q);
  num_divide_rounding(y, two, Rounding::FLOOR, x, r);
  for (;;) {
    num_divide_rounding(n, x, Rounding::FLOOR, q, r);
    y = num_add(x, q);
    num_divide_rounding(y, two, Rounding::FLOOR, y, r);
    if (num_compare(y, x) >= 0) return x;
    x = y;
  }
}

}  // namespace vorle
