// The printed forms of integers and flonums.
#include "printer/print.h"

#include "eval/stacks.h"
#include "printer/print_messages.h"
#include "store/store.h"
#include "streams/stream.h"
#include "symbols/symbols.h"
#include "toplevel/errors.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace vorle {

namespace {

constexpr const char* DIGIT_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
// The longest digit string a bignum may turn into.
constexpr double MAX_INTEGER_TEXT = 1000000;

int valid_radix(int radix) { return radix >= 2 && radix <= 36 ? radix : 10; }

// The digits of a magnitude held in 16-bit digits, most significant first.
// The magnitude is divided in place by the largest power of the radix that
// fits in one digit, and each remainder gives that many characters, so the
// number of passes is a fraction of the number of characters.
std::string magnitude_text(std::vector<uint16_t>& mag, int radix) {
  int per_chunk = static_cast<int>(std::log(65536.0) / std::log(static_cast<double>(radix)));
  uint32_t divisor = 1;
  for (int i = 0; i < per_chunk; ++i) divisor *= static_cast<uint32_t>(radix);
  std::string reversed;
  size_t first = 0;  // index of the first non-zero digit
  while (first < mag.size() && mag[first] == 0) ++first;
  while (first < mag.size()) {
    uint32_t rem = 0;
    for (size_t i = first; i < mag.size(); ++i) {
      uint32_t cur = (rem << 16) | mag[i];
      mag[i] = static_cast<uint16_t>(cur / divisor);
      rem = cur % divisor;
    }
    while (first < mag.size() && mag[first] == 0) ++first;
    bool last = first == mag.size();
    for (int i = 0; i < per_chunk; ++i) {
      if (last && rem == 0) break;
      reversed.push_back(DIGIT_CHARS[rem % radix]);
      rem /= radix;
    }
  }
  return std::string(reversed.rbegin(), reversed.rend());
}

std::string bignum_text(const Node* big, int radix) {
  int64_t n = big->count;
  double size = std::floor(std::log(65536.0) * static_cast<double>(n) / std::log(static_cast<double>(radix))) + 3;
  if (size > MAX_INTEGER_TEXT) signal_error(msg::bignum_text_too_large);
  std::string text;
  try {
    std::vector<uint16_t> mag(big->digits + 1, big->digits + 1 + n);
    text = magnitude_text(mag, radix);
  } catch (std::bad_alloc&) {
    signal_error(msg::bignum_text_no_memory);
  }
  if (text.empty()) return "0";
  if (big->digits[0] != 0) text.insert(text.begin(), '-');
  return text;
}

std::string fixnum_text(int64_t v, int radix) {
  if (v == 0) return "0";
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string reversed;
  while (m != 0) {
    reversed.push_back(DIGIT_CHARS[m % static_cast<uint64_t>(radix)]);
    m /= static_cast<uint64_t>(radix);
  }
  if (v < 0) reversed.push_back('-');
  return std::string(reversed.rbegin(), reversed.rend());
}

// A user format is applied to a double only when it holds exactly one
// floating-point conversion (flags, width, precision and an "l" allowed)
// besides ordinary characters and "%%"; anything else could read arguments
// that are not there.
bool safe_float_format(const char* f) {
  int conversions = 0;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p == '-' || *p == '+' || *p == ' ' || *p == '#' || *p == '0') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p == 'l') ++p;
    switch (*p) {
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        ++conversions;
        break;
      default:
        return false;
    }
  }
  return conversions == 1;
}

std::string default_flonum_text(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  std::string text(buf);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// The text of a user format, or false when it cannot be used.
bool user_flonum_text(const std::string& format, double x, std::string& text) {
  if (!safe_float_format(format.c_str())) return false;
  int needed = std::snprintf(nullptr, 0, format.c_str(), x);
  if (needed < 0 || needed > MAX_INTEGER_TEXT) return false;
  text.assign(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), x);
  text.resize(static_cast<size_t>(needed));
  return true;
}

// Puts every byte of a text, NULs included.
void put_text(Node* stream, const std::string& text) {
  Protect guard{stream};
  for (char c : text) stream_put_char(stream, static_cast<unsigned char>(c));
}

}  // namespace

void print_integer(Node* stream, Node* n, int radix) {
  radix = valid_radix(radix);
  std::string text = type_of(n) == BIGNUM ? bignum_text(n, radix) : fixnum_text(fixnum_value(n), radix);
  put_text(stream, text);
}

void print_flonum(Node* stream, double x) {
  Node* format = sv_float_format == NIL ? NIL : symbol_value(sv_float_format);
  std::string text;
  if (!stringp(format) || !user_flonum_text(std::string(string_chars(format)), x, text))
    text = default_flonum_text(x);
  put_text(stream, text);
}

}  // namespace vorle
