// ISQRT: the greatest integer whose square does not exceed a non-negative
// integer.
#include "kernel/args.h"
#include "kernel/functable.h"
#include "numbers/bignum.h"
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
  if (integer_to_int64(n, v) && v < (int64_t{1} << 62))
    return make_integer(static_cast<int64_t>(isqrt64(static_cast<uint64_t>(v))));
  // Newton's iteration on magnitudes, from 2^ceil(bits/2), which is above
  // the root: x' = (x + n/x) / 2 falls until it stops falling, and then x
  // is the root.  Native arithmetic, so nothing is allocated in the heap
  // until the result.
  using namespace big;
  const Mag m = integer_value(n).mag;
  Mag x{1};
  x = shift_left_mag(x, (bit_length(m) + 1) / 2);
  for (;;) {
    Mag q;
    Mag r;
    divmod_mag(m, x, q, r);
    Mag y = shift_right_mag(add_mag(x, q), 1);
    if (compare_mag(y, x) >= 0) break;
    x = std::move(y);
  }
  Int root;
  root.mag = std::move(x);
  return integer_node(root);
}

}  // namespace vorle
