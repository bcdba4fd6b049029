// The character case table: the one place that says which character codes
// are letters, which letters have a partner of the other case, and what that
// partner is.  The string and character built-ins, the reader, the printer
// and symbol completion all read it.
//
// Each code has three flags:
//   LOWER         a lower-case letter
//   LOWER_PAIRED  a lower-case letter with an upper-case partner
//   UPPER_PAIRED  an upper-case letter with a lower-case partner
// and, for codes with LOWER_PAIRED or UPPER_PAIRED, the partner code.  Besides
// the ASCII letters the table knows the accented letters of the PC character
// set; some of those are lower-case letters without an upper-case partner.
#pragma once

#include <array>
#include <cstdint>

namespace vorle::char_case {

constexpr uint8_t LOWER = 0x01;
constexpr uint8_t LOWER_PAIRED = 0x02;
constexpr uint8_t UPPER_PAIRED = 0x04;

struct Table {
  std::array<uint8_t, 256> flags{};
  std::array<uint8_t, 256> partner{};
  // The conversions, precomputed for the loops over long strings: upper
  // turns a LOWER_PAIRED code into its partner, lower an UPPER_PAIRED one;
  // every other code maps to itself.
  std::array<uint8_t, 256> upper{};
  std::array<uint8_t, 256> lower{};
};

constexpr Table make_table() {
  Table t;
  for (int c = 'A'; c <= 'Z'; ++c) {
    t.flags[c] = UPPER_PAIRED;
    t.partner[c] = static_cast<uint8_t>(c + 32);
    t.flags[c + 32] = LOWER | LOWER_PAIRED;
    t.partner[c + 32] = static_cast<uint8_t>(c);
  }
  // The accented pairs: lower-case letter, upper-case partner.
  constexpr int pairs[][2] = {{129, 154}, {130, 144}, {132, 142}, {134, 143},
                              {135, 128}, {145, 146}, {147, 153}, {164, 165}};
  for (const auto& p : pairs) {
    t.flags[p[0]] = LOWER | LOWER_PAIRED;
    t.partner[p[0]] = static_cast<uint8_t>(p[1]);
    t.flags[p[1]] = UPPER_PAIRED;
    t.partner[p[1]] = static_cast<uint8_t>(p[0]);
  }
  // Lower-case letters that have no upper-case form in the character set.
  constexpr int unpaired[] = {131, 133, 136, 137, 138, 139, 140, 141, 148, 149, 150, 151, 152, 160, 161, 162, 163};
  for (int c : unpaired) t.flags[c] = LOWER;
  for (int c = 0; c < 256; ++c) {
    t.upper[c] = static_cast<uint8_t>((t.flags[c] & LOWER_PAIRED) ? t.partner[c] : c);
    t.lower[c] = static_cast<uint8_t>((t.flags[c] & UPPER_PAIRED) ? t.partner[c] : c);
  }
  return t;
}

inline constexpr Table table = make_table();

// Every accessor takes a code 0..255 (higher bits are ignored).
inline uint8_t flags(int c) { return table.flags[c & 0xFF]; }
inline bool lower(int c) { return (flags(c) & LOWER) != 0; }
inline bool lower_paired(int c) { return (flags(c) & LOWER_PAIRED) != 0; }
inline bool upper_paired(int c) { return (flags(c) & UPPER_PAIRED) != 0; }
inline bool has_partner(int c) { return (flags(c) & (LOWER_PAIRED | UPPER_PAIRED)) != 0; }
// A letter of either case: what continues a word when capitalising.
inline bool letter(int c) { return (flags(c) & (LOWER | UPPER_PAIRED)) != 0; }
inline int partner(int c) { return table.partner[c & 0xFF]; }
inline int to_upper(int c) { return table.upper[c & 0xFF]; }
// Also the fold of the case-insensitive comparisons.
inline int to_lower(int c) { return table.lower[c & 0xFF]; }

}  // namespace vorle::char_case
