// FORMAT's printing directives: ~A and ~S with their padding, the integer
// directives and the floating-point ones.
#include "printer/format_internal.h"

#include "kernel/stacks.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"

#include <cmath>
#include <cstdio>

namespace vorle::fmt {

namespace {

constexpr const char* DIGIT_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The printed text of an object.  Strings and fixnums are measured directly;
// anything else is printed once into a scratch string stream, so that a print
// function runs only once even when the text is padded.
std::string printed_text(Node* obj, bool escape) {
  if (stringp(obj) && !escape) return std::string(string_chars(obj), static_cast<size_t>(string_length(obj)));
  if (fixnump(obj) && symbol_value(sv_print_base) == NIL) return std::to_string(fixnum_value(obj));
  Node* scratch = NIL;
  Protect guard{obj, scratch};
  scratch = new_unnamed_stream();
  print_object(scratch, obj, escape);
  std::string text;
  for (Node* p = scratch->car; consp(p); p = p->cdr) text.push_back(static_cast<char>(char_code(p->car)));
  return text;
}

void put_padding(Node* stream, int count, int padchar) {
  for (int i = 0; i < count; ++i) stream_put_char(stream, padchar & 0xFF);
}

// Left padding up to mincol, then the text.
void put_right_aligned(Node* stream, const std::string& text, int mincol, int padchar) {
  Protect guard{stream};
  if (static_cast<int64_t>(text.size()) < mincol) put_padding(stream, mincol - static_cast<int>(text.size()), padchar);
  put_text(stream, text);
}

// The value of a real number as a double; false for anything else.
bool real_to_double(Node* x, double& out);

double integer_to_double(Node* x) {
  if (fixnump(x)) return fixnum_value(x);
  double v = 0;
  for (int64_t i = 1; i <= x->count; ++i) v = v * 65536.0 + x->digits[i];
  return x->digits[0] != 0 ? -v : v;
}

bool real_to_double(Node* x, double& out) {
  switch (type_of(x)) {
    case FIXNUM:
    case BIGNUM:
      out = integer_to_double(x);
      return true;
    case FLONUM:
      out = flonum_value(x);
      return true;
    case RATIO:
      out = integer_to_double(car(x)) / integer_to_double(cdr(x));
      return true;
    default:
      return false;
  }
}

}  // namespace

void put_text(Node* stream, const std::string& text) {
  Protect guard{stream};
  for (char c : text) stream_put_char(stream, static_cast<unsigned char>(c));
}

void put_aesthetic(Node* stream, Node* arg, const Directive& d, bool escape, int first, bool mincol_only) {
  Protect guard{stream, arg};
  int mincol = param(d, first, 0);
  int colinc = mincol_only ? 1 : param(d, first + 1, 1);
  int minpad = mincol_only ? 0 : param(d, first + 2, 0);
  int padchar = mincol_only ? ' ' : param(d, first + 3, ' ');
  bool at = !mincol_only && d.at;
  bool nil_as_parens = !mincol_only && d.colon && arg == NIL;
  if (colinc < 1) colinc = 1;
  if (mincol < minpad) mincol = minpad;
  if (mincol < 1) {
    if (nil_as_parens)
      stream_put_string(stream, "()");
    else
      print_object(stream, arg, escape);
    return;
  }
  std::string text = nil_as_parens ? std::string("()") : printed_text(arg, escape);
  int pad = minpad;
  int64_t length = static_cast<int64_t>(text.size()) + minpad;
  while (length < mincol) {
    length += colinc;
    pad += colinc;
  }
  if (at) put_padding(stream, pad, padchar);
  put_text(stream, text);
  if (!at) put_padding(stream, pad, padchar);
}

void put_integer(Node* stream, Node* arg, const Directive& d, int radix, bool printf_style, int first) {
  Protect guard{stream, arg};
  int mincol = param(d, first, 0);
  int padchar = param(d, first + 1, ' ');
  std::string text;
  if (fixnump(arg)) {
    int64_t v = fixnum_value(arg);
    char buf[80];
    if (printf_style || v == 0) {
      uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      const char* sign = v < 0 ? "-" : d.at ? "+" : "";
      const char* conversion = radix == 8 ? "%s%llo" : radix == 16 ? "%s%llx" : "%s%llu";
      std::snprintf(buf, sizeof buf, conversion, sign, static_cast<unsigned long long>(m));
      text = buf;
    } else {
      uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      std::string reversed;
      while (m != 0) {
        reversed.push_back(DIGIT_CHARS[m % static_cast<uint64_t>(radix)]);
        m /= static_cast<uint64_t>(radix);
      }
      if (v < 0) reversed.push_back('-');
      else if (d.at) reversed.push_back('+');
      text.assign(reversed.rbegin(), reversed.rend());
    }
  } else if (type_of(arg) == BIGNUM) {
    Node* scratch = NIL;
    Protect guard2{scratch};
    scratch = new_unnamed_stream();
    print_integer(scratch, arg, radix);
    for (Node* p = scratch->car; consp(p); p = p->cdr) text.push_back(static_cast<char>(char_code(p->car)));
    if (d.at && (text.empty() || text[0] != '-')) text.insert(text.begin(), '+');
  } else {
    Directive plain = d;
    plain.param[0] = mincol;
    plain.count = 1;
    put_aesthetic(stream, arg, plain, false, 0, true);
    return;
  }
  if (mincol < 1) {
    put_text(stream, text);
    return;
  }
  put_right_aligned(stream, text, mincol, padchar);
}

void put_float(Node* stream, Node* arg, const Directive& d) {
  Protect guard{stream, arg};
  int width = param(d, 0, 0);
  int digits = param(d, 1, ABSENT);
  int padchar = param(d, 2, ' ');
  double x;
  if (!real_to_double(arg, x)) {
    Directive plain = d;
    plain.param[0] = width;
    plain.count = 1;
    put_aesthetic(stream, arg, plain, false, 0, true);
    return;
  }
  char letter = d.ch == 'E' ? 'e' : d.ch == 'F' ? 'f' : 'g';
  if (letter == 'f' && std::fabs(x) > 1e100) letter = 'e';
  char format[16];
  int n = 0;
  format[n++] = '%';
  if (d.at) format[n++] = '+';
  if (digits != ABSENT) {
    format[n++] = '.';
    format[n++] = '*';
  }
  format[n++] = letter;
  format[n] = '\0';
  int needed = digits != ABSENT ? std::snprintf(nullptr, 0, format, digits, x) : std::snprintf(nullptr, 0, format, x);
  if (needed < 0) needed = 0;
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  if (digits != ABSENT)
    std::snprintf(text.data(), text.size(), format, digits, x);
  else
    std::snprintf(text.data(), text.size(), format, x);
  text.resize(static_cast<size_t>(needed));
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  put_right_aligned(stream, text, width, padchar);
}

}  // namespace vorle::fmt
