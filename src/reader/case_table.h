// The character case table as the reader and symbol completion see it: for
// each code, whether it is a lower-case letter with an upper-case partner, an
// upper-case letter with a lower-case partner, and that partner.  Besides the
// ASCII letters it pairs the accented letters of the PC character set.
#pragma once

#include <array>
#include <cstdint>

namespace vorle::reader_case {

constexpr uint8_t LOWER_PAIRED = 1;  // lower-case letter with an upper-case partner
constexpr uint8_t UPPER_PAIRED = 2;  // upper-case letter with a lower-case partner

struct Table {
  std::array<uint8_t, 256> flags{};
  std::array<uint8_t, 256> partner{};
};

constexpr Table make_table() {
  Table t;
  for (int c = 'A'; c <= 'Z'; ++c) {
    t.flags[c] = UPPER_PAIRED;
    t.partner[c] = static_cast<uint8_t>(c + 32);
    t.flags[c + 32] = LOWER_PAIRED;
    t.partner[c + 32] = static_cast<uint8_t>(c);
  }
  // Lower-case letter and its upper-case partner.
  constexpr int pairs[][2] = {{135, 128}, {129, 154}, {130, 144}, {132, 142}, {134, 143}, {145, 146}, {147, 153}, {164, 165}};
  for (const auto& p : pairs) {
    t.flags[p[0]] = LOWER_PAIRED;
    t.partner[p[0]] = static_cast<uint8_t>(p[1]);
    t.flags[p[1]] = UPPER_PAIRED;
    t.partner[p[1]] = static_cast<uint8_t>(p[0]);
  }
  return t;
}

inline constexpr Table table = make_table();

inline bool lower_paired(int c) { return (table.flags[c & 0xFF] & LOWER_PAIRED) != 0; }
inline bool upper_paired(int c) { return (table.flags[c & 0xFF] & UPPER_PAIRED) != 0; }
inline bool has_partner(int c) { return table.flags[c & 0xFF] != 0; }
inline int partner(int c) { return table.partner[c & 0xFF]; }
inline int to_upper(int c) { return lower_paired(c) ? partner(c) : c; }
inline int to_lower(int c) { return upper_paired(c) ? partner(c) : c; }

}  // namespace vorle::reader_case
