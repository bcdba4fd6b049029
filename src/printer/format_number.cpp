// FORMAT's printing directives: ~A and ~S with their padding, the integer
// directives (digit groups with the colon; English words and Roman
// numerals for ~R without parameters), the floating-point ones and ~$.
#include "printer/format_internal.h"

#include "kernel/stacks.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "printer/format_messages.h"

#include <cctype>

#include <cmath>
#include <algorithm>
#include <cstdio>

namespace vorle::fmt {

namespace {

// Turns the argument of a printing directive into text and writes it to the stream with padding.
// Numbers are built as a complete string first, because padding on the left depends on the final
// length. An argument of the wrong type for a numeric directive falls back to put_aesthetic with
// only its column width, so it is printed instead of signalling. Nodes stay under Protect guards,
// since output may allocate and run print functions.
constexpr const char* DIGIT_CHARS = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The printed text of an object.  Strings and fixnums are measured directly;
// anything else is printed once into a scratch string stream, so that a print
// function runs only once even when the text is padded.
std::string printed_text(Node* obj, bool escape) {
  if (stringp(obj) && !escape) return std::string(string_chars(obj), static_cast<size_t>(string_length(obj)));
  // The shortcut writes decimal, so it holds only while the print base is NIL; otherwise
  // print_object decides.
  if (fixnump(obj) && symbol_value(sv_print_base) == NIL) return std::to_string(fixnum_value(obj));
  Node* scratch = NIL;
  // Guarded while still NIL, so that the stream assigned next is already protected during
  // printing.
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

// Takes a FIXNUM or BIGNUM only. Bignum digits are base 65536, most significant first from index
// 1, with the sign in digits[0]: digits 1, 2 give 1 * 65536 + 2 = 65538.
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

// Puts the comma character between groups of `interval` digits, counted
// from the right; a sign in front stays outside the groups.  An interval
// below 1 counts as 1.
void group_digits(std::string& text, int comma, int interval) {
  if (interval < 1) interval = 1;
  size_t first = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  std::string digits = text.substr(first);
  std::string out = text.substr(0, first);
  size_t n = digits.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % static_cast<size_t>(interval) == 0) out.push_back(static_cast<char>(comma));
    out.push_back(digits[i]);
  }
  text = std::move(out);
}

// The decimal digits of an integer, with a minus sign when it is negative.
std::string decimal_text(Node* n) {
  if (fixnump(n)) return std::to_string(fixnum_value(n));
  Node* scratch = NIL;
  Protect guard{n, scratch};
  scratch = new_unnamed_stream();
  print_integer(scratch, n, 10);
  std::string text;
  for (Node* p = scratch->car; consp(p); p = p->cdr) text.push_back(static_cast<char>(char_code(p->car)));
  return text;
}

// The names of the powers of a thousand, as far as English numbers go here.
constexpr const char* SCALES[] = {"",           "thousand",     "million",          "billion",
                                  "trillion",   "quadrillion",  "quintillion",      "sextillion",
                                  "septillion", "octillion",    "nonillion",        "decillion",
                                  "undecillion", "duodecillion", "tredecillion",     "quattuordecillion",
                                  "quindecillion", "sexdecillion", "septendecillion", "octodecillion",
                                  "novemdecillion", "vigintillion"};
constexpr size_t SCALE_COUNT = sizeof SCALES / sizeof SCALES[0];

constexpr const char* ONES[] = {"",        "one",     "two",       "three",    "four",
                                "five",    "six",     "seven",     "eight",    "nine",
                                "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
constexpr const char* TENS[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};

// The words of 1..999.
void append_hundreds(std::string& out, int g) {
  int h = g / 100;
  int r = g % 100;
  if (h > 0) {
    out += ONES[h];
    out += " hundred";
    if (r > 0) out += ' ';
  }
  if (r >= 20) {
    out += TENS[r / 10];
    if (r % 10 != 0) {
      out += '-';
      out += ONES[r % 10];
    }
  } else if (r > 0) {
    out += ONES[r];
  }
}

// The English words of a decimal text (sign and digits): "negative" for a
// minus sign, groups of three digits with the names of their powers.
// Answers false when the number has more groups than there are names.
bool english_cardinal(const std::string& text, std::string& out) {
  bool negative = !text.empty() && text[0] == '-';
  std::string digits = text.substr(negative ? 1 : 0);
  size_t start = digits.find_first_not_of('0');
  if (start == std::string::npos) {
    out = "zero";
    return true;
  }
  digits = digits.substr(start);
  size_t groups = (digits.size() + 2) / 3;
  if (groups > SCALE_COUNT) return false;
  digits.insert(0, groups * 3 - digits.size(), '0');
  out = negative ? "negative" : "";
  for (size_t i = 0; i < groups; ++i) {
    int g = (digits[3 * i] - '0') * 100 + (digits[3 * i + 1] - '0') * 10 + (digits[3 * i + 2] - '0');
    if (g == 0) continue;
    if (!out.empty()) out += ' ';
    append_hundreds(out, g);
    const char* scale = SCALES[groups - 1 - i];
    if (*scale) {
      out += ' ';
      out += scale;
    }
  }
  return true;
}

// Turns the last word of a cardinal into its ordinal.
void make_ordinal(std::string& words) {
  size_t cut = words.find_last_of(" -");
  size_t start = cut == std::string::npos ? 0 : cut + 1;
  std::string last = words.substr(start);
  static constexpr struct {
    const char* cardinal;
    const char* ordinal;
  } irregular[] = {{"one", "first"}, {"two", "second"}, {"three", "third"}, {"five", "fifth"},
                   {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
  for (const auto& e : irregular) {
    if (last == e.cardinal) {
      words.replace(start, std::string::npos, e.ordinal);
      return;
    }
  }
  if (!last.empty() && last.back() == 'y') {
    words.pop_back();
    words += "ieth";
  } else {
    words += "th";
  }
}

// Roman numerals: the subtractive forms (IV, XC) or, old style, only
// additive ones (IIII, LXXXX).
std::string roman(int n, bool old_style) {
  static constexpr struct {
    int value;
    const char* text;
  } modern[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
                {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}},
    additive[] = {{1000, "M"}, {500, "D"}, {100, "C"}, {50, "L"}, {10, "X"}, {5, "V"}, {1, "I"}};
  std::string out;
  auto emit = [&](const auto& table) {
    for (const auto& e : table) {
      while (n >= e.value) {
        out += e.text;
        n -= e.value;
      }
    }
  };
  if (old_style)
    emit(additive);
  else
    emit(modern);
  return out;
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
  // A written 0 would keep the padding loop below from ever ending.
  if (colinc < 1) colinc = 1;
  // Lifts mincol so that minpad alone, with mincol 0, still reaches the padding code instead of
  // the direct print.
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
  // Padding grows in whole colinc steps and may overshoot mincol: ~10,4A on a three-character text
  // goes 3, 7, 11 and pads with 8.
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
  if (d.colon) group_digits(text, param(d, first + 2, ','), param(d, first + 3, 3));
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
  // Fixed notation would write out more than a hundred digits before the point.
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
  // The first call only measures. The buffer gets one byte more for the terminating NUL, which the
  // later resize drops.
  int needed = digits != ABSENT ? std::snprintf(nullptr, 0, format, digits, x) : std::snprintf(nullptr, 0, format, x);
  if (needed < 0) needed = 0;
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  if (digits != ABSENT)
    std::snprintf(text.data(), text.size(), format, digits, x);
  else
    std::snprintf(text.data(), text.size(), format, x);
  text.resize(static_cast<size_t>(needed));
  // Keeps a whole number recognizable as a float: 3.0 under ~G prints as 3 and becomes 3.0.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  put_right_aligned(stream, text, width, padchar);
}

}  // namespace vorle::fmt

namespace vorle::fmt {

void put_words(Node* stream, Node* arg, const Directive& d) {
  Protect guard{stream, arg};
  if (!fixnump(arg) && type_of(arg) != BIGNUM) {
    print_object(stream, arg, false);
    return;
  }
  if (d.at) {
    int limit = d.colon ? 5000 : 4000;
    if (!fixnump(arg) || fixnum_value(arg) < 1 || fixnum_value(arg) >= limit)
      signal_error(msg::format_roman_range, arg);
    put_text(stream, roman(fixnum_value(arg), d.colon));
    return;
  }
  std::string words;
  if (!english_cardinal(decimal_text(arg), words)) signal_error(msg::format_english_range, arg);
  if (d.colon) make_ordinal(words);
  put_text(stream, words);
}

void put_money(Node* stream, Node* arg, const Directive& d) {
  Protect guard{stream, arg};
  int digits = param(d, 0, 2);
  int before = param(d, 1, 1);
  int width = param(d, 2, 0);
  int padchar = param(d, 3, ' ');
  double x;
  if (!real_to_double(arg, x)) {
    // Not a number: written as ~wD writes one, without escapes and aligned
    // to the right of the width.
    put_right_aligned(stream, printed_text(arg, false), width, ' ');
    return;
  }
  // At most 309 integer digits, the point and 256 fraction digits.
  char buffer[640];
  int length = std::snprintf(buffer, sizeof buffer, "%.*f", digits & 0x1FF, std::fabs(x));
  std::string text(buffer, length < 0 ? 0 : std::min<size_t>(static_cast<size_t>(length), sizeof buffer - 1));
  size_t point = text.find('.');
  if (point == std::string::npos) {
    point = text.size();
    if (std::isdigit(static_cast<unsigned char>(text.empty() ? 'x' : text[0]))) text += '.';
  }
  // The integer part is widened with zeros to `before` digits, and a lone
  // zero is dropped when no digit is asked for.
  if (point == 1 && text[0] == '0' && before == 0) {
    text.erase(0, 1);
    point = 0;
  }
  if (static_cast<int>(point) < before) text.insert(0, static_cast<size_t>(before) - point, '0');
  std::string sign = x < 0 ? "-" : d.at ? "+" : "";
  int pad = width - static_cast<int>(sign.size() + text.size());
  if (d.colon) put_text(stream, sign);
  if (pad > 0) put_padding(stream, pad, padchar);
  if (!d.colon) put_text(stream, sign);
  put_text(stream, text);
}

}  // namespace vorle::fmt
