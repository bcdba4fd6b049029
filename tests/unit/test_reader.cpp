// The reader's internal operations that Lisp input cannot reach yet: the
// white-space rule of the two READs on a string stream, the element reader of
// the vector syntax, the radix number reader, the number test, and readtable
// entries changed by a program.
#include "kernel/stacks.h"
#include "host/host.h"
#include "reader/number.h"
#include "reader/reader.h"
#include "reader/readtable.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "kernel/context.h"
#include "kernel/functable.h"
#include "toplevel/init_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vorle;
using vorle::test::call_builtin;

namespace {

// Runs the reader on one string stream that input refills and rest empties. Error messages go to a
// second string stream, where error_of collects them for comparison.
class Reader : public vorle::test::EnvironmentTest {
 protected:
  // The base class has to go first, since the symbols and streams used here need a working
  // environment.
  void SetUp() override {
    EnvironmentTest::SetUp();
    set_symbol_value(sv_error_output, new_unnamed_stream());
    keep_ = enter_symbol("%READER-TEST-STREAM");
    stream_ = new_unnamed_stream();
    // Being the value of an interned symbol keeps the stream alive through collections; the member
    // stream_ alone is no root.
    set_symbol_value(keep_, stream_);
  }

  // The test's string stream, holding text.
  Node* input(const std::string& text) {
    // The stream is reused, so whatever an earlier read left is thrown away first. This also lets
    // a test call input again and keep using its old s.
    while (stream_get_char(stream_) != END_OF_INPUT) {
    }
    // Going through unsigned char keeps bytes from 128 up from turning negative.
    for (unsigned char c : text) stream_put_char(stream_, c);
    return stream_;
  }
  std::string rest() {
    std::string s;
    for (int c; (c = stream_get_char(stream_)) != END_OF_INPUT;) s += static_cast<char>(c);
    return s;
  }
  static std::string name_of(Node* sym) { return symbolp(sym) ? symbol_name(sym) : "<not a symbol>"; }

  // Runs f and returns the message it printed without trailing newlines, or an empty string if no
  // error occurred.
  static std::string error_of(const std::function<void()>& f) {
    Node* out = symbol_value(sv_error_output);
    // Drops older messages so that the result belongs to f alone.
    while (stream_get_char(out) != END_OF_INPUT) {
    }
    Context cx(CX_ERRSET, s_t);
    try {
      f();
    } catch (Jump& j) {
      // A jump to some other context is not ours to stop and is passed on.
      if (j.target != &cx) throw;
      // The saved state is put back before the message is read, so the test goes on as it was
      // before f.
      cx.restore();
      std::string text;
      for (int c; (c = stream_get_char(out)) != END_OF_INPUT;) text += static_cast<char>(c);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    }
    return "";
  }

