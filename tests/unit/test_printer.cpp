// The printer: every node type in escaped and plain output, symbol escapes,
// package prefixes and case modes, the level and length limits, the number
// formats, and the printing built-ins.
#include "kernel/stackcheck.h"
#include "host/host.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "toplevel/init_env.h"
#include "objects/objects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace vorle {
// These built-ins take no C++ parameters, so a test passes the function itself to call_builtin,
// together with the Lisp arguments as a braced list.
Node* bi_prin1();
Node* bi_princ();
Node* bi_print();
Node* bi_terpri();
Node* bi_fresh_line();
Node* bi_flatsize();
Node* bi_flatc();
}  // namespace vorle

using namespace vorle;
using vorle::test::call_builtin;
using vorle::test::drain;
using vorle::test::signals;

namespace {

// The tests change variables such as the print base and leave them changed, so they count on
// EnvironmentTest for defaults at the start: Bignums expects decimal output first, although the
// test before it works on the same variable.
class Printer : public vorle::test::EnvironmentTest {};

// Prints into a new string stream and returns the text drained from it. With a new stream per
// call, text left over from a print that broke off cannot mix into the next result.
std::string printed(Node* obj, bool escape = true) {
  Node* stream = NIL;
  // Making the stream can start a collection, and obj is often a node the caller has just made and
  // holds nowhere else. stream starts as NIL so that the guard has a valid node to watch until the
  // assignment.
  Protect guard{obj, stream};
  stream = new_unnamed_stream();
  print_object(stream, obj, escape);
  return drain(stream);
}

std::string plain(Node* obj) { return printed(obj, false); }

// A list of the given elements; they wait on the argument stack (a root)
// while the conses are made.
Node* list_of(std::initializer_list<Node*> items) {
  // The old top of the stack marks where this list's own items begin, so whatever callers have
  // pushed below it is left alone.
  Node** base = arg_sp;
  for (Node* x : items) arg_push(x);
  Node* result = NIL;
  Protect guard{result};
  // Taking the items from the top down builds the list back to front and so keeps their order: {1,
  // 2, 3} conses 3, then 2, then 1. p moves while arg_sp stays put, so the items not yet consed
  // remain rooted.
  for (Node** p = arg_sp; p != base;) result = cons(*--p, result);
  // The items can be released now because the guarded result reaches them.
  arg_sp = base;
  return result;
}

Node* fix(int64_t v) { return make_fixnum(v); }

// A BIGNUM from its sign and its magnitude digits, most significant first.
Node* bignum(bool negative, std::initializer_list<uint16_t> digits) {
  // The digits are 16 bits wide, with the sign in digits[0] and the most significant digit in
  // digits[1]. {1, 0, 0, 0, 0} is therefore 65536^4, or 2^64. Nothing is normalised here, which
  // lets a test build leading zero digits.
  Node* b = new_bignum(static_cast<int64_t>(digits.size()));
  b->digits[0] = negative ? 1 : 0;
  int i = 1;
  for (uint16_t d : digits) b->digits[i++] = d;
  return b;
}

// Builds a RATIO or COMPLEX node directly: numerator or real part in car, denominator or imaginary
// part in cdr. No arithmetic runs, so a ratio is not reduced and prints with exactly the parts
// given.
Node* number_pair(int type, Node* a, Node* b) {
  Protect guard{a, b};
  Node* n = new_node(type);
  n->car = a;
  n->cdr = b;
  return n;
}

// Passing the length keeps a NUL inside the text from ending the string, which the "a\0b" case in
// Strings depends on.
Node* string_of(const std::string& s) { return make_string(s.data(), static_cast<int64_t>(s.size())); }

// A new package named name, on the package list, using nothing.
Node* make_test_package(const char* name) {
  Node* p = new_package();
  Protect guard{p};
  Node* names = string_of(name);
  names = cons(names, NIL);
  p->slots[PKG_NAMES] = names;
  package_list = cons(p, package_list);
  return p;
}

// Bases 2 and 36 are the ends of the range that takes effect; 1, 40, T and NIL give decimal.
// INT32_MIN is there for its magnitude, 2147483648, which is one more than a signed 32-bit integer
// holds.
TEST_F(Printer, IntegersInEveryBase) {
  struct Case {
    int64_t value;
    // A function instead of a node: the base is made just before it is stored in the variable, so
    // the table holds no nodes that would need a guard.
    Node* (*base)();
    const char* expected;
  };
  auto none = []() { return NIL; };
  auto b2 = []() { return fix(2); };
  auto b16 = []() { return fix(16); };
  auto b36 = []() { return fix(36); };
  auto b1 = []() { return fix(1); };
  auto b40 = []() { return fix(40); };
  auto bt = []() { return s_t; };
  const Case cases[] = {
      {255, none, "255"},   {-42, none, "-42"},         {0, none, "0"},
      {255, b16, "FF"},     {-255, b16, "-FF"},         {0, b16, "0"},
      {255, b2, "11111111"}, {35, b36, "Z"},            {255, b1, "255"},
      {255, b40, "255"},    {255, bt, "255"},           {INT32_MIN, b16, "-80000000"},
      {INT32_MAX, none, "2147483647"}, {INT32_MIN, none, "-2147483648"},
  };
  for (const Case& c : cases) {
    set_symbol_value(sv_print_base, c.base());
    EXPECT_EQ(printed(fix(c.value)), c.expected) << c.value;
    EXPECT_EQ(plain(fix(c.value)), c.expected) << c.value;
  }
}

// Powers of two make the long results easy to check: 2^64 is a 1 followed by 16 zeros in
// hexadecimal and by 64 zeros in binary.
TEST_F(Printer, Bignums) {
  Node* two64 = bignum(false, {1, 0, 0, 0, 0});
  Protect guard{two64};
  EXPECT_EQ(printed(two64), "18446744073709551616");
  set_symbol_value(sv_print_base, fix(16));
  EXPECT_EQ(printed(two64), "10000000000000000");
  set_symbol_value(sv_print_base, fix(2));
  EXPECT_EQ(printed(two64), "1" + std::string(64, '0'));
  set_symbol_value(sv_print_base, fix(3));
  EXPECT_EQ(printed(two64), "11112220022122120101211020120210210211221");
  set_symbol_value(sv_print_base, fix(36));
  // The value is -(256 * 65536^2), or -2^40; the sign is kept apart from the digits and written
  // first.
  EXPECT_EQ(printed(bignum(true, {256, 0, 0})), "-E13WU1OG");
  set_symbol_value(sv_print_base, fix(7));
  EXPECT_EQ(printed(bignum(false, {669, 17078, 20086, 28994, 17611})), "121304151524523532150500663");
  set_symbol_value(sv_print_base, fix(8));
  // In octal 2^64 is a 2 followed by 21 zeros, and the low digit 12345 is 30071. The sum shows
  // that the zeros between the two parts are kept.
  EXPECT_EQ(printed(bignum(false, {1, 0, 0, 0, 12345})), "2000000000000000030071");
  // Any other base value means decimal; a leading zero digit and zero itself.
  set_symbol_value(sv_print_base, fix(99));
  EXPECT_EQ(printed(bignum(false, {0, 1, 0})), "65536");
  EXPECT_EQ(printed(bignum(false, {0, 0})), "0");
  EXPECT_EQ(printed(bignum(true, {0, 0, 7})), "-7");
}

TEST_F(Printer, RatiosAndComplexNumbers) {
  EXPECT_EQ(printed(number_pair(RATIO, fix(-1), fix(2))), "-1/2");
  EXPECT_EQ(printed(number_pair(COMPLEX, fix(1), fix(-2))), "#C(1 -2)");
  // re is guarded because making the second flonum, 2.0, may collect before number_pair gets to
  // protect its arguments.
  Node* re = make_flonum(1.5);
  Protect guard{re};
  EXPECT_EQ(printed(number_pair(COMPLEX, re, make_flonum(2.0))), "#C(1.5 2.0)");
  set_symbol_value(sv_print_base, fix(16));
  // The base applies to both parts: 255 is FF and 16 is 10. The next case does the same with a
  // bignum as the denominator.
  EXPECT_EQ(printed(number_pair(RATIO, fix(255), fix(16))), "FF/10");
  Node* big = bignum(false, {1, 0, 0, 0, 0});
  EXPECT_EQ(plain(number_pair(RATIO, fix(1), big)), "1/10000000000000000");
}

// The results are those of %g with six significant digits, plus ".0" where the text would
// otherwise read as an integer: 100000 becomes 100000.0. 1e6 already has an exponent and gets
// nothing added. Negative zero keeps its sign.
TEST_F(Printer, FlonumsInTheDefaultFormat) {
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"},     {1.0e-10, "1e-10"},         {2.5, "2.5"},       {1e20, "1e+20"},
      {0.1, "0.1"},     {1234567.0, "1.23457e+06"}, {-0.0, "-0.0"},     {100000.0, "100000.0"},
      {-7.0, "-7.0"},   {1e6, "1e+06"},
  };
  for (auto [x, expected] : cases) {
    EXPECT_EQ(printed(make_flonum(x)), expected) << x;
    EXPECT_EQ(plain(make_flonum(x)), expected) << x;
  }
}

