// Integers to and from text.
#include "numbers/bignum_text.h"

#include "numbers/bignum.h"
#include "numbers/messages.h"
#include "kernel/errors.h"

#include <cmath>

namespace vorle {

namespace {

// Reads integers from digit strings and prints them in a chosen radix, using the native Int as the
// middle form. Reading finds the sign and the run of valid digits before from_text sees them,
// since from_text itself does not reject foreign characters. Printing estimates the length of a
// BIGNUM first, so an oversized one is refused before the costly conversion.
constexpr double MAX_TEXT = 1000000;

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
  int64_t end = i;
  while (end < length && weight(static_cast<unsigned char>(text[end]), radix) >= 0) ++end;
  big::Int x;
  // With no digits the length is 0 and the magnitude stays empty, so "-" alone reads as 0, its
  // sign cleared by fix_sign.
  x.mag = big::from_text(text + i, static_cast<size_t>(end - i), radix);
  x.neg = negative;
  x.fix_sign();
  return integer_node(x);
}

std::string integer_to_text(const Node* n, int radix) {
  if (radix < 2 || radix > 36) radix = 10;
  big::Int x = integer_value(n);
  if (x.zero()) return "0";
  if (type_of(n) == BIGNUM) {
    // Estimated from the digit count, not the value: two digits in radix 10 give floor(9.63) + 3 =
    // 12.
    double size = std::floor(std::log(65536.0) * static_cast<double>(n->count) / std::log(static_cast<double>(radix))) + 3;
    if (size > MAX_TEXT) signal_error(nummsg::bignum_text_too_large);
  }
  std::string digits = big::to_text(x.mag, radix);
  if (x.neg) digits.insert(digits.begin(), '-');
  return digits;
}

}  // namespace vorle
