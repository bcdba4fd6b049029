// The printed forms of integers and flonums.
#include "printer/print.h"

#include "kernel/stacks.h"
#include "numbers/bignum_text.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace vorle {

namespace {

// The longest text a user float format may produce.
constexpr double MAX_INTEGER_TEXT = 1000000;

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

// The "%g" form (six significant digits, trailing zeros dropped, the
// exponent form below 1e-4 and from 1e6 up), made by the standard library's
// to_chars, which gives exactly that text without going through the
// formatted-output machinery; "inf", "-inf", "nan" and "-nan" as printf
// writes them.
std::string default_flonum_text(double x) {
  char buf[64];
  size_t n;
  if (std::isnan(x)) {
    n = 0;
    if (std::signbit(x)) buf[n++] = '-';
    buf[n++] = 'n';
    buf[n++] = 'a';
    buf[n++] = 'n';
  } else {
    n = static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 6).ptr - buf);
  }
  std::string text(buf, n);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

void print_integer(Node* stream, Node* n, int radix) {
  put_text(stream, integer_to_text(n, radix));
}

void print_flonum(Node* stream, double x) {
  Node* format = sv_float_format == NIL ? NIL : symbol_value(sv_float_format);
  std::string text;
  if (!stringp(format) || !user_flonum_text(std::string(string_chars(format)), x, text))
    text = default_flonum_text(x);
  put_text(stream, text);
}

}  // namespace vorle