// A usable format has exactly one conversion that takes a double; flags, width, precision, an l, a
// literal %% and other text may surround it. The rejected ones want another type (%s, %d, %n,
// %Lf), an extra argument (%*f), two values or none at all.
TEST_F(Printer, FlonumsInAUserFormat) {
  const std::pair<const char*, const char*> cases[] = {
      {"%.3f", "3.142"},          {"%10.2e", "  3.14e+00"}, {"x=%g%%", "x=3.14159%"},
      {"%+.1lf", "+3.1"},
      // Unusable formats fall back to the default one.
      {"%s", "3.14159"},          {"%d", "3.14159"},        {"%f %f", "3.14159"},
      {"no conversion", "3.14159"}, {"%*f", "3.14159"},     {"%n", "3.14159"},
      {"%Lf", "3.14159"},
  };
  for (auto [format, expected] : cases) {
    set_symbol_value(sv_float_format, make_string(format));
    EXPECT_EQ(printed(make_flonum(3.14159)), expected) << format;
  }
  // A long result is not cut.
  set_symbol_value(sv_float_format, make_string("%300.1f"));
  // The width of 300 is made up of 297 blanks and the three characters of 1.0.
  EXPECT_EQ(printed(make_flonum(1.0)), std::string(297, ' ') + "1.0");
  // A non-string value means the default format.
  set_symbol_value(sv_float_format, s_t);
  EXPECT_EQ(printed(make_flonum(3.0)), "3.0");
}

