// The string built-ins: the twelve comparisons, case conversion (copying and
// destructive), trimming, STRING and CHAR.
#include "data/strings.h"

#include "kernel/case_table.h"
#include "data/string_messages.h"
#include "kernel/args.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/functable.h"
#include "eval/walk.h"

#include <cstring>

namespace vorle {

Node* next_string_designator() {
  if (!more_arguments()) too_few_arguments();
  Node* a = *arg_ptr;
  if (!stringp(a) && !symbolp(a)) bad_argument(a);
  next_argument();
  return stringp(a) ? a : symbol_pname(a);
}

namespace {

// Checks one bounds value against the length of its string.
int64_t bound_value(Node* v, int64_t length) {
  if (!fixnump(v)) bad_argument(v);
  int64_t x = fixnum_value(v);
  if (x < 0 || x > length) signal_error(str_msg::string_index_out_of_bounds, v);
  return x;
}

}  // namespace

StringBounds get_string_bounds(Node* start_key, Node* end_key, int64_t length) {
  StringBounds b{0, length};
  Node* v = NIL;
  if (get_keyword_argument(start_key, v)) b.start = bound_value(v, length);
  v = NIL;
  if (get_keyword_argument(end_key, v) && v != NIL) b.end = bound_value(v, length);
  if (b.end < b.start) signal_error(str_msg::starting_index_error, make_fixnum(b.start));
  return b;
}

namespace {

inline Node* boolean(bool b) { return b ? s_t : NIL; }

inline const unsigned char* bytes(const Node* s) { return reinterpret_cast<const unsigned char*>(string_chars(s)); }
inline unsigned char* mutable_bytes(Node* s) { return reinterpret_cast<unsigned char*>(string_chars(s)); }

// ---------------------------------------------------------------------------
// Comparison.

enum class Test { Less, Greater, LessEqual, GreaterEqual, Equal, NotEqual };

// The answer when one of the strings has no characters left: string1 is
// exhausted when left1 is false, string2 when left2 is false.
Node* exhausted_result(Test test, bool left1, bool left2, int64_t i) {
  switch (test) {
    case Test::Equal:
      return boolean(!left1 && !left2);
    case Test::NotEqual:
      return !left1 && !left2 ? NIL : make_fixnum(i);
    case Test::Less:
      return !left1 && left2 ? make_fixnum(i) : NIL;
    case Test::Greater:
      return !left2 && left1 ? make_fixnum(i) : NIL;
    case Test::LessEqual:
      return !left1 ? make_fixnum(i) : NIL;
    case Test::GreaterEqual:
      return !left2 ? make_fixnum(i) : NIL;
  }
  return NIL;
}

// The answer at the first position where the characters c1 and c2 differ.
Node* mismatch_result(Test test, int c1, int c2, int64_t i) {
  switch (test) {
    case Test::Equal:
      return NIL;
    case Test::NotEqual:
      return make_fixnum(i);
    case Test::Less:
    case Test::LessEqual:
      return c1 < c2 ? make_fixnum(i) : NIL;
    case Test::Greater:
    case Test::GreaterEqual:
      return c1 > c2 ? make_fixnum(i) : NIL;
  }
  return NIL;
}

// Finds the first index pair where the strings differ, walking i from start1
// and j from start2 together.  Returns false when one range runs out first.
template <bool Fold>
bool find_mismatch(const unsigned char* s1, int64_t& i, int64_t end1, const unsigned char* s2, int64_t& j,
                   int64_t end2, int& c1, int& c2) {
  [[maybe_unused]] char_case::FoldReader f1(s1, end1), f2(s2, end2);
  const auto& lower = char_case::table.lower;
  if constexpr (Fold) {
    // Eight ASCII bytes of each at a time, while there are.
    for (; i + 8 <= end1 && j + 8 <= end2; i += 8, j += 8) {
      uint64_t x, y;
      std::memcpy(&x, s1 + i, 8);
      std::memcpy(&y, s2 + j, 8);
      if ((x | y) & 0x8080808080808080u) break;
      if (x == y) continue;
      for (int k = 0; k < 8; ++k) {
        int a = lower[s1[i + k]];
        int b = lower[s2[j + k]];
        if (a != b) {
          i += k;
          j += k;
          c1 = a;
          c2 = b;
          return true;
        }
      }
    }
  }
  for (; i < end1 && j < end2; ++i, ++j) {
    int a = s1[i];
    int b = s2[j];
    if constexpr (Fold) {
      // An ASCII byte is never inside a UTF-8 sequence.
      if ((a | b) < 0x80) [[likely]] {
        a = lower[a];
        b = lower[b];
      } else {
        a = f1.at(i);
        b = f2.at(j);
      }
    }
    if (a != b) {
      c1 = a;
      c2 = b;
      return true;
    }
  }
  return false;
}

// One routine for all twelve comparisons.  The result index is the position
// in string1 where the strings first differ or string1's range ends.
Node* compare_strings(Test test, bool fold) {
  Node* s1 = next_string_designator();
  Node* s2 = next_string_designator();
  StringBounds b1 = get_string_bounds(k_start1, k_end1, string_length(s1));
  StringBounds b2 = get_string_bounds(k_start2, k_end2, string_length(s2));
  check_no_other_keywords();

  int64_t i = b1.start;
  int64_t j = b2.start;
  int c1 = 0, c2 = 0;
  bool differ = fold ? find_mismatch<true>(bytes(s1), i, b1.end, bytes(s2), j, b2.end, c1, c2)
                     : find_mismatch<false>(bytes(s1), i, b1.end, bytes(s2), j, b2.end, c1, c2);
  if (differ) return mismatch_result(test, c1, c2, i);
  return exhausted_result(test, i < b1.end, j < b2.end, i);
}

}  // namespace

Node* bi_string_lt() { return compare_strings(Test::Less, false); }
Node* bi_string_le() { return compare_strings(Test::LessEqual, false); }
Node* bi_string_eq() { return compare_strings(Test::Equal, false); }
Node* bi_string_ne() { return compare_strings(Test::NotEqual, false); }
Node* bi_string_ge() { return compare_strings(Test::GreaterEqual, false); }
Node* bi_string_gt() { return compare_strings(Test::Greater, false); }
Node* bi_string_lessp() { return compare_strings(Test::Less, true); }
Node* bi_string_not_greaterp() { return compare_strings(Test::LessEqual, true); }
Node* bi_string_equal() { return compare_strings(Test::Equal, true); }
Node* bi_string_not_equal() { return compare_strings(Test::NotEqual, true); }
Node* bi_string_not_lessp() { return compare_strings(Test::GreaterEqual, true); }
Node* bi_string_greaterp() { return compare_strings(Test::Greater, true); }

// ---------------------------------------------------------------------------
// Case conversion.

namespace {

enum class CaseOp { Upcase, Downcase, Capitalize };

// Converts the characters from start to end in place, a UTF-8 sequence as a
// whole (see kernel/case_table.h).  Capitalising starts in the word-start
// state whatever the start is: a letter at a word start with an upper-case
// partner is raised, one inside a word with a lower-case partner is lowered,
// and every character that is not a letter ends the word (so digits and
// hyphens start new words).
void convert_case(unsigned char* s, int64_t start, int64_t end, CaseOp op) {
  const auto& t = char_case::table;
  switch (op) {
    case CaseOp::Upcase:
      char_case::upcase_text(s, start, end);
      break;
    case CaseOp::Downcase:
      char_case::downcase_text(s, start, end);
      break;
    case CaseOp::Capitalize: {
      bool word_start = true;
      for (int64_t i = start; i < end;) {
        // ASCII eight bytes at a time, then a byte at a time up to a
        // byte beyond ASCII.
        for (;;) {
          int64_t stop = end;
          if (end - i >= 8) {
            uint64_t x;
            std::memcpy(&x, s + i, 8);
            if ((x & 0x8080808080808080u) == 0) stop = i + 8;
          }
          if (stop == end) break;
          for (; i < stop; ++i) {
            unsigned char c = word_start ? t.upper[s[i]] : t.lower[s[i]];
            s[i] = c;
            word_start = !char_case::letter(c);
          }
        }
        for (; i < end; ++i) {
          unsigned char c = s[i];
          if (c >= 0x80) break;
          c = word_start ? t.upper[c] : t.lower[c];
          s[i] = c;
          word_start = !char_case::letter(c);
        }
        if (i == end) break;
        char_case::Unit u = char_case::unit_beyond_ascii(s, i, end);
        if (u.flags & (word_start ? char_case::LOWER_PAIRED : char_case::UPPER_PAIRED))
          std::memcpy(s + i, u.partner, static_cast<size_t>(u.length));
        word_start = !char_case::unit_letter(u);
        i += u.length;
      }
      break;
    }
  }
}

// STRING-UPCASE and its kin: a new string of the full length, converted
// between the bounds.
Node* copy_with_case(CaseOp op) {
  Node* src = next_string_designator();
  StringBounds b = get_string_bounds(k_start, k_end, string_length(src));
  check_no_other_keywords();
  Protect guard{src};
  const int64_t n = string_length(src);
  Node* r = new_string(n);
  std::memcpy(string_chars(r), string_chars(src), static_cast<size_t>(n));
  string_chars(r)[n] = '\0';
  convert_case(mutable_bytes(r), b.start, b.end, op);
  return r;
}

// NSTRING-UPCASE and its kin: the argument itself, changed in place.
Node* convert_in_place(CaseOp op) {
  Node* s = next_string_argument();
  StringBounds b = get_string_bounds(k_start, k_end, string_length(s));
  check_no_other_keywords();
  note_string_write(s);
  convert_case(mutable_bytes(s), b.start, b.end, op);
  return s;
}

}  // namespace

Node* bi_string_upcase() { return copy_with_case(CaseOp::Upcase); }
Node* bi_string_downcase() { return copy_with_case(CaseOp::Downcase); }
Node* bi_string_capitalize() { return copy_with_case(CaseOp::Capitalize); }
Node* bi_nstring_upcase() { return convert_in_place(CaseOp::Upcase); }
Node* bi_nstring_downcase() { return convert_in_place(CaseOp::Downcase); }
Node* bi_nstring_capitalize() { return convert_in_place(CaseOp::Capitalize); }

// ---------------------------------------------------------------------------
// Trimming.

namespace {

// The characters of the bag are dropped from the left end, the right end or
// both; what is left is copied into a new string.
// The bag is a string designator, or a list or vector of characters.
void fill_bag(Node* bag, bool (&in_bag)[256]) {
  auto add = [&](Node* c) {
    if (!characterp(c)) bad_argument(c);
    in_bag[char_code(c) & 0xFF] = true;
  };
  if (stringp(bag) || symbolp(bag)) {
    Node* s = stringp(bag) ? bag : symbol_pname(bag);
    for (int64_t k = 0; k < string_length(s); ++k) in_bag[bytes(s)[k]] = true;
  } else if (consp(bag)) {
    ListWalk walk;
    for (Node* p = bag; consp(p); p = p->cdr) {
      walk.step(p);
      add(p->car);
    }
  } else if (arrayp(bag)) {
    for (int64_t k = 0; k < vector_size(bag); ++k) add(vector_ref(bag, k));
  } else {
    bad_argument(bag);
  }
}

Node* trim(bool left, bool right) {
  if (!more_arguments()) too_few_arguments();
  Node* bag = next_argument();
  Node* str = next_string_designator();
  last_argument();
  bool in_bag[256] = {};
  fill_bag(bag, in_bag);
  const unsigned char* s = bytes(str);
  int64_t from = 0;
  int64_t to = string_length(str);
  if (left)
    while (from < to && in_bag[s[from]]) ++from;
  if (right)
    while (to > from && in_bag[s[to - 1]]) --to;
  Protect guard{str};
  Node* r = new_string(to - from);
  std::memcpy(string_chars(r), string_chars(str) + from, static_cast<size_t>(to - from));
  string_chars(r)[to - from] = '\0';
  return r;
}

}  // namespace

Node* bi_string_trim() { return trim(true, true); }
Node* bi_string_left_trim() { return trim(true, false); }
Node* bi_string_right_trim() { return trim(false, true); }

// ---------------------------------------------------------------------------
// STRING and CHAR.

namespace {

Node* one_character_string(int code) {
  Node* r = new_string(1);
  string_chars(r)[0] = static_cast<char>(code);
  string_chars(r)[1] = '\0';
  return r;
}

}  // namespace

// A string itself, a symbol's print name itself, or a new one-character
// string for a character or for the low 8 bits of a fixnum.
Node* bi_string() {
  Node* x = next_argument();
  last_argument();
  if (stringp(x)) return x;
  if (symbolp(x)) return symbol_pname(x);
  if (characterp(x)) return one_character_string(char_code(x));
  if (fixnump(x)) return one_character_string(fixnum_value(x) & 0xFF);
  bad_argument(x);
}

Node* bi_char() {
  Node* s = next_string_argument();
  Node* index = next_fixnum_argument();
  last_argument();
  int64_t i = fixnum_value(index);
  if (i < 0 || i >= string_length(s)) signal_error(str_msg::index_out_of_range, index);
  return char_node(bytes(s)[i]);
}

}  // namespace vorle
