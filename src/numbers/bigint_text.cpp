// Text conversion of native magnitudes in any radix from 2 to 36.
//
// A radix that is a power of two takes the bits straight from the limbs.
// Any other radix divides by the largest power of the radix that fits in a
// limb (a chunk of several characters per division); long numbers are first
// split by divide and conquer: x = hi * P + lo with P = chunk^(2^k) about the
// square root of x, and the two halves are converted on their own, the low
// one padded with zeros to the width of P.
#include "numbers/bigint.h"

#include <algorithm>
#include <new>

namespace vorle::big {

namespace {

constexpr const char* DIGITS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// Below this many limbs the chunked short division is faster.
constexpr size_t SPLIT_THRESHOLD = 60;

struct Chunk {
  Limb base;  // radix^width
  int width;  // characters per chunk
};

Chunk chunk_for(int radix) {
  Chunk c{static_cast<Limb>(radix), 1};
  while (static_cast<uint64_t>(c.base) * static_cast<uint64_t>(radix) <= 0xFFFFFFFFu) {
    c.base *= static_cast<Limb>(radix);
    ++c.width;
  }
  return c;
}

// Appends the digits of x; with pad > 0 exactly pad characters (leading
// zeros added), else only the significant ones.
void convert_small(Mag x, int radix, const Chunk& c, size_t pad, std::string& out) {
  std::string rev;
  while (!x.empty()) {
    Limb rem = divmod_small(x, c.base);
    bool last = x.empty();
    for (int i = 0; i < c.width; ++i) {
      if (last && rem == 0) break;
      rev.push_back(DIGITS[rem % static_cast<Limb>(radix)]);
      rem /= static_cast<Limb>(radix);
    }
  }
  if (pad > rev.size()) out.append(pad - rev.size(), '0');
  out.append(rev.rbegin(), rev.rend());
}

void convert(const Mag& x, int radix, const Chunk& c, const std::vector<Divisor>& powers, size_t pad,
             std::string& out) {
  if (x.size() < SPLIT_THRESHOLD) {
    convert_small(x, radix, c, pad, out);
    return;
  }
  // The largest power P not above x; then x < P^2, so the quotient and the
  // remainder are both below P.
  size_t k = powers.size() - 1;
  while (k > 0 && compare_mag(powers[k].value(), x) > 0) --k;
  Mag q, r;
  powers[k].divmod(x, q, r);
  size_t low_width = static_cast<size_t>(c.width) << k;
  convert(q, radix, c, powers, pad > low_width ? pad - low_width : 0, out);
  convert(r, radix, c, powers, low_width, out);
}

std::string power_of_two_text(const Mag& x, int radix) {
  int bits = __builtin_ctz(static_cast<unsigned>(radix));
  uint64_t total = bit_length(x);
  uint64_t count = (total + static_cast<uint64_t>(bits) - 1) / static_cast<uint64_t>(bits);
  std::string out;
  out.reserve(count);
  for (uint64_t d = count; d-- > 0;) {
    uint64_t pos = d * static_cast<uint64_t>(bits);
    unsigned v = 0;
    for (int b = bits - 1; b >= 0; --b) v = (v << 1) | (test_bit(x, pos + static_cast<uint64_t>(b)) ? 1 : 0);
    out.push_back(DIGITS[v]);
  }
  return out;
}

int weight(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 0;
}

}  // namespace

std::string to_text_unguarded(const Mag& x, int radix);

std::string to_text(const Mag& x, int radix) {
  try {
    return to_text_unguarded(x, radix);
  } catch (std::bad_alloc&) {
    no_memory();
  }
}

std::string to_text_unguarded(const Mag& x, int radix) {
  if (x.empty()) return std::string();
  if ((radix & (radix - 1)) == 0) return power_of_two_text(x, radix);
  Chunk c = chunk_for(radix);
  // chunk^(2^k) for k = 0, 1, ..., prepared as divisors, up to the first
  // power above x.  They are the same for every number of a radix, so they
  // are kept from one conversion to the next.
  static std::vector<Divisor> cache[37];
  std::vector<Divisor>& powers = cache[radix];
  if (powers.empty()) powers.emplace_back(Mag{c.base});
  while (compare_mag(powers.back().value(), x) <= 0)
    powers.emplace_back(mul_mag(powers.back().value(), powers.back().value()));
  std::string out;
  convert(x, radix, c, powers, 0, out);
  return out;
}

Mag from_text(const char* text, size_t length, int radix) {
  Chunk c = chunk_for(radix);
  Mag x;
  size_t i = 0;
  while (i < length && text[i] == '0') ++i;
  while (i < length) {
    size_t take = std::min(static_cast<size_t>(c.width), length - i);
    Limb scale = 1, value = 0;
    for (size_t k = 0; k < take; ++k) {
      scale *= static_cast<Limb>(radix);
      value = value * static_cast<Limb>(radix) + static_cast<Limb>(weight(text[i + k]));
    }
    mul_add_small(x, scale, value);
    i += take;
  }
  trim(x);
  return x;
}

}  // namespace vorle::big
