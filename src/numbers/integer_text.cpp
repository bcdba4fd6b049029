// Conversion of digit strings to integers of any size.
#include "numbers/integer_text.h"

#include "store/store.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vorle {

namespace {

// Reads digit text into an integer node, accumulating in 16-bit digits held in a vector. Short
// runs are computed in an int64_t first; those outside the FIXNUM range, and all longer runs, use
// the accumulator, whose size is estimated from the digit count. The result is stripped and
// narrowed to a FIXNUM where possible.
int weight(unsigned char c, int radix) {
  int w = -1;
  if (c >= '0' && c <= '9')
    w = c - '0';
  else if (c >= 'a' && c <= 'z')
    w = c - 'a' + 10;
  else if (c >= 'A' && c <= 'Z')
    w = c - 'A' + 10;
  return w < radix ? w : -1;
}

}  // namespace

Node* integer_from_digits(const char* text, int64_t length, int radix) {
  int64_t i = 0;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  while (i < length && text[i] == '0') ++i;
  int64_t end = i;
  while (end < length && weight(static_cast<unsigned char>(text[end]), radix) >= 0) ++end;
  int64_t count = end - i;

  // Small values take the native path.
  if (count <= 9) {
    // Nine digits cannot overflow even in radix 36, since 36^9 is about 1.0e14.
    int64_t v = 0;
    for (int64_t k = i; k < end; ++k) v = v * radix + weight(static_cast<unsigned char>(text[k]), radix);
    if (negative) v = -v;
    if (v >= INT32_MIN && v <= INT32_MAX) return make_fixnum(v);
  }

  // Ten decimal digits give floor(2.07) = 2, hence three accumulator digits, enough for
  // 4294967296.
  int64_t k = static_cast<int64_t>(std::floor(static_cast<double>(count) * std::log(radix) / std::log(65536.0)));
  int64_t n = k == 0 ? 2 : k + 1;
  // Least significant digit first while accumulating.
  std::vector<uint32_t> acc(static_cast<size_t>(n), 0);
  for (int64_t p = i; p < end; ++p) {
    uint32_t carry = static_cast<uint32_t>(weight(static_cast<unsigned char>(text[p]), radix));
    for (auto& d : acc) {
      // With radix at most 36, the carry stays at or below 35, so x fits easily in 32 bits.
      uint32_t x = d * static_cast<uint32_t>(radix) + carry;
      d = x & 0xFFFF;
      carry = x >> 16;
    }
  }
  // Strip leading zero digits down to the two-digit minimum.
  int64_t used = n;
  while (used > 2 && acc[static_cast<size_t>(used - 1)] == 0) --used;
  if (used == 2) {
    uint64_t m = (static_cast<uint64_t>(acc[1]) << 16) | acc[0];
    if (!negative && m < (uint64_t{1} << 31)) return make_fixnum(static_cast<int64_t>(m));
    // "-2147483648" returns as a FIXNUM here, while the same digits without the sign go on to a
    // BIGNUM.
    if (negative && m <= (uint64_t{1} << 31)) return make_fixnum(-static_cast<int64_t>(m));
  }
  Node* b = new_bignum(used);
  b->digits[0] = negative ? 1 : 0;
  // Reverses the order: acc[0], the least significant digit, lands in the last unit.
  for (int64_t d = 0; d < used; ++d) b->digits[used - d] = static_cast<uint16_t>(acc[static_cast<size_t>(d)]);
  return b;
}

}  // namespace vorle