  Node* stream_ = NIL;
  Node* keep_ = NIL;
};

TEST_F(Reader, ReadConsumesTheWhiteSpaceAfterATokenAndThePreservingReadKeepsIt) {
  Node* s = input("abc def");
  // One blank after the token is taken along with it, which is why the rest starts at d.
  Node* x = call_builtin(bi_read, {s});
  EXPECT_EQ(name_of(x), "ABC");
  EXPECT_EQ(rest(), "def");

  s = input("abc def");
  x = call_builtin(bi_read_preserving_whitespace, {s});
  EXPECT_EQ(name_of(x), "ABC");
  EXPECT_EQ(rest(), " def");

  // A terminating macro character after a token stays for the next read.
  s = input("abc(d)");
  x = call_builtin(bi_read, {s});
  EXPECT_EQ(rest(), "(d)");
  // The binding made by the read is gone afterwards.
  EXPECT_EQ(symbol_value(sv_preserve_whitespace), NIL);
}

TEST_F(Reader, ReadAtEndOfInput) {
  Node* s = input("   ");
  Node* eof = enter_symbol("EOF-MARK");
  // The second argument NIL turns the error off and the third is the value to return, NIL if
  // omitted. Blanks or a comment alone count as end of input.
  EXPECT_EQ(call_builtin(bi_read, {s, NIL, eof}), eof);
  input("; only a comment");
  EXPECT_EQ(call_builtin(bi_read, {s, NIL}), NIL);
  input("");
  EXPECT_EQ(error_of([&] { call_builtin(bi_read, {s}); }), "error: end of file on read");
}

TEST_F(Reader, ListElementsForTheVectorSyntax) {
  Node* s = input("  (a . ; c\n b)x");
  // Starts at a value no list can have, so a count that was not stored would show.
  int count = -1;
  Node* list = read_list_elements(s, count);
  // The dot is delivered as an ordinary element, s_dot, and counted: a, the dot and b make 3. The
  // comment is skipped and the closing paren is consumed.
  EXPECT_EQ(count, 3);
  ASSERT_TRUE(consp(list));
  EXPECT_EQ(list->cdr->car, s_dot);
  EXPECT_EQ(rest(), "x");

  input("()");
  EXPECT_EQ(read_list_elements(s, count), NIL);
  EXPECT_EQ(count, 0);

  input("x");
  EXPECT_EQ(error_of([&] { read_list_elements(s, count); }), "error: expecting an open paren");
  input("(a b");
  EXPECT_EQ(error_of([&] { read_list_elements(s, count); }), "error: EOF reached before expression end");
}

// Reading stops at the first character that is no digit in the radix: "102" in radix 2 gives 2 and
// leaves the last 2. White space after the number is consumed, a paren is not.
TEST_F(Reader, RadixNumbers) {
  struct Case {
    const char* text;
    int radix;
    int64_t value;
    const char* left;
  };
  const Case cases[] = {
      {"1f", 16, 31, ""}, {"1F ", 16, 31, ""},   {"1g", 16, 1, "g"},    {"-101", 2, -5, ""},
      {"+17)", 8, 15, ")"}, {"102", 2, 2, "2"},  {"zz", 36, 1295, ""},  {"-0", 10, 0, ""},
  };
  for (const Case& c : cases) {
    Node* s = input(c.text);
    Node* n = read_radix_number(s, c.radix);
    ASSERT_TRUE(fixnump(n)) << c.text;
    EXPECT_EQ(fixnum_value(n), c.value) << c.text;
    EXPECT_EQ(rest(), c.left) << c.text;
  }
  // The radix holds for numerator and denominator: octal 17 is 15.
  Node* s = input("17/4");
  Node* r = read_radix_number(s, 8);
  ASSERT_EQ(type_of(r), RATIO);
  EXPECT_EQ(fixnum_value(r->car), 15);
  EXPECT_EQ(fixnum_value(r->cdr), 4);
  // Both signs are accepted and cancel out, and the ratio is reduced from 6/4 to 3/2.
  input("-6/-4");
  r = read_radix_number(s, 10);
  ASSERT_EQ(type_of(r), RATIO);
  EXPECT_EQ(fixnum_value(r->car), 3);
  EXPECT_EQ(fixnum_value(r->cdr), 2);
  input("123456789012");
  Node* big = read_radix_number(s, 10);
  EXPECT_EQ(type_of(big), BIGNUM);

  input("1/0");
  EXPECT_EQ(error_of([&] { read_radix_number(s, 16); }), "error: invalid ratio");
  input("+");
  EXPECT_EQ(error_of([&] { read_radix_number(s, 10); }), "error: unrecognized number");
  input("/2");
  EXPECT_EQ(error_of([&] { read_radix_number(s, 10); }), "error: unrecognized number");
  input("1/x");
  EXPECT_EQ(error_of([&] { read_radix_number(s, 10); }), "error: unrecognized number");
  input(std::string(300, '1'));
  EXPECT_EQ(error_of([&] { read_radix_number(s, 2); }), "error: number too long to process");
}

// An exponent may lack its digits, as in "1e" and "12E+", but a digit must come before it, so "e5"
// fails.
TEST_F(Reader, NumberTestWithoutConversion) {
  for (const char* yes : {"12", "-12", "+12", "12.", "1/2", "1.5", ".5", "-1.5e3", "1e5", "1.E2", "1e", "12E+"})
    EXPECT_TRUE(number_token_test(yes)) << yes;
  for (const char* no : {"", "+", "-", ".", "1/", "/2", "1+", "1.2.3", "e5", "1/2/3", "..5", "1e5x"})
    EXPECT_FALSE(number_token_test(no)) << no;
  set_symbol_value(sv_read_base, make_fixnum(16));
  EXPECT_TRUE(number_token_test("ABC"));
  EXPECT_TRUE(number_token_test("a/f"));
  EXPECT_FALSE(number_token_test("G"));
  Node* n = NIL;
  // In base 16 the e is a digit and not an exponent mark: 256 + 14 * 16 + 5 = 485. A final point
  // forces decimal, so "10." is 10.
  ASSERT_TRUE(number_token_test("1e5", true, &n));
  EXPECT_EQ(fixnum_value(n), 485);
  ASSERT_TRUE(number_token_test("10.", true, &n));
  EXPECT_EQ(fixnum_value(n), 10);
  set_symbol_value(sv_read_base, NIL);
}

TEST_F(Reader, ReadtableEntriesChangedByAProgram) {
  Node* rt = symbol_value(sv_readtable);
  ASSERT_TRUE(arrayp(rt));
  ASSERT_EQ(vector_size(rt), 256);
  EXPECT_EQ(char_class('#'), CC_NMACRO);
  EXPECT_EQ(char_class('('), CC_TMACRO);
  EXPECT_EQ(char_class(255), CC_ILLEGAL);
  EXPECT_EQ(char_class(254), CC_CONSTITUENT);

  // '[' reads like a quote once it holds the quote macro's entry, with any
  // CAR; as a terminating character it also ends a token.
  Node* quote_entry = vector_ref(rt, '\'');
  // A new cons is made so that the quote character's own entry stays untouched; sharing the CDR is
  // enough to get its behaviour.
  Node* entry = cons(make_fixnum(1), quote_entry->cdr);
  vector_set(rt, '[', entry);
  Node* s = input("a[b");
  Node* x = NIL;
  Protect guard{x};
  ASSERT_TRUE(read_object(s, false, false, x));
  EXPECT_EQ(name_of(x), "A");
  ASSERT_TRUE(read_object(s, false, false, x));
  ASSERT_TRUE(consp(x));
  EXPECT_EQ(x->car, s_quote);
  EXPECT_EQ(name_of(x->cdr->car), "B");

  // An element that is no class behaves as an illegal character.
  vector_set(rt, '[', make_fixnum(3));
  input("[");
  EXPECT_EQ(error_of([&] { read_object(s, false, false, x); }), "error: illegal character - #\\[");
  input("ab[c");
  // The bad character ends the token without an error, which comes when a read starts at it.
  ASSERT_TRUE(read_object(s, false, false, x));
  EXPECT_EQ(name_of(x), "AB");

  // A NUL made a constituent enters a token (and so the name).
  vector_set(rt, 0, k_constituent);
  // The length 4 is given because the literal would otherwise end at the NUL.
  input(std::string("a\0b ", 4));
  ASSERT_TRUE(read_object(s, false, false, x));
  ASSERT_TRUE(symbolp(x));
  EXPECT_EQ(string_length(symbol_pname(x)), 3);

  // Without a readtable every character is illegal.
  set_symbol_value(sv_readtable, NIL);
  input("a");
  EXPECT_EQ(error_of([&] { read_object(s, false, false, x); }), "error: illegal character - #\\a");
  // The table is put back so that code running after the test can read again.
  set_symbol_value(sv_readtable, rt);
}

}  // namespace
