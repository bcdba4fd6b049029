// Conversion between native 64-bit integers and FIXNUM or BIGNUM nodes.
#include "numbers/integer.h"

#include "kernel/store.h"

namespace vorle {

// Converts between int64_t and integer nodes without going through a native Int. Values outside
// the FIXNUM range get a BIGNUM of two to four digits, filled from the least significant end;
// negating in unsigned arithmetic keeps INT64_MIN well defined.
Node* make_integer(int64_t v) {
  if (v >= INT32_MIN && v <= INT32_MAX) return make_fixnum(v);
  uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  // For 2^40 the shift by 32 leaves 256, so a third digit is added, and the shift by 48 leaves 0.
  // Stopping at four avoids an undefined shift by 64.
  int digits = 2;
  while (digits < 4 && (magnitude >> (16 * digits)) != 0) ++digits;
  Node* n = new_bignum(digits);
  n->digits[0] = v < 0 ? 1 : 0;
  for (int i = digits; i >= 1; --i) {
    n->digits[i] = static_cast<uint16_t>(magnitude & 0xFFFF);
    magnitude >>= 16;
  }
  return n;
}

bool integer_to_int64(const Node* n, int64_t& out) {
  if (fixnump(n)) {
    out = fixnum_value(n);
    return true;
  }
  if (type_of(n) != BIGNUM) return false;
  int64_t count = n->count;
  int64_t i = 1;
  while (i <= count && n->digits[i] == 0) ++i;
  // Leading zeros are already skipped, so more than four digits cannot fit in 64 bits.
  if (count - i + 1 > 4) return false;
  uint64_t magnitude = 0;
  for (; i <= count; ++i) magnitude = (magnitude << 16) | n->digits[i];
  bool negative = n->digits[0] != 0;
  if (negative) {
    // The negative side allows exactly 2^63, which becomes INT64_MIN.
    if (magnitude > (static_cast<uint64_t>(1) << 63)) return false;
    out = static_cast<int64_t>(0 - magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

}  // namespace vorle
