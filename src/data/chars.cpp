// The character built-ins: conversions between characters and integers, the
// classification predicates, digits, case, and the twelve comparisons.
// Codes are unsigned bytes everywhere: characters order by code 0..255.
#include "kernel/case_table.h"
#include "data/string_messages.h"
#include "kernel/args.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/functable.h"
#include "kernel/messages.h"

namespace vorle {

namespace {

namespace cs = char_case;

inline Node* boolean(bool b) { return b ? s_t : NIL; }

// The one CHARACTER argument of a predicate or conversion.
int only_character_code() {
  Node* c = next_argument_of_type(CHARACTER);
  last_argument();
  return char_code(c);
}

inline bool decimal_digit(int c) { return c >= '0' && c <= '9'; }

// Takes the optional radix (default 10): a FIXNUM from 1 to 36.
int32_t optional_radix() {
  int32_t radix = 10;
  if (more_arguments()) radix = fixnum_value(next_fixnum_argument());
  last_argument();
  if (radix < 1 || radix > 36) signal_error(str_msg::radix_out_of_range);
  return radix;
}

}  // namespace

Node* bi_char_int() { return make_fixnum(only_character_code()); }

Node* bi_int_char() {
  Node* n = next_fixnum_argument();
  last_argument();
  int32_t code = fixnum_value(n);
  if (code < 0 || code > 255) signal_error(msg::character_code_out_of_range, n);
  return char_node(code);
}

// The code with its top bit cleared.
Node* bi_char_code() { return make_fixnum(only_character_code() & 0x7F); }

// Only the codes 0..127 give a character.
Node* bi_code_char() {
  int32_t code = fixnum_value(next_fixnum_argument());
  last_argument();
  return code >= 0 && code <= 127 ? char_node(code) : NIL;
}

Node* bi_upper_case_p() { return boolean(cs::upper_paired(only_character_code())); }
Node* bi_lower_case_p() { return boolean(cs::lower(only_character_code())); }
Node* bi_both_case_p() { return boolean(cs::has_partner(only_character_code())); }
Node* bi_alpha_char_p() { return boolean(cs::letter(only_character_code())); }

Node* bi_alphanumericp() {
  int c = only_character_code();
  return boolean(cs::letter(c) || decimal_digit(c));
}

Node* bi_char_upcase() { return char_node(cs::to_upper(only_character_code())); }
Node* bi_char_downcase() { return char_node(cs::to_lower(only_character_code())); }

// The weight of a digit in the radix: 0-9 for the decimal digits, 10 up for
// the letters (A and a give 10).
Node* bi_digit_char_p() {
  int c = char_code(next_argument_of_type(CHARACTER));
  int32_t radix = optional_radix();
  int weight;
  if (decimal_digit(c)) weight = c - '0';
  else if (cs::upper_paired(c)) weight = c - 55;
  else if (cs::lower_paired(c)) weight = c - 87;
  else return NIL;
  return weight < radix ? make_fixnum(weight) : NIL;
}

// The digit of a weight in the radix, upper-case letters from 10 up.
Node* bi_digit_char() {
  int32_t weight = fixnum_value(next_fixnum_argument());
  int32_t radix = optional_radix();
  if (weight < 0 || weight >= radix) return NIL;
  return char_node(weight < 10 ? '0' + weight : 'A' + weight - 10);
}

// ---------------------------------------------------------------------------
// Comparison.

namespace {

enum class Test { Less, Greater, LessEqual, GreaterEqual, Equal, NotEqual };

inline bool passes(Test test, int a, int b) {
  switch (test) {
    case Test::Less:
      return a < b;
    case Test::Greater:
      return a > b;
    case Test::LessEqual:
      return a <= b;
    case Test::GreaterEqual:
      return a >= b;
    case Test::Equal:
      return a == b;
    case Test::NotEqual:
      return a != b;
  }
  return false;
}

// Each argument after the first is compared with the one before it; the
// first pair that fails ends the comparison with NIL, before the arguments
// after it are looked at (or type-checked).
Node* compare_chars(Test test, bool fold) {
  int prev = char_code(next_argument_of_type(CHARACTER));
  if (fold) prev = cs::to_lower(prev);
  while (more_arguments()) {
    int c = char_code(next_argument_of_type(CHARACTER));
    if (fold) c = cs::to_lower(c);
    if (!passes(test, prev, c)) return NIL;
    prev = c;
  }
  return s_t;
}

}  // namespace

Node* bi_char_lt() { return compare_chars(Test::Less, false); }
Node* bi_char_le() { return compare_chars(Test::LessEqual, false); }
Node* bi_char_eq() { return compare_chars(Test::Equal, false); }
Node* bi_char_ne() { return compare_chars(Test::NotEqual, false); }
Node* bi_char_ge() { return compare_chars(Test::GreaterEqual, false); }
Node* bi_char_gt() { return compare_chars(Test::Greater, false); }
Node* bi_char_lessp() { return compare_chars(Test::Less, true); }
Node* bi_char_not_greaterp() { return compare_chars(Test::LessEqual, true); }
Node* bi_char_equal() { return compare_chars(Test::Equal, true); }
Node* bi_char_not_equal() { return compare_chars(Test::NotEqual, true); }
Node* bi_char_not_lessp() { return compare_chars(Test::GreaterEqual, true); }
Node* bi_char_greaterp() { return compare_chars(Test::Greater, true); }

}  // namespace vorle