// Escaped output puts a backslash before the quote and the backslash, uses letters for tab, form
// feed and return, and three octal digits for other control bytes, 127 and 255. A newline and the
// bytes 128 to 254 go out unchanged, which leaves UTF-8 text readable.
TEST_F(Printer, Strings) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "\"abc\""},
      {"a\nb", "\"a\nb\""},
      {"\t\"\x01", "\"\\t\\\"\\001\""},
      {"\\", "\"\\\\\""},
      {"\f\r", "\"\\f\\r\""},
      {std::string("a\0b", 3), "\"a\\000b\""},
      {"\x7f\xff", "\"\\177\\377\""},
      {"\x80\xfe", "\"\x80\xfe\""},
      {"", "\"\""},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(printed(string_of(text)), expected);
    EXPECT_EQ(plain(string_of(text)), text);
  }
}

// A control character c is written as C- and the character c + 64: 1 gives A, 0 gives @ and 31
// gives _. Names come first, so 10 is Newline and not C-J, while 9 has no name and is C-I. Of the
// codes from 128 up, 255 gets the M- form; 128 and 254 are written as raw bytes.
TEST_F(Printer, Characters) {
  const std::pair<int, std::string> cases[] = {
      {'a', "#\\a"},         {'A', "#\\A"},           {32, "#\\Space"},  {10, "#\\Newline"},
      {127, "#\\Rubout"},    {255, "#\\M-Rubout"},    {1, "#\\C-A"},     {9, "#\\C-I"},
      {0, "#\\C-@"},         {31, "#\\C-_"},          {128, "#\\\x80"},  {254, "#\\\xfe"},
      {'\\', "#\\\\"},       {'(', "#\\("},
  };
  for (const auto& [code, expected] : cases) {
    EXPECT_EQ(printed(make_char(code)), expected) << code;
    // Without escapes a character is its single byte, even for code 0, so the expected string is
    // built by length.
    EXPECT_EQ(plain(make_char(code)), std::string(1, static_cast<char>(code))) << code;
  }
}

