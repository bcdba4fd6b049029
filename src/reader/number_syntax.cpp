// Number syntax: the number test of tokens, their conversion, and the radix
// number reader.
#include "reader/number.h"

#include "kernel/stacks.h"
#include "numbers/bignum_text.h"
#include "numbers/number.h"
#include "reader/messages.h"
#include "reader/reader.h"
#include "reader/readtable.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace vorle {

namespace {

inline bool decimal_digit(char c) { return c >= '0' && c <= '9'; }

// Counts the digits of the radix from text[p] on and moves p past them.
int count_digits(const char* text, int& p, int radix) {
  int n = 0;
  while (text[p] && digit_weight(static_cast<unsigned char>(text[p]), radix) >= 0) {
    ++p;
    ++n;
  }
  return n;
}

// D, F, S and L (either case): exponent markers besides E.
inline bool other_exponent_marker(char c) {
  switch (c) {
    case 'd': case 'D': case 'f': case 'F': case 's': case 'S': case 'l': case 'L':
      return true;
    default:
      return false;
  }
}

enum class NumberKind { NONE, INTEGER, RATIO, FLONUM };

// Classifies a token; radix is set to the radix its digits are in.
NumberKind classify(const char* text, int& radix) {
  int start = (text[0] == '+' || text[0] == '-') ? 1 : 0;
  int p = start;
  int n = count_digits(text, p, radix);
  if (text[p] == '/') {
    if (n == 0) return NumberKind::NONE;
    ++p;
    int m = count_digits(text, p, radix);
    if (m == 0 || text[p] != '\0') return NumberKind::NONE;
    return NumberKind::RATIO;
  }
  if (text[p] == '\0') return n != 0 ? NumberKind::INTEGER : NumberKind::NONE;
  // Characters remain: the token can only be a decimal number now, an
  // integer with a trailing period or a flonum.
  radix = 10;
  p = start;
  n = count_digits(text, p, 10);
  int m = 0;
  if (text[p] == '.') {
    ++p;
    m = count_digits(text, p, 10);
  }
  if ((n != 0 || m != 0) && (text[p] == 'e' || text[p] == 'E')) {
    ++p;
    if (text[p] == '+' || text[p] == '-') ++p;
    m += count_digits(text, p, 10);
  } else if ((n != 0 || m != 0) && other_exponent_marker(text[p])) {
    // The markers of the other float formats all read as flonums; unlike E
    // they need exponent digits, so 1.5d and 1d stay symbols.
    ++p;
    if (text[p] == '+' || text[p] == '-') ++p;
    int k = count_digits(text, p, 10);
    if (k == 0 || text[p] != '\0') return NumberKind::NONE;
    return NumberKind::FLONUM;
  }
  if ((n == 0 && m == 0) || text[p] != '\0') return NumberKind::NONE;
  return m != 0 ? NumberKind::FLONUM : NumberKind::INTEGER;
}

bool zero_digits(const char* text, int64_t length) {
  for (int64_t i = 0; i < length; ++i)
    if (text[i] != '0' && text[i] != '+' && text[i] != '-') return false;
  return true;
}

}  // namespace

int reading_radix() {
  Node* v = sv_read_base == NIL ? NIL : symbol_value(sv_read_base);
  if (fixnump(v) && fixnum_value(v) >= 2 && fixnum_value(v) <= 36) return fixnum_value(v);
  return 10;
}

int digit_weight(int c, int radix) {
  int w;
  if (c >= '0' && c <= '9')
    w = c - '0';
  else if (c >= 'a' && c <= 'z')
    w = c - 87;
  else if (c >= 'A' && c <= 'Z')
    w = c - 55;
  else
    return -1;
  return w < radix ? w : -1;
}

bool number_token_test(const char* text, bool convert, Node** number) {
  int radix = reading_radix();
  NumberKind kind = classify(text, radix);
  if (kind == NumberKind::NONE) return false;
  if (!convert || number == nullptr) return true;

  // The text is copied: a conversion allocates, and the token buffer may be
  // reused by a print from *GC-HOOK*.
  std::string t(text[0] == '+' ? text + 1 : text);
  if (!t.empty() && t.back() == '.') t.pop_back();
  switch (kind) {
    case NumberKind::RATIO: {
      size_t slash = t.find('/');
      const char* den_text = t.c_str() + slash + 1;
      int64_t den_length = static_cast<int64_t>(t.size() - slash - 1);
      if (zero_digits(den_text, den_length)) {
        Node* shown = make_string(text);
        signal_error(msg::invalid_rational_number, shown);
      }
      Node* num = integer_from_digits(t.c_str(), static_cast<int64_t>(slash), radix);
      Protect guard{num};
      Node* den = integer_from_digits(den_text, den_length, radix);
      Protect guard2{den};
      *number = make_ratio(num, den);
      break;
    }
    case NumberKind::FLONUM:
      // The text-to-double conversion knows only E as a marker.
      for (char& c : t)
        if (other_exponent_marker(c)) c = 'e';
      *number = make_flonum(std::strtod(t.c_str(), nullptr));
      break;
    default:
      // An exponent marker without exponent digits may follow the digits
      // (1e, 12E+); the conversion takes the leading digits.
      *number = integer_from_text(t.c_str(), radix);
      break;
  }
  return true;
}

Node* integer_from_text(const char* text, int radix) {
  size_t length = std::strlen(text);
  if (radix == 10 && length <= 9) return make_fixnum(std::strtol(text, nullptr, 10));
  return integer_from_digits(text, static_cast<int64_t>(length), radix);
}

Node* read_radix_number(Node* stream, int radix) {
  Protect guard{stream};
  Node* numerator = NIL;
  Protect guard2{numerator};
  bool have_numerator = false;
  // The digits are gathered here rather than in the shared token buffer:
  // reading the console may run Lisp code that reads too.
  char digits[TOKEN_MAX + 1];
  int length = 0;
  bool part_digits = false;
  bool sign_seen = false;
  int c;
  for (;;) {
    if (length >= TOKEN_MAX) {
      c = END_OF_INPUT;
      break;
    }
    c = stream_get_char(stream);
    if (c == END_OF_INPUT) break;
    if (!part_digits && !sign_seen && (c == '+' || c == '-')) {
      sign_seen = true;
      if (c == '-') digits[length++] = '-';
      continue;
    }
    if (c == '/' && !have_numerator) {
      digits[length] = '\0';
      if (!part_digits) signal_error(msg::unrecognized_number);
      numerator = integer_from_digits(digits, length, radix);
      have_numerator = true;
      length = 0;
      part_digits = false;
      sign_seen = false;
      continue;
    }
    if (digit_weight(c, radix) >= 0) {
      digits[length++] = static_cast<char>(c);
      part_digits = true;
      continue;
    }
    break;
  }
  if (c != END_OF_INPUT) {
    bool consume = char_class(c) == CC_WHITE_SPACE && symbol_value(sv_preserve_whitespace) == NIL;
    if (!consume) stream_unget_char(stream, c);
  }
  digits[length] = '\0';
  if (length >= TOKEN_MAX) signal_error(msg::number_too_long);
  if (!part_digits) signal_error(msg::unrecognized_number);
  if (!have_numerator) return integer_from_text(digits, radix);
  Node* den = integer_from_digits(digits, length, radix);
  Protect guard3{den};
  if (fixnump(den) && fixnum_value(den) == 0) signal_error(msg::invalid_ratio);
  return make_ratio(numerator, den);
}

}  // namespace vorle
