// Conversions between BIGNUM nodes, native integers and doubles.
#include "numbers/bignum.h"

#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cmath>

namespace vorle {

// Moves integers between nodes, native Ints and doubles. Built-ins read operands with
// integer_value, compute on the Int, and finish with integer_node, which picks the smallest form
// and leaves larger values to bignum_node. A node stores 16-bit digits most significant first and
// a Mag stores 32-bit limbs least significant first, so both directions walk the digits from the
// end of the node. The double conversions go through a mantissa and a binary exponent.
void integer_value(const Node* n, big::Int& out) {
  out.mag.clear();
  if (fixnump(n)) {
    int64_t v = fixnum_value(n);
    out.neg = v < 0;
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    // A FIXNUM magnitude is at most 2^31, so one limb holds it; zero pushes nothing because a zero
    // Mag must be empty.
    if (m) out.mag.push_back(static_cast<big::Limb>(m));
    return;
  }
  const uint16_t* d = n->digits;
  int64_t count = n->count;
  int64_t first = 1;
  while (first <= count && d[first] == 0) ++first;
  // Skipping the leading zeros keeps the top limb non-zero, as a Mag requires. With three digits
  // used, one pair fills limb 0 and the odd digit becomes limb 1.
  int64_t used = count - first + 1;
  size_t limbs = static_cast<size_t>((used + 1) / 2);
  out.mag.resize(limbs);
  // Digits from the least significant end, two to a limb.
  const uint16_t* low = d + count;
  const size_t pairs = static_cast<size_t>(used / 2);
  for (size_t j = 0; j < pairs; ++j, low -= 2)
    out.mag[j] = static_cast<big::Limb>(low[0]) | static_cast<big::Limb>(low[-1]) << 16;
  if (used % 2) out.mag[pairs] = low[0];
  out.neg = d[0] != 0;
  out.fix_sign();
}

big::Int integer_value(const Node* n) {
  big::Int x;
  integer_value(n, x);
  return x;
}

Node* bignum_node(const big::Int& x) {
  uint64_t bits = big::bit_length(x.mag);
  int64_t digits = static_cast<int64_t>((bits + 15) / 16);
  if (digits < 2) digits = 2;
  big::check_size(static_cast<size_t>((digits + 1) / 2));
  Node* n = new_bignum(digits);
  uint16_t* d = n->digits;
  d[0] = x.neg ? 1 : 0;
  uint16_t* low = d + digits;
  for (big::Limb l : x.mag) {
    *low-- = static_cast<uint16_t>(l);
    // With an odd digit count the top limb's high half is zero and has no slot: for three digits,
    // low reaches d after the third, and another write would overwrite the sign unit.
    if (low == d) break;
    *low-- = static_cast<uint16_t>(l >> 16);
    if (low == d) break;
  }
  return n;
}

Node* integer_node(const big::Int& x) {
  if (x.mag.size() <= 1) {
    uint64_t m = x.mag.empty() ? 0 : x.mag[0];
    if (!x.neg && m < (uint64_t{1} << 31)) return make_fixnum(static_cast<int64_t>(m));
    // The negative side reaches one further, so -2^31 is still a FIXNUM while +2^31 becomes a
    // BIGNUM.
    if (x.neg && m <= (uint64_t{1} << 31)) return make_fixnum(-static_cast<int64_t>(m));
  }
  return bignum_node(x);
}

Node* integer_from_int64(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return make_fixnum(v);
  return bignum_node(big::from_int64(v));
}

void int_mantissa_exponent(const big::Int& x, double& mantissa, int64_t& exponent) {
  // The leading four 16-bit digits, the top one non-zero.
  uint64_t bits = big::bit_length(x.mag);
  uint64_t digits = (bits + 15) / 16;
  uint64_t taken = digits < 4 ? digits : 4;
  // Digits below the top four are cut off, not rounded. Five digits give skip = 16, which is added
  // back to the exponent at the end.
  uint64_t skip = (digits - taken) * 16;
  big::Mag top = big::shift_right_mag(x.mag, skip);
  uint64_t v = top.empty() ? 0 : top[0];
  if (top.size() > 1) v |= static_cast<uint64_t>(top[1]) << 32;
  int e = 0;
  long double m = std::frexp(static_cast<long double>(v), &e);
  mantissa = static_cast<double>(m);
  exponent = e + static_cast<int64_t>(skip);
}

double int_to_double(const big::Int& x) {
  if (x.zero()) return 0.0;
  double m;
  int64_t e;
  int_mantissa_exponent(x, m, e);
  // Capping keeps the narrowing to int in range; ldexp overflows to infinity long before this
  // exponent.
  if (e > 100000) e = 100000;
  double r = std::ldexp(m, static_cast<int>(e));
  return x.neg ? -r : r;
}

double integer_to_double(const Node* n) {
  if (fixnump(n)) return fixnum_value(n);
  return int_to_double(integer_value(n));
}

big::Int int_from_double(double x) {
  big::Int r;
  double t = std::trunc(x);
  if (t == 0) return r;
  int e = 0;
  double m = std::frexp(std::fabs(t), &e);
  // |t| = m * 2^e with m in [0.5, 1): 53 bits of mantissa as an integer.
  uint64_t bits = static_cast<uint64_t>(std::ldexp(m, 53));
  r.mag = big::from_int64(static_cast<int64_t>(bits)).mag;
  // For 5.0, m is 0.625 and e is 3, so bits is 5 * 2^50 and the right shift by 50 gives 5. That
  // shift drops only zero bits, since t has no fraction.
  if (e >= 53)
    r.mag = big::shift_left_mag(r.mag, static_cast<uint64_t>(e - 53));
  else
    r.mag = big::shift_right_mag(r.mag, static_cast<uint64_t>(53 - e));
  r.neg = t < 0;
  r.fix_sign();
  return r;
}

}  // namespace vorle