TEST_F(Printer, SymbolEscapes) {
  const std::pair<std::string, std::string> cases[] = {
      {"FOO", "FOO"},          {"foo", "|foo|"},       {"Foo", "|Foo|"},     {"12", "\\12"},
      {"+1", "\\+1"},          {"-1.5E3", "\\-1.5E3"}, {"1/2", "\\1/2"},     {"12.", "\\12."},
      {".5", "\\.5"},          {"1E5", "\\1E5"},       {"1+", "1+"},         {"+", "+"},
      {"1/", "1/"},            {"#FOO", "\\#FOO"},     {"A#", "A#"},         {"", "||"},
      {"A B", "|A B|"},        {"A|B", "|A\\|B|"},     {"A\\B", "|A\\\\B|"}, {"A(B", "|A(B|"},
      {"A'B", "|A'B|"},        {"A;B", "|A;B|"},       {"A\"B", "|A\"B|"},   {"A:B", "A\\:B"},
      {"A\x7f", "|A\x7f|"},
      // UTF-8: a lower-case letter needs bars, a stray byte or a letter
      // without partner does not.
      {"\xc3\xa4", "|\xc3\xa4|"}, {"\xc3\x84", "\xc3\x84"}, {"\x84", "\x84"}, {"\xc3\x9f", "\xc3\x9f"},
      {"\xd0\x94\xd0\xb4", "|\xd0\x94\xd0\xb4|"}, {"\xc3", "\xc3"},
  };
  for (const auto& [name, expected] : cases) {
    // The length is given so the empty name and odd bytes are taken as they are. A symbol in
    // pkg_user prints without a prefix here, so the expected text is the name alone.
    Node* sym = intern_symbol(name.data(), static_cast<int64_t>(name.size()), pkg_user);
    EXPECT_EQ(printed(sym), expected) << name;
    EXPECT_EQ(plain(sym), name) << name;
  }
  // Under *READ-BASE* 16 a name made of hexadecimal digits reads as a number.
  set_symbol_value(sv_read_base, fix(16));
  EXPECT_EQ(printed(intern_symbol("ABC", pkg_user)), "\\ABC");
  EXPECT_EQ(printed(intern_symbol("1E5", pkg_user)), "\\1E5");
  // G is no hexadecimal digit, so ABG still reads as a symbol and needs no backslash.
  EXPECT_EQ(printed(intern_symbol("ABG", pkg_user)), "ABG");
}

// The prefix depends on whether the symbol is reachable from the current package: none if it is,
// one colon for an external symbol, two for an internal one.
TEST_F(Printer, SymbolsOfOtherPackages) {
  Node* p = make_test_package("P");
  Protect guard{p};
  Node* internal = create_symbol("X", p, false);
  Protect g1{internal};
  Node* external = create_symbol("Y", p, true);
  Protect g2{external};
  // A package prefix is written in both modes. The #: of a symbol without a package is different:
  // the checks on g below find it in escaped output and not in plain output.
  for (bool escape : {true, false}) {
    EXPECT_EQ(printed(internal, escape), "P::X");
    EXPECT_EQ(printed(external, escape), "P:Y");
    EXPECT_EQ(printed(enter_symbol(":TEST"), escape), ":TEST");
    EXPECT_EQ(printed(NIL, escape), "NIL");
    EXPECT_EQ(printed(s_car, escape), "CAR");
  }
  Node* g = new_symbol("G001");
  Protect g3{g};
  EXPECT_EQ(printed(g), "#:G001");
  EXPECT_EQ(plain(g), "G001");
  Node* lower = new_symbol("g");
  EXPECT_EQ(printed(lower), "#:|g|");
  EXPECT_EQ(printed(unbound), "#<Unbound>");
  EXPECT_EQ(plain(unbound), "#<Unbound>");

  // From P itself its own symbols need no prefix, VORLE's do (P uses nothing).
  set_symbol_value(sv_package, p);
  EXPECT_EQ(printed(internal), "X");
  EXPECT_EQ(printed(s_car), "VORLE:CAR");
  Node* user_sym = intern_symbol("U1", pkg_user);
  EXPECT_EQ(printed(user_sym), "USER::U1");

  // With *PACKAGE* not a live package only names are written.
  set_symbol_value(sv_package, fix(3));
  // Without a current package to compare against, the prefix is left out even for an internal
  // symbol, and a keyword loses its colon.
  EXPECT_EQ(printed(internal), "X");
  EXPECT_EQ(printed(enter_symbol(":TEST")), "TEST");
  // Emptying the name list makes P dead although it is still on package_list, so the same rule
  // applies and even the #: disappears.
  p->slots[PKG_NAMES] = NIL;
  set_symbol_value(sv_package, p);
  EXPECT_EQ(printed(g), "G001");
}

