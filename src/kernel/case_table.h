// The character case table: the one place that says which characters are
// letters, which letters have a partner of the other case, and what that
// partner is.  The string and character built-ins, the reader, the printer,
// FORMAT and symbol completion all read it.
//
// Text on this host is UTF-8, while a character object holds one byte.  So
// case works on two levels:
//
//   * A single character (CHAR-UPCASE, ALPHA-CHAR-P, CHAR-EQUAL, ...) has a
//     case only when it is an ASCII letter.  The bytes 128-255 are pieces of
//     UTF-8 sequences and have no case of their own.
//
//   * Text (the string case functions, the case-insensitive string
//     comparisons, the reader's and the printer's case rules, FORMAT's ~( )
//     is walked by units: an ASCII byte, a well-formed UTF-8 sequence, or a
//     stray byte that starts none.  A sequence encoding a letter whose
//     partner has an encoding of the same length is mapped as a whole, so a
//     case change never alters lengths or positions, and never turns valid
//     UTF-8 into invalid UTF-8.  Stray bytes are left alone.
//
// Each character has these flags:
//   LOWER         a lower-case letter
//   LOWER_PAIRED  a lower-case letter with an upper-case partner
//   UPPER_PAIRED  an upper-case letter with a lower-case partner
//   UPPER         an upper-case letter without a partner (only above ASCII)
// and, for characters with LOWER_PAIRED or UPPER_PAIRED, the partner.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace vorle::char_case {

constexpr uint8_t LOWER = 0x01;
constexpr uint8_t LOWER_PAIRED = 0x02;
constexpr uint8_t UPPER_PAIRED = 0x04;
constexpr uint8_t UPPER = 0x08;

// ---------------------------------------------------------------------------
// Single characters (bytes).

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
  for (int c = 0; c < 256; ++c) {
    t.upper[c] = static_cast<uint8_t>(c);
    t.lower[c] = static_cast<uint8_t>(c);
  }
  for (int c = 'A'; c <= 'Z'; ++c) {
    t.flags[c] = UPPER_PAIRED;
    t.partner[c] = static_cast<uint8_t>(c + 32);
    t.flags[c + 32] = LOWER | LOWER_PAIRED;
    t.partner[c + 32] = static_cast<uint8_t>(c);
    t.lower[c] = static_cast<uint8_t>(c + 32);
    t.upper[c + 32] = static_cast<uint8_t>(c);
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
inline bool letter(int c) { return (flags(c) & (LOWER | UPPER_PAIRED | UPPER)) != 0; }
inline int partner(int c) { return table.partner[c & 0xFF]; }
inline int to_upper(int c) { return table.upper[c & 0xFF]; }
// Also the fold of the case-insensitive comparisons of characters.
inline int to_lower(int c) { return table.lower[c & 0xFF]; }

// ---------------------------------------------------------------------------
// Code points.

// The flags of a code point, and its partner (the code point itself when it
// has none).  Only partners of the same encoded length are known.
uint8_t code_flags(uint32_t cp);
uint32_t code_partner(uint32_t cp);

// The length of the well-formed UTF-8 sequence at s[i] that ends by end,
// with its code point in cp; 0 when the byte starts no such sequence (a
// stray byte).  ASCII bytes are sequences of length 1.
int decode(const unsigned char* s, int64_t i, int64_t end, uint32_t& cp);

// ---------------------------------------------------------------------------
// Units of text.

struct Unit {
  int length;                 // bytes, 1..4
  uint8_t flags;              // case flags; 0 for a stray byte
  unsigned char partner[4];   // the partner's encoding (length bytes) when paired
};

// The unit beyond ASCII at s[i], i < end.
Unit unit_beyond_ascii(const unsigned char* s, int64_t i, int64_t end);

inline Unit unit_at(const unsigned char* s, int64_t i, int64_t end) {
  unsigned char c = s[i];
  if (c < 0x80) return Unit{1, table.flags[c], {table.partner[c], 0, 0, 0}};
  return unit_beyond_ascii(s, i, end);
}

inline bool unit_letter(const Unit& u) { return (u.flags & (LOWER | UPPER_PAIRED | UPPER)) != 0; }
inline bool unit_has_partner(const Unit& u) { return (u.flags & (LOWER_PAIRED | UPPER_PAIRED)) != 0; }

// The text s[start, end) converted in place, unit by unit.
void upcase_text(unsigned char* s, int64_t start, int64_t end);
void downcase_text(unsigned char* s, int64_t start, int64_t end);
// Every unit with a partner replaced by it (the reader's :INVERT).
void invert_text(unsigned char* s, int64_t start, int64_t end);

inline void upcase_text(char* s, int64_t start, int64_t end) {
  upcase_text(reinterpret_cast<unsigned char*>(s), start, end);
}
inline void downcase_text(char* s, int64_t start, int64_t end) {
  downcase_text(reinterpret_cast<unsigned char*>(s), start, end);
}

// Reads a text folded to lower case, one byte at a time, the positions
// asked in increasing order: the fold of the case-insensitive string
// comparisons.  A folded unit has the length of the original, so the byte
// positions of the folded text are those of the text.
class FoldReader {
 public:
  FoldReader(const unsigned char* s, int64_t end) : s_(s), end_(end) {}
  int at(int64_t i) {
    unsigned char c = s_[i];
    if (c < 0x80) [[likely]] return table.lower[c];  // never inside a sequence
    return beyond_ascii(i);
  }

 private:
  [[gnu::noinline]] int beyond_ascii(int64_t i) {
    if (i < pending_end_) return pending_[i - pending_start_];
    Unit u = unit_beyond_ascii(s_, i, end_);
    pending_start_ = i;
    pending_end_ = i + u.length;
    if (u.flags & UPPER_PAIRED) std::memcpy(pending_, u.partner, static_cast<size_t>(u.length));
    else std::memcpy(pending_, s_ + i, static_cast<size_t>(u.length));
    return pending_[0];
  }

  const unsigned char* s_;
  int64_t end_;
  int64_t pending_start_ = 0;
  int64_t pending_end_ = 0;
  unsigned char pending_[4] = {};
};

}  // namespace vorle::char_case
