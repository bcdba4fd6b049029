// The case table beyond ASCII: every pair is symmetric, keeps its encoded
// length, and the walks over text leave what is not well-formed UTF-8 alone.
#include "kernel/case_table.h"

#include <gtest/gtest.h>

#include <string>

namespace cs = vorle::char_case;

namespace {

int encoded_length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

std::string upcased(std::string s) {
  cs::upcase_text(s.data(), 0, static_cast<int64_t>(s.size()));
  return s;
}

std::string downcased(std::string s) {
  cs::downcase_text(s.data(), 0, static_cast<int64_t>(s.size()));
  return s;
}

}  // namespace

TEST(CaseTable, PairsAreSymmetricAndKeepTheirLength) {
  int pairs = 0;
  for (uint32_t cp = 0; cp < 0x10000; ++cp) {
    uint8_t f = cs::code_flags(cp);
    bool lower_paired = (f & cs::LOWER_PAIRED) != 0;
    bool upper_paired = (f & cs::UPPER_PAIRED) != 0;
    ASSERT_FALSE(lower_paired && upper_paired) << std::hex << cp;
    if (!lower_paired && !upper_paired) {
      EXPECT_EQ(cs::code_partner(cp), cp) << std::hex << cp;
      continue;
    }
    uint32_t p = cs::code_partner(cp);
    EXPECT_NE(p, cp) << std::hex << cp;
    EXPECT_EQ(cs::code_partner(p), cp) << std::hex << cp;
    EXPECT_EQ(encoded_length(p), encoded_length(cp)) << std::hex << cp;
    uint8_t pf = cs::code_flags(p);
    EXPECT_EQ((pf & cs::UPPER_PAIRED) != 0, lower_paired) << std::hex << cp;
    EXPECT_EQ((pf & cs::LOWER_PAIRED) != 0, upper_paired) << std::hex << cp;
    EXPECT_EQ((f & cs::LOWER) != 0, lower_paired) << std::hex << cp;
    ++pairs;
  }
  EXPECT_GT(pairs, 900);  // Latin, Greek, Cyrillic, Armenian, fullwidth
}

TEST(CaseTable, BytesBeyondAsciiHaveNoCase) {
  for (int c = 128; c < 256; ++c) {
    EXPECT_EQ(cs::flags(c), 0) << c;
    EXPECT_EQ(cs::to_upper(c), c);
    EXPECT_EQ(cs::to_lower(c), c);
  }
}

TEST(CaseTable, DecodeAcceptsOnlyWellFormedSequences) {
  struct Case {
    const char* bytes;
    int length;
    uint32_t cp;
  };
  const Case cases[] = {
      {"a", 1, 'a'},
      {"\xc3\xa4", 2, 0xE4},
      {"\xe2\x82\xac", 3, 0x20AC},
      {"\xf0\x9f\x98\x80", 4, 0x1F600},
      {"\xc0\xa4", 0, 0},          // overlong
      {"\xc1\xbf", 0, 0},          // overlong
      {"\xe0\x80\xa4", 0, 0},      // overlong
      {"\xf0\x80\x80\xa4", 0, 0},  // overlong
      {"\xed\xa0\x80", 0, 0},      // surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xf5\x80\x80\x80", 0, 0},
      {"\x84", 0, 0},              // a continuation byte alone
      {"\xc3(", 0, 0},
      {"\xe2\x82", 0, 0},          // cut short by the end
      {"\xff", 0, 0},
  };
  for (const Case& c : cases) {
    const auto* s = reinterpret_cast<const unsigned char*>(c.bytes);
    uint32_t cp = 0;
    int n = cs::decode(s, 0, static_cast<int64_t>(std::char_traits<char>::length(c.bytes)), cp);
    EXPECT_EQ(n, c.length) << c.bytes;
    if (n > 0) {
      EXPECT_EQ(cp, c.cp) << c.bytes;
    }
  }
}

TEST(CaseTable, TextWalksMapWholeSequencesOnly) {
  EXPECT_EQ(upcased("\xc3\xa4rger"), "\xc3\x84RGER");
  EXPECT_EQ(downcased("\xc3\x84RGER"), "\xc3\xa4rger");
  EXPECT_EQ(upcased("\xc3\xbf"), "\xc5\xb8");  // y with diaeresis: its capital is in Latin Extended-A
  EXPECT_EQ(downcased("\xc5\xb8"), "\xc3\xbf");
  EXPECT_EQ(upcased("\xc3\x9f"), "\xc3\x9f");  // sharp s has no capital of its length
  EXPECT_EQ(downcased("\xc4\xb0"), "\xc4\xb0");  // nor dotted capital I a small letter
  // Stray bytes stay as they are, and so do sequences cut by the range.
  EXPECT_EQ(upcased("\xa4\xc3"), "\xa4\xc3");
  EXPECT_EQ(upcased("\xc3(a"), "\xc3(A");
  EXPECT_EQ(upcased("\xed\xa0\x80z"), "\xed\xa0\x80Z");
  std::string s = "\xc3\xa4\xc3\xa4";
  cs::upcase_text(s.data(), 0, 3);
  EXPECT_EQ(s, "\xc3\x84\xc3\xa4");
  s = "\xc3\xa4\xc3\xa4";
  cs::upcase_text(s.data(), 1, 4);
  EXPECT_EQ(s, "\xc3\xa4\xc3\x84");
}

TEST(CaseTable, FoldReaderKeepsPositions) {
  const std::string a = "x\xc3\x84Y\xd0\x96";
  cs::FoldReader f(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int64_t>(a.size()));
  std::string folded;
  for (int64_t i = 0; i < static_cast<int64_t>(a.size()); ++i) folded += static_cast<char>(f.at(i));
  EXPECT_EQ(folded, "x\xc3\xa4y\xd0\xb6");
}