// The print case changes just the letters the reader would fold: capitals under :UPCASE, small
// letters under :DOWNCASE, none under :PRESERVE. :INVERT ignores the print case and swaps a name
// whose letters share one case, leaving aBc alone. :CAPITALIZE starts a new word after any
// character that is not a letter, digits included, so BAR2XY becomes Bar2Xy.
TEST_F(Printer, CaseModes) {
  struct Case {
    const char* name;
    Node** read_case;
    Node** print_case;
    bool escape;
    const char* expected;
  };
  const Case cases[] = {
      {"FOO", &k_upcase, &k_downcase, true, "foo"},
      {"FOO-BAR", &k_upcase, &k_capitalize, true, "Foo-Bar"},
      {"A1B", &k_upcase, &k_capitalize, true, "A1B"},
      {"FOO*BAR2XY", &k_upcase, &k_capitalize, true, "Foo*Bar2Xy"},
      {"\xc3\x84\xc3\x84", &k_upcase, &k_capitalize, true, "\xc3\x84\xc3\xa4"},
      {"\xc3\x84RGER", &k_upcase, &k_downcase, true, "\xc3\xa4rger"},
      {"\xd0\x94\xd0\x9e\xd0\x9c", &k_invert, &k_upcase, true, "\xd0\xb4\xd0\xbe\xd0\xbc"},
      {"\xc3\xa4" "BC", &k_invert, &k_upcase, true, "\xc3\xa4" "BC"},
      {"\x84\x8e", &k_upcase, &k_downcase, true, "\x84\x8e"},
      {"foo", &k_upcase, &k_capitalize, false, "foo"},
      {"FOO", &k_upcase, &k_print, true, "FOO"},
      {"foo", &k_downcase, &k_upcase, true, "FOO"},
      {"FOO", &k_downcase, &k_upcase, true, "|FOO|"},
      {"FOO", &k_downcase, &k_upcase, false, "FOO"},
      {"foo", &k_downcase, &k_downcase, true, "foo"},
      {"foo-bar", &k_downcase, &k_capitalize, true, "Foo-Bar"},
      {"Foo", &k_preserve, &k_downcase, true, "Foo"},
      {"foo", &k_preserve, &k_capitalize, true, "foo"},
      {"ABC", &k_invert, &k_upcase, true, "abc"},
      {"abc", &k_invert, &k_downcase, true, "ABC"},
      {"aBc", &k_invert, &k_capitalize, true, "aBc"},
      {"A-1", &k_invert, &k_upcase, true, "a-1"},
      {"FOO", &k_error, &k_upcase, true, "FOO"},
      {"foo", &k_error, &k_upcase, true, "|foo|"},
  };
  for (const Case& c : cases) {
    Node* sym = intern_symbol(c.name, pkg_user);
    set_symbol_value(sv_readtable_case, *c.read_case);
    set_symbol_value(sv_print_case, *c.print_case);
    EXPECT_EQ(printed(sym, c.escape), c.expected) << c.name << " " << symbol_name(*c.read_case) << " "
                                                  << symbol_name(*c.print_case);
  }
}

// :INVERT looks at the letters of prefix and name as one text. VORLE and ABC are both upper case,
// so both are swapped; the small a in aBc is enough to keep VORLE as it is too.
TEST_F(Printer, InvertTreatsPrefixAndNameTogether) {
  Node* p = make_test_package("Pk");
  Protect guard{p};
  // Internal symbols of VORLE are made on purpose, because they print with a prefix from the
  // current package.
  Node* upper = create_symbol("ABC", pkg_vorle, false);
  Protect g1{upper};
  Node* mixed = create_symbol("aBc", pkg_vorle, false);
  Protect g2{mixed};
  Node* in_pk = create_symbol("X", p, true);
  Protect g3{in_pk};
  set_symbol_value(sv_readtable_case, k_invert);
  EXPECT_EQ(printed(upper), "vorle::abc");
  EXPECT_EQ(printed(mixed), "VORLE::aBc");
  // "Pk" mixes cases, so both parts are kept as they are.
  EXPECT_EQ(printed(in_pk), "Pk:X");
  set_symbol_value(sv_readtable_case, k_upcase);
  // Under :UPCASE the two parts are escaped separately, so the bars enclose Pk and leave X bare.
  EXPECT_EQ(printed(in_pk), "|Pk|:X");
  EXPECT_EQ(plain(in_pk), "Pk:X");
}

