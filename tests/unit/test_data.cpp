// Structures built from #S(...) literals, and COERCE of bignums to flonums,
// which the Lisp level cannot reach yet or cannot show exactly.
#include "data/coerce.h"
#include "data/structs.h"
#include "eval/eval.h"
#include "numbers/integer.h"
#include "reader/reader.h"
#include "symbols_fixture.h"

#include <cmath>
#include <string>

using namespace vorle;

namespace {

class Data : public vorle::test::SymbolFixture {
 protected:
  // The first object read from the text.
  Node* read(const std::string& text) {
    Node* stream = keep(new_unnamed_stream());
    for (unsigned char c : text) stream_put_char(stream, c);
    Node* x = NIL;
    Protect guard{x};
    EXPECT_TRUE(read_object(stream, false, false, x)) << text;
    return keep(x);
  }
  Node* eval(const std::string& text) { return keep(evaluate(read(text))); }
  Node* literal(const std::string& text) { return keep(struct_from_literal(read(text))); }
};

TEST_F(Data, StructFromLiteralCallsTheConstructorWithQuotedValues) {
  eval("(defstruct point x (y 5))");
  Node* p = literal("(point x 1)");
  ASSERT_EQ(type_of(p), STRUCT);
  ASSERT_EQ(vector_size(p), 3);
  EXPECT_EQ(vector_ref(p, 0), sym("POINT"));
  EXPECT_EQ(vector_ref(p, 1), make_fixnum(1));
  EXPECT_EQ(vector_ref(p, 2), make_fixnum(5));

  // Any order; a value is taken as it was read, not evaluated.
  p = literal("(point y (a b) x y)");
  EXPECT_EQ(vector_ref(p, 1), sym("Y"));
  Node* y = vector_ref(p, 2);
  ASSERT_TRUE(consp(y));
  EXPECT_EQ(car(y), sym("A"));
  EXPECT_EQ(vector_ref(literal("(point)"), 1), NIL);

  // The slot names become keywords of the same print name, whatever their
  // package.
  EXPECT_EQ(vector_ref(literal("(point :x 2)"), 1), make_fixnum(2));
}

TEST_F(Data, StructFromLiteralErrors) {
  eval("(defstruct point x (y 5))");
  struct Case {
    const char* text;
    const char* report;
  };
  const Case cases[] = {
      {"5", "error: bad structure initialization list - 5"},
      {"()", "error: bad structure initialization list - NIL"},
      {"((point) x 1)", "error: bad structure initialization list - ((POINT) X 1)"},
      {"(point x)", "error: bad structure initialization list - (X)"},
      {"(point x 1 y)", "error: bad structure initialization list - (Y)"},
      {"(point 5 1)", "error: expecting a slot name - 5"},
      {"(point \"x\" 1)", "error: expecting a slot name - \"x\""},
      {"(point z 1)", "error: too many arguments"},
  };
  for (const Case& c : cases) {
    Node* list = read(c.text);
    EXPECT_EQ(error_of([&] { struct_from_literal(list); }), c.report) << c.text;
  }
  // A type without a constructor: the call of MAKE-NOPE fails.
  Node* list = read("(nope a 1)");
  EXPECT_EQ(message_of([&] { struct_from_literal(list); }), "unbound function");
}

TEST_F(Data, BignumsCoerceToTheNearestFlonum) {
  const int64_t cases[] = {
      int64_t{1} << 40,
      (int64_t{1} << 53) + 1,   // a tie: rounds to the even neighbour 2^53
      (int64_t{1} << 53) + 3,   // a tie: rounds up to 2^53 + 4
      (int64_t{1} << 62) + 1,   // the dropped bits only just above zero
      INT64_MAX,
      -((int64_t{1} << 53) + 3),
      INT64_MIN,
      int64_t{3} << 33,
  };
  for (int64_t v : cases) {
    Node* n = keep(make_integer(v));
    ASSERT_EQ(type_of(n), BIGNUM) << v;
    Node* f = coerce_object(n, s_flonum);
    ASSERT_EQ(type_of(f), FLONUM);
    EXPECT_EQ(flonum_value(f), static_cast<double>(v)) << v;
  }
  // Beyond 64 bits: 2^64 + 2^11 is a tie that rounds to even, one more is
  // just above it and must round up although that 1 bit lies far below the
  // rounding position; 2^70 + 1 is 2^70.
  EXPECT_EQ(flonum_value(coerce_object(eval("18446744073709553664"), s_flonum)), std::ldexp(1.0, 64));
  EXPECT_EQ(flonum_value(coerce_object(eval("18446744073709553665"), s_flonum)), std::ldexp(1.0, 64) + 4096.0);
  EXPECT_EQ(flonum_value(coerce_object(eval("1180591620717411303425"), s_flonum)), std::ldexp(1.0, 70));
  EXPECT_EQ(flonum_value(coerce_object(eval("-1180591620717411303425"), s_flonum)), -std::ldexp(1.0, 70));
}

}  // namespace
