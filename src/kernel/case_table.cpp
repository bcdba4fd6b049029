// The case of the letters beyond ASCII, and the walks over UTF-8 text.
#include "kernel/case_table.h"

#include <algorithm>
#include <iterator>

namespace vorle::char_case {

namespace {

// How the code points of a range get their case.
enum class Kind : uint8_t {
  // For Upper and Lower the delta holds for the whole range, so a block of capitals and its block
  // of small letters need one entry each, with opposite deltas.
  Upper,      // upper-case, partner at cp + delta
  Lower,      // lower-case, partner at cp + delta
  // A range of alternating pairs must begin with an upper-case code and end with a lower-case one,
  // as 0x0100 to 0x012F does; otherwise a code at its edge would get a partner outside the range.
  EvenUpper,  // alternating pairs: even code upper-case, the next one its partner
  OddUpper,   // alternating pairs: odd code upper-case, the next one its partner
  LoneLower,  // lower-case letters whose partner is encoded at another length
  LoneUpper,  // upper-case letters likewise
};

// Both bounds are inclusive. Ranges must not overlap, because find_range examines a single
// candidate.
struct Range {
  uint32_t first;
  uint32_t last;
  Kind kind;
  // Read for Upper and Lower only: the alternating kinds go by the parity of the code, and the
  // lone kinds have no partner here. It is signed because a partner can lie on either side, as
  // with U+01F6, whose delta of -97 leads to U+0195.
  int32_t delta;
};

// Sorted by code point.  Every pair lies within one encoded length (two
// bytes up to U+07FF, three up to U+FFFF).
constexpr Range ranges[] = {
    // Latin-1 Supplement
    {0x00B5, 0x00B5, Kind::LoneLower, 0},  // micro sign (its upper case is Greek Mu)
    {0x00C0, 0x00D6, Kind::Upper, 32},
    {0x00D8, 0x00DE, Kind::Upper, 32},
    {0x00DF, 0x00DF, Kind::LoneLower, 0},  // sharp s
    {0x00E0, 0x00F6, Kind::Lower, -32},
    {0x00F8, 0x00FE, Kind::Lower, -32},
    {0x00FF, 0x00FF, Kind::Lower, 0x178 - 0xFF},
    // Latin Extended-A
    {0x0100, 0x012F, Kind::EvenUpper, 0},
    {0x0130, 0x0130, Kind::LoneUpper, 0},  // dotted capital I: lower case is ASCII i
    {0x0131, 0x0131, Kind::LoneLower, 0},  // dotless i: upper case is ASCII I
    {0x0132, 0x0137, Kind::EvenUpper, 0},
    {0x0138, 0x0138, Kind::LoneLower, 0},
    {0x0139, 0x0148, Kind::OddUpper, 0},
    {0x0149, 0x0149, Kind::LoneLower, 0},
    {0x014A, 0x0177, Kind::EvenUpper, 0},
    {0x0178, 0x0178, Kind::Upper, 0xFF - 0x178},
    {0x0179, 0x017E, Kind::OddUpper, 0},
    {0x017F, 0x017F, Kind::LoneLower, 0},  // long s
    // Latin Extended-B and the IPA letters
    {0x0180, 0x0180, Kind::Lower, 195},
    {0x0181, 0x0181, Kind::Upper, 210},
    {0x0182, 0x0185, Kind::EvenUpper, 0},
    {0x0186, 0x0186, Kind::Upper, 206},
    {0x0187, 0x0188, Kind::OddUpper, 0},
    {0x0189, 0x018A, Kind::Upper, 205},
    {0x018B, 0x018C, Kind::OddUpper, 0},
    {0x018D, 0x018D, Kind::LoneLower, 0},
    {0x018E, 0x018E, Kind::Upper, 79},
    {0x018F, 0x018F, Kind::Upper, 202},
    {0x0190, 0x0190, Kind::Upper, 203},
    {0x0191, 0x0192, Kind::OddUpper, 0},
    {0x0193, 0x0193, Kind::Upper, 205},
    {0x0194, 0x0194, Kind::Upper, 207},
    {0x0195, 0x0195, Kind::Lower, 97},
    {0x0196, 0x0196, Kind::Upper, 211},
    {0x0197, 0x0197, Kind::Upper, 209},
    {0x0198, 0x0199, Kind::EvenUpper, 0},
    {0x019A, 0x019A, Kind::Lower, 163},
    {0x019B, 0x019B, Kind::LoneLower, 0},
    {0x019C, 0x019C, Kind::Upper, 211},
    {0x019D, 0x019D, Kind::Upper, 213},
    {0x019E, 0x019E, Kind::Lower, 130},
    {0x019F, 0x019F, Kind::Upper, 214},
    {0x01A0, 0x01A5, Kind::EvenUpper, 0},
    {0x01A6, 0x01A6, Kind::Upper, 218},
    {0x01A7, 0x01A8, Kind::OddUpper, 0},
    {0x01A9, 0x01A9, Kind::Upper, 218},
    {0x01AA, 0x01AB, Kind::LoneLower, 0},
    {0x01AC, 0x01AD, Kind::EvenUpper, 0},
    {0x01AE, 0x01AE, Kind::Upper, 218},
    {0x01AF, 0x01B0, Kind::OddUpper, 0},
    {0x01B1, 0x01B2, Kind::Upper, 217},
    {0x01B3, 0x01B6, Kind::OddUpper, 0},
    {0x01B7, 0x01B7, Kind::Upper, 219},
    {0x01B8, 0x01B9, Kind::EvenUpper, 0},
    {0x01BA, 0x01BA, Kind::LoneLower, 0},
    {0x01BC, 0x01BD, Kind::EvenUpper, 0},
    {0x01BE, 0x01BE, Kind::LoneLower, 0},
    {0x01BF, 0x01BF, Kind::Lower, 56},
    {0x01C4, 0x01C4, Kind::Upper, 2},
    {0x01C6, 0x01C6, Kind::Lower, -2},
    {0x01C7, 0x01C7, Kind::Upper, 2},
    {0x01C9, 0x01C9, Kind::Lower, -2},
    {0x01CA, 0x01CA, Kind::Upper, 2},
    {0x01CC, 0x01CC, Kind::Lower, -2},
    {0x01CD, 0x01DC, Kind::OddUpper, 0},
    {0x01DD, 0x01DD, Kind::Lower, -79},
    {0x01DE, 0x01EF, Kind::EvenUpper, 0},
    {0x01F0, 0x01F0, Kind::LoneLower, 0},
    {0x01F1, 0x01F1, Kind::Upper, 2},
    {0x01F3, 0x01F3, Kind::Lower, -2},
    {0x01F4, 0x01F5, Kind::EvenUpper, 0},
    {0x01F6, 0x01F6, Kind::Upper, -97},
    {0x01F7, 0x01F7, Kind::Upper, -56},
    {0x01F8, 0x021F, Kind::EvenUpper, 0},
    {0x0220, 0x0220, Kind::Upper, -130},
    {0x0221, 0x0221, Kind::LoneLower, 0},
    {0x0222, 0x0233, Kind::EvenUpper, 0},
    {0x0234, 0x0239, Kind::LoneLower, 0},
    {0x023A, 0x023A, Kind::LoneUpper, 0},
    {0x023B, 0x023C, Kind::OddUpper, 0},
    {0x023D, 0x023D, Kind::Upper, -163},
    {0x023E, 0x023E, Kind::LoneUpper, 0},
    {0x023F, 0x0240, Kind::LoneLower, 0},
    {0x0241, 0x0242, Kind::OddUpper, 0},
    {0x0243, 0x0243, Kind::Upper, -195},
    {0x0244, 0x0244, Kind::Upper, 69},
    {0x0245, 0x0245, Kind::Upper, 71},
    {0x0246, 0x024F, Kind::EvenUpper, 0},
    {0x0250, 0x0252, Kind::LoneLower, 0},
    {0x0253, 0x0253, Kind::Lower, -210},
    {0x0254, 0x0254, Kind::Lower, -206},
    {0x0255, 0x0255, Kind::LoneLower, 0},
    {0x0256, 0x0257, Kind::Lower, -205},
    {0x0258, 0x0258, Kind::LoneLower, 0},
    {0x0259, 0x0259, Kind::Lower, -202},
    {0x025A, 0x025A, Kind::LoneLower, 0},
    {0x025B, 0x025B, Kind::Lower, -203},
    {0x025C, 0x025F, Kind::LoneLower, 0},
    {0x0260, 0x0260, Kind::Lower, -205},
    {0x0261, 0x0262, Kind::LoneLower, 0},
    {0x0263, 0x0263, Kind::Lower, -207},
    {0x0264, 0x0267, Kind::LoneLower, 0},
    {0x0268, 0x0268, Kind::Lower, -209},
    {0x0269, 0x0269, Kind::Lower, -211},
    {0x026A, 0x026E, Kind::LoneLower, 0},
    {0x026F, 0x026F, Kind::Lower, -211},
    {0x0270, 0x0271, Kind::LoneLower, 0},
    {0x0272, 0x0272, Kind::Lower, -213},
    {0x0273, 0x0274, Kind::LoneLower, 0},
    {0x0275, 0x0275, Kind::Lower, -214},
    {0x0276, 0x027F, Kind::LoneLower, 0},
    {0x0280, 0x0280, Kind::Lower, -218},
    {0x0281, 0x0282, Kind::LoneLower, 0},
    {0x0283, 0x0283, Kind::Lower, -218},
    {0x0284, 0x0287, Kind::LoneLower, 0},
    {0x0288, 0x0288, Kind::Lower, -218},
    {0x0289, 0x0289, Kind::Lower, -69},
    {0x028A, 0x028B, Kind::Lower, -217},
    {0x028C, 0x028C, Kind::Lower, -71},
    {0x028D, 0x0291, Kind::LoneLower, 0},
    {0x0292, 0x0292, Kind::Lower, -219},
    {0x0293, 0x0293, Kind::LoneLower, 0},
    {0x0295, 0x02AF, Kind::LoneLower, 0},
    // Greek and Coptic
    {0x0370, 0x0373, Kind::EvenUpper, 0},
    {0x0376, 0x0377, Kind::EvenUpper, 0},
    {0x037A, 0x037A, Kind::LoneLower, 0},
    {0x037B, 0x037D, Kind::Lower, 130},
    {0x037F, 0x037F, Kind::Upper, 116},
    {0x0386, 0x0386, Kind::Upper, 38},
    {0x0388, 0x038A, Kind::Upper, 37},
    {0x038C, 0x038C, Kind::Upper, 64},
    {0x038E, 0x038F, Kind::Upper, 63},
    {0x0390, 0x0390, Kind::LoneLower, 0},
    {0x0391, 0x03A1, Kind::Upper, 32},
    {0x03A3, 0x03AB, Kind::Upper, 32},
    {0x03AC, 0x03AC, Kind::Lower, -38},
    {0x03AD, 0x03AF, Kind::Lower, -37},
    {0x03B0, 0x03B0, Kind::LoneLower, 0},
    {0x03B1, 0x03C1, Kind::Lower, -32},
    {0x03C2, 0x03C2, Kind::LoneLower, 0},
    {0x03C3, 0x03CB, Kind::Lower, -32},
    {0x03CC, 0x03CC, Kind::Lower, -64},
    {0x03CD, 0x03CE, Kind::Lower, -63},
    {0x03CF, 0x03CF, Kind::Upper, 8},
    {0x03D0, 0x03D1, Kind::LoneLower, 0},
    {0x03D2, 0x03D4, Kind::LoneUpper, 0},
    {0x03D5, 0x03D6, Kind::LoneLower, 0},
    {0x03D7, 0x03D7, Kind::Lower, -8},
    {0x03D8, 0x03EF, Kind::EvenUpper, 0},
    {0x03F0, 0x03F1, Kind::LoneLower, 0},
    {0x03F2, 0x03F2, Kind::Lower, 7},
    {0x03F3, 0x03F3, Kind::Lower, -116},
    {0x03F4, 0x03F4, Kind::LoneUpper, 0},
    {0x03F5, 0x03F5, Kind::LoneLower, 0},
    {0x03F7, 0x03F8, Kind::OddUpper, 0},
    {0x03F9, 0x03F9, Kind::Upper, -7},
    {0x03FA, 0x03FB, Kind::EvenUpper, 0},
    {0x03FC, 0x03FC, Kind::LoneLower, 0},
    {0x03FD, 0x03FF, Kind::Upper, -130},
    // Cyrillic and its supplement
    {0x0400, 0x040F, Kind::Upper, 0x450 - 0x400},
    {0x0410, 0x042F, Kind::Upper, 32},
    {0x0430, 0x044F, Kind::Lower, -32},
    {0x0450, 0x045F, Kind::Lower, 0x400 - 0x450},
    {0x0460, 0x0481, Kind::EvenUpper, 0},
    {0x048A, 0x04BF, Kind::EvenUpper, 0},
    {0x04C0, 0x04C0, Kind::Upper, 0x4CF - 0x4C0},
    {0x04C1, 0x04CE, Kind::OddUpper, 0},
    {0x04CF, 0x04CF, Kind::Lower, 0x4C0 - 0x4CF},
    {0x04D0, 0x052F, Kind::EvenUpper, 0},
    // Armenian
    {0x0531, 0x0556, Kind::Upper, 0x561 - 0x531},
    {0x0561, 0x0586, Kind::Lower, 0x531 - 0x561},
    {0x0587, 0x0587, Kind::LoneLower, 0},
    // Latin Extended Additional
    {0x1E00, 0x1E95, Kind::EvenUpper, 0},
    {0x1E96, 0x1E9D, Kind::LoneLower, 0},
    {0x1E9E, 0x1E9E, Kind::LoneUpper, 0},  // capital sharp s: its lower case has two bytes
    {0x1E9F, 0x1E9F, Kind::LoneLower, 0},
    {0x1EA0, 0x1EFF, Kind::EvenUpper, 0},
    // Fullwidth Latin letters
    {0xFF21, 0xFF3A, Kind::Upper, 32},
    {0xFF41, 0xFF5A, Kind::Lower, -32},
};

// Binary search for the range holding cp, or nullptr when it falls in a gap. upper_bound gives the
// first range starting after cp, so the one before it is the only candidate. For 0x00D7 that is
// 0x00C0 to 0x00D6, which ends too early, so the result is nullptr.
const Range* find_range(uint32_t cp) {
  const Range* end = std::end(ranges);
  const Range* r = std::upper_bound(std::begin(ranges), end, cp,
                                    [](uint32_t c, const Range& x) { return c < x.first; });
  // A code below the first range has no predecessor, and stepping back would leave the array.
  if (r == std::begin(ranges)) return nullptr;
  --r;
  return cp <= r->last ? r : nullptr;
}

// The partner is a code point, not yet encoded, and equals the code itself when no partner is
// known.
struct Case {
  uint8_t flags;
  uint32_t partner;
};

// ASCII is answered from the byte table, everything else from the ranges. A code found in neither
// has no flags and is its own partner.
Case code_case(uint32_t cp) {
  // The byte table holds 0 as the partner of a character without one, so has_partner must be asked
  // first; otherwise the digit 1 would get code 0 as its partner instead of itself.
  if (cp < 0x80) return Case{table.flags[cp], has_partner(static_cast<int>(cp)) ? static_cast<uint32_t>(table.partner[cp]) : cp};
  const Range* r = find_range(cp);
  if (r == nullptr) return Case{0, cp};
  const uint8_t lower_pair = LOWER | LOWER_PAIRED;
  switch (r->kind) {
    case Kind::Upper:
      // The sum is done in signed arithmetic because delta may be negative: U+0178 has 0xFF -
      // 0x178, which leads to U+00FF.
      return Case{UPPER_PAIRED, static_cast<uint32_t>(static_cast<int32_t>(cp) + r->delta)};
    case Kind::Lower:
      return Case{lower_pair, static_cast<uint32_t>(static_cast<int32_t>(cp) + r->delta)};
    case Kind::EvenUpper:
      // In 0x0100 to 0x012F, U+0100 is upper-case with partner U+0101, and U+0101 leads back to
      // U+0100.
      return (cp & 1) == 0 ? Case{UPPER_PAIRED, cp + 1} : Case{lower_pair, cp - 1};
    case Kind::OddUpper:
      return (cp & 1) != 0 ? Case{UPPER_PAIRED, cp + 1} : Case{lower_pair, cp - 1};
    case Kind::LoneLower:
      // Without a PAIRED flag the letter still counts as a letter, but the conversions leave it
      // alone, so sharp s survives upcasing unchanged.
      return Case{LOWER, cp};
    case Kind::LoneUpper:
      return Case{UPPER, cp};
  }
  return Case{0, cp};
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Writes cp in exactly length bytes and does not check that it fits. The leading byte is not
// masked, so a code too large for the length would spoil its marker bits. The caller passes the
// length of the letter being replaced, which is right only while the table pairs letters of equal
// length.
void encode(uint32_t cp, int length, unsigned char* out) {
  switch (length) {
    case 1:
      out[0] = static_cast<unsigned char>(cp);
      break;
    case 2:
      // U+00C9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x09 = 0x89.
      out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
    case 3:
      out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
    default:
      out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      break;
  }
}

enum class Op { Upcase, Downcase, Invert };

// Alternates between a quick run over ASCII bytes and a single longer unit. Each replacement has
// the length of what it replaces, so the text can be rewritten in place. Upcasing the bytes C3 A9
// decodes U+00E9, finds partner U+00C9 and writes C3 89.
template <Op op>
void convert_text(unsigned char* s, int64_t start, int64_t end) {
  for (int64_t i = start; i < end;) {
    for (; i < end && s[i] < 0x80; ++i) {
      if constexpr (op == Op::Upcase) s[i] = table.upper[s[i]];
      else if constexpr (op == Op::Downcase) s[i] = table.lower[s[i]];
      else if (has_partner(s[i])) s[i] = table.partner[s[i]];
    }
    // The ASCII run may have reached the end, where there is no byte left to decode. Equality is
    // enough, since a unit never extends past end.
    if (i == end) break;
    Unit u = unit_beyond_ascii(s, i, end);
    bool change;
    // Testing the PAIRED flags, not LOWER or UPPER, matters here: a lone letter has no encoded
    // partner, and copying its zeroed bytes would destroy it.
    if constexpr (op == Op::Upcase) change = (u.flags & LOWER_PAIRED) != 0;
    else if constexpr (op == Op::Downcase) change = (u.flags & UPPER_PAIRED) != 0;
    else change = unit_has_partner(u);
    if (change) std::memcpy(s + i, u.partner, static_cast<size_t>(u.length));
    // A stray byte is a unit of length 1, so the walk advances even through malformed text.
    i += u.length;
  }
}

}  // namespace

// Both accessors go through code_case, so the flags and the partner of a code always agree.
uint8_t code_flags(uint32_t cp) { return code_case(cp).flags; }
uint32_t code_partner(uint32_t cp) { return code_case(cp).partner; }

// Needs i < end, since the first byte is read unchecked. When the result is 0, cp may be untouched
// or hold part of a value, so callers must look at the length first.
int decode(const unsigned char* s, int64_t i, int64_t end, uint32_t& cp) {
  unsigned char b = s[i];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  int length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII codes.
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0F;
    // E0 followed by 80 to 9F would encode a code below U+0800, which fits in two bytes. The
    // smallest form accepted, E0 A0 80, gives 0x20 after the second byte and 0x800 after the
    // third.
    if (b == 0xE0) low = 0xA0;        // no overlong forms
    else if (b == 0xED) high = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07;
    // F0 followed by 80 to 8F would encode a code below U+10000, which fits in three bytes.
    if (b == 0xF0) low = 0x90;
    else if (b == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    // A continuation byte, C0, C1, or F5 and above cannot start a sequence.
    return 0;
  }
  // Must come before the next bytes are read: a sequence cut off by end counts as stray.
  if (end - i < length) return 0;
  // The narrowed bounds apply to the second byte alone; later bytes need only be continuations.
  if (s[i + 1] < low || s[i + 1] > high) return 0;
  for (int k = 1; k < length; ++k) {
    if (!continuation(s[i + k])) return 0;
    // Each continuation byte adds six bits below those gathered so far.
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  return length;
}

// Decodes, looks up the case and encodes the partner, so the caller can copy the bytes without
// knowing the code point.
Unit unit_beyond_ascii(const unsigned char* s, int64_t i, int64_t end) {
  uint32_t cp = 0;
  int length = decode(s, i, end, cp);
  if (length == 0) return Unit{1, 0, {}};
  Case c = code_case(cp);
  Unit u{length, c.flags, {}};
  // Reuses the length of the original sequence. Without a partner the bytes stay zero and must not
  // be copied.
  if (c.flags & (LOWER_PAIRED | UPPER_PAIRED)) encode(c.partner, length, u.partner);
  return u;
}

void upcase_text(unsigned char* s, int64_t start, int64_t end) { convert_text<Op::Upcase>(s, start, end); }
void downcase_text(unsigned char* s, int64_t start, int64_t end) { convert_text<Op::Downcase>(s, start, end); }
// Each unit is swapped on its own, with no regard to its neighbours: mixed-case text stays mixed,
// so aB becomes Ab.
void invert_text(unsigned char* s, int64_t start, int64_t end) { convert_text<Op::Invert>(s, start, end); }

}  // namespace vorle::char_case