TEST_F(Printer, LevelAndLength) {
  Node* inner = list_of({fix(1)});
  Node* nested = list_of({inner, fix(2)});
  // nested reaches inner, so this guard also keeps inner alive until it is put into vnest.
  Protect guard{nested};
  Node* three = list_of({fix(1), fix(2), fix(3)});
  Protect g1{three};
  Node* two = list_of({fix(1), fix(2)});
  Protect g2{two};
  Node* vec = new_vector(3);
  Protect g3{vec};
  for (int i = 0; i < 3; ++i) vector_set(vec, i, fix(i + 1));
  Node* vnest = new_vector(1);
  Protect g4{vnest};
  vector_set(vnest, 0, inner);

  EXPECT_EQ(printed(nested), "((1) 2)");
  // The limit is the number of nested lists or vectors that may be opened; one more is replaced by
  // #. With 0 that hits the outermost object itself, while an atom such as 5 still prints.
  set_symbol_value(sv_print_level, fix(0));
  EXPECT_EQ(printed(nested), "#");
  EXPECT_EQ(printed(vec), "#");
  EXPECT_EQ(printed(fix(5)), "5");
  set_symbol_value(sv_print_level, fix(1));
  EXPECT_EQ(printed(nested), "(# 2)");
  EXPECT_EQ(printed(vnest), "#(#)");
  // A negative limit counts as no limit, for the level here and for the length below.
  set_symbol_value(sv_print_level, fix(-1));
  EXPECT_EQ(printed(nested), "((1) 2)");
  set_symbol_value(sv_print_level, NIL);

  // After two elements the rest is replaced by "... )". The list two has exactly two elements, so
  // nothing is left out and no dots appear.
  set_symbol_value(sv_print_length, fix(2));
  EXPECT_EQ(printed(three), "(1 2 ... )");
  EXPECT_EQ(printed(vec), "#(1 2 ... )");
  EXPECT_EQ(printed(two), "(1 2)");
  set_symbol_value(sv_print_length, fix(0));
  EXPECT_EQ(printed(three), "(... )");
  EXPECT_EQ(printed(vec), "#(... )");
  set_symbol_value(sv_print_length, fix(-1));
  EXPECT_EQ(printed(three), "(1 2 3)");
  // A limit larger than PRINT_NO_LIMIT must not be cut down to something small: the three elements
  // still print in full.
  set_symbol_value(sv_print_length, fix(40000));
  EXPECT_EQ(printed(vec), "#(1 2 3)");
}

// Even when the test sets no length, a list stops after PRINT_NO_LIMIT elements. The list is one
// longer than that, the shortest that shows the cut.
TEST_F(Printer, TheDefaultLengthLimitIs32767) {
  Node* list = NIL;
  Protect guard{list};
  for (int i = 0; i < PRINT_NO_LIMIT + 1; ++i) list = cons(fix(0), list);
  std::string text = printed(list);
  // One character for the open paren, two for each printed "0 ", and five for "... )": 1 + 65534 +
  // 5 = 65540.
  EXPECT_EQ(text.size(), 1 + 2 * static_cast<size_t>(PRINT_NO_LIMIT) + 5);
  EXPECT_EQ(text.substr(text.size() - 9), "0 0 ... )");
}

TEST_F(Printer, ListShapes) {
  EXPECT_EQ(printed(cons(fix(1), fix(2))), "(1 . 2)");
  Node* l = list_of({fix(1), fix(2)});
  Protect guard{l};
  // Replacing the final NIL by 3 gives a list that ends in a dotted tail after more than one
  // element.
  set_cdr(cdr(l), fix(3));
  EXPECT_EQ(printed(l), "(1 2 . 3)");
  EXPECT_EQ(printed(list_of({NIL, s_quote})), "(NIL QUOTE)");
  // No abbreviation of QUOTE forms.
  EXPECT_EQ(printed(list_of({s_quote, s_t})), "(QUOTE T)");
  EXPECT_EQ(printed(new_vector(0)), "#()");
  EXPECT_EQ(printed(list_of({string_of("a b"), make_char('c')})), "(\"a b\" #\\c)");
  EXPECT_EQ(plain(list_of({string_of("a b"), make_char('c')})), "(a b c)");
}

TEST_F(Printer, DeepNestingStopsAtTheStackLimit) {
  Node* deep = NIL;
  Protect guard{deep};
  // Nesting through the car makes the printer go one level deeper per cons; a chain through the
  // cdr would be one flat list.
  for (int i = 0; i < 200000; ++i) deep = cons(deep, NIL);
  // Pretend the native stack budget is almost used up here: 256 KB are left.
  char here;
  char* saved_base = native_stack_base;
  // The base is placed so that its distance to here equals the budget less 256 KB. This relies on
  // a stack that grows towards lower addresses.
  native_stack_base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(&here) + native_stack_budget - 256 * 1024);
  Node*** eval_level = eval_top;
  bool failed = signals([&] { printed(deep); });
  // The real base has to be back before anything else runs, or the checks and the shallow print
  // below would be measured against the pretended one. The result is kept in failed for that
  // reason.
  native_stack_base = saved_base;
  stack_full_flag = false;
  EXPECT_TRUE(failed);
  // The error leaves the print halfway through many levels, so the evaluation stack must be
  // unwound to where it stood.
  EXPECT_EQ(eval_top, eval_level);
  // A shallow list still prints afterwards.
  EXPECT_EQ(printed(list_of({list_of({fix(1)})})), "((1))");
}

// The values 7 and 9 are arbitrary marks that a print would not leave behind by chance. The nested
// list is cut at level 1, so the restoring is tested on that path too.
TEST_F(Printer, CountersAreRestoredAfterAPrint) {
  print_level = 7;
  print_length = 9;
  set_symbol_value(sv_print_level, fix(1));
  printed(list_of({list_of({fix(1)})}));
  EXPECT_EQ(print_level, 7);
  EXPECT_EQ(print_length, 9);
}

// The number after # differs between runs, so these forms are matched by pattern; the end of the
// test compares one exactly with print_identity.
TEST_F(Printer, GenericForms) {
  auto matches = [](const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
  };
  EXPECT_TRUE(matches(printed(new_unnamed_stream()), "#<Unnamed-Stream: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(symbol_function(s_car)), "#<Subr-CAR: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(plain(symbol_function(s_quote)), "#<FSubr-QUOTE: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(new_subr(bi_prin1, SUBR, 3)), "#<Subr: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(new_closure(s_car, s_lambda, NIL, NIL)), "#<Closure-CAR: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(new_closure(NIL, s_lambda, NIL, NIL)), "#<Closure: #[0-9a-f]+>"));
  EXPECT_EQ(printed(pkg_user), "#<Package USER>");
  Node* dead = new_package();
  EXPECT_TRUE(matches(printed(dead), "#<Package \\?\\?\\?: #[0-9a-f]+>"));
  Node* n = new_node(FIXNUM);
  Protect g1{n};
  // The type is overwritten by hand to reach the printer's branches for a type it does not know
  // and for a free node.
  n->type = 3;
  EXPECT_TRUE(matches(printed(n), "#<Unknown: #[0-9a-f]+>"));
  n->type = FREE;
  EXPECT_TRUE(matches(printed(n), "#<Free: #[0-9a-f]+>"));
  // The node is still rooted by g1, so it is made a valid fixnum again before more nodes are
  // allocated.
  n->type = FIXNUM;
  n->fixnum = 0;
  // The identity is the node's own number.
  char id[32];
  Node* s = new_unnamed_stream();
  std::snprintf(id, sizeof id, "%lx", static_cast<unsigned long>(print_identity(s)));
  EXPECT_EQ(printed(s), std::string("#<Unnamed-Stream: #") + id + ">");
}

// The printed number is the stream's index plus one, and an index of -1 means closed. For a binary
// stream count is the element size in bytes, so 2 prints as 16 bits, and Signed appears when
// FS_UNSIGNED is missing.
TEST_F(Printer, FileStreams) {
  EXPECT_EQ(printed(new_file_stream(2, FS_INPUT | FS_OUTPUT)), "#<Character-IO-Stream 3:\"(console)\">");
  EXPECT_EQ(printed(new_file_stream(0, FS_INPUT)), "#<Character-Input-Stream 1:\"(stdin)\">");
  EXPECT_EQ(plain(new_file_stream(1, FS_OUTPUT)), "#<Character-Output-Stream 2:\"(stdout)\">");
  EXPECT_EQ(printed(new_file_stream(-1, FS_OUTPUT)), "#<Closed-Stream>");
  Node* bin = new_file_stream(1, FS_OUTPUT | FS_BINARY | FS_UNSIGNED);
  bin->fs.count = 2;
  EXPECT_EQ(printed(bin), "#<Unsigned-Byte-16-Output-Stream 2:\"(stdout)\">");
  bin->fs.flags = FS_INPUT | FS_OUTPUT | FS_BINARY;
  bin->fs.count = 1;
  EXPECT_EQ(printed(bin), "#<Signed-Byte-8-IO-Stream 2:\"(stdout)\">");
}

// Slot names come from the sv_struct_slots property of the type symbol, a list of descriptions
// that start with the name. Values are stored from element 1 on, so setting element 2 changes Y.
TEST_F(Printer, Structures) {
  Node* point = intern_symbol("POINT", pkg_user);
  Protect guard{point};
  Node* x_spec = list_of({intern_symbol("X", pkg_user), NIL});
  Protect g0{x_spec};
  Node* slots = list_of({x_spec, list_of({intern_symbol("Y", pkg_user), NIL})});
  put_property(point, slots, sv_struct_slots);
  Node* s = new_struct(point, 2);
  Protect g1{s};
  vector_set(s, 2, fix(5));
  EXPECT_EQ(printed(s), "#S(POINT X NIL Y 5)");
  vector_set(s, 1, string_of("a"));
  EXPECT_EQ(printed(s), "#S(POINT X \"a\" Y 5)");
  EXPECT_EQ(plain(s), "#S(POINT X a Y 5)");
  // More slots than slot descriptions, and a description that is no cons.
  Node* short_slots = list_of({fix(0), list_of({s_x})});
  put_property(point, short_slots, sv_struct_slots);
  Node* wide = new_struct(point, 4);
  EXPECT_EQ(printed(wide), "#S(POINT X NIL)");
  Node* table = new_struct(s_hash_table, 2);
  EXPECT_TRUE(std::regex_match(printed(table), std::regex("#<Hash-table: #[0-9a-f]+>")));
}

TEST_F(Printer, ObjectsInTheirDefaultForm) {
  // CLASS is its own class; OBJECT and a class without a name are classes.
  // All of them print through OBJECT's :PRIN1 method.
  Node* anonymous = new_object(class_class, 8);
  Protect g2{anonymous};
  // Element 5 links the nameless class to OBJECT, which is how its instance comes to have a :PRIN1
  // method.
  vector_set(anonymous, 5, object_class);
  Node* instance = new_object(object_class, 0);
  Protect g3{instance};
  Node* anonymous_instance = new_object(anonymous, 0);
  Protect g4{anonymous_instance};
  auto matches = [](const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
  };
  EXPECT_TRUE(matches(printed(class_class), "#<class CLASS: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(object_class), "#<class OBJECT: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(anonymous), "#<class \\?\\?\\?: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(instance), "#<a OBJECT: #[0-9a-f]+>"));
  EXPECT_TRUE(matches(printed(anonymous_instance), "#<a \\?\\?\\? object: #[0-9a-f]+>"));
}

TEST_F(Printer, PrintingBuiltins) {
  Node* out = new_unnamed_stream();
  Protect guard{out};
  Node* str = string_of("ab");
  Protect g1{str};
  EXPECT_EQ(call_builtin(bi_prin1, {str, out}), str);
  EXPECT_EQ(call_builtin(bi_princ, {str, out}), str);
  EXPECT_EQ(call_builtin(bi_print, {str, out}), str);
  // bi_print has ended its output with a newline, so the stream is at the start of a line and
  // bi_fresh_line returns NIL without writing. After #\x it has to write one and returns T.
  EXPECT_EQ(call_builtin(bi_fresh_line, {out}), NIL);
  EXPECT_EQ(call_builtin(bi_terpri, {out}), NIL);
  EXPECT_EQ(call_builtin(bi_prin1, {make_char('x'), out}), make_char('x'));
  EXPECT_EQ(call_builtin(bi_fresh_line, {out}), s_t);
  EXPECT_EQ(drain(out), "\"ab\"ab\"ab\"\n\n#\\x\n");

  EXPECT_EQ(call_builtin(bi_flatsize, {str}), fix(4));
  EXPECT_EQ(call_builtin(bi_flatc, {str}), fix(2));
  // (CAR #\Space) takes 13 characters: two parens, three for CAR, a blank and seven for the
  // character's name.
  EXPECT_EQ(call_builtin(bi_flatsize, {list_of({s_car, make_char(' ')})}), fix(13));

  // The default stream is the value of *STANDARD-OUTPUT*.
  set_symbol_value(sv_standard_output, out);
  call_builtin(bi_princ, {fix(42)});
  // A NIL stream argument selects the default stream just as a missing one does.
  call_builtin(bi_prin1, {fix(1), NIL});
  call_builtin(bi_terpri, {});
  EXPECT_EQ(drain(out), "421\n");
}

TEST_F(Printer, BuiltinArgumentErrors) {
  Node* out = new_unnamed_stream();
  Protect guard{out};
  EXPECT_TRUE(signals([] { call_builtin(bi_prin1, {}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_prin1, {fix(1), out, out}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_princ, {fix(1), fix(2)}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_terpri, {new_file_stream(-1, FS_OUTPUT)}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_print, {fix(1), new_file_stream(1, FS_OUTPUT | FS_BINARY)}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_fresh_line, {out, out}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_flatsize, {}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_flatc, {fix(1), fix(2)}); }));
  // The call with one argument too many was given out as its stream; nothing written there means
  // the arguments are checked before printing starts.
  EXPECT_EQ(drain(out), "");
}

}  // namespace
