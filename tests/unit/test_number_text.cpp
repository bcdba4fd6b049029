// The printer's number texts and GENSYM's names, made without printf, against
// the texts printf gives for the same values: the default flonum form ("%g"
// and ".0" when it has no period or exponent), fixnums ("%d") and GENSYM's
// "%s%ld".
#include "host/host.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "toplevel/init_env.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace vorle {
// Checks number and GENSYM texts by producing an expected string with snprintf and comparing it
// with what the interpreter's own code makes. Flonums go straight to default_flonum_text, so those
// tests need no store. Fixnums and GENSYM names need live nodes, so their fixture first builds an
// environment; fixnums are then printed to a stream and read back character by character.
Node* bi_gensym();
}  // namespace vorle

using namespace vorle;
using vorle::test::call_builtin;

namespace {

// Without a period or an e the text gets ".0": 100000.0 gives "100000" and becomes "100000.0",
// while 1e20 gives "1e+20" and stays. Infinities and NaNs contain neither character, so they get
// the suffix too, as in "inf.0".
std::string printf_flonum(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", x);
  std::string text(buf);
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Copies the bytes instead of casting a pointer, which would break the aliasing rules; this
// reaches NaN payloads and signs that no literal spells.
double from_bits(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

TEST(NumberText, FlonumEdgeValuesAsPrintfWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  // Many values sit where "%g" changes form. With six digits 999999.0 stays "999999", but 999999.5
  // rounds up to "1e+06"; 1e-4 is still "0.0001", while 9.99999e-5 becomes "9.99999e-05".
  const double values[] = {
      0.0, -0.0, 1.0, -1.0, 2.5, 0.1, 1.0 / 3, 100000.0, 999999.0, 999999.5, 9999995.0, 1e6, 1e-4, 9.99999e-5,
      0.00012345649, 123456.5, 1234565.0, 2147483648.0, -2147483648.0, 2147483647.0, 4294967296.0, 1e20, 1e-20,
      1e100, 1e300, 1e-300, DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 4.9406564584124654e-324,
      2.2250738585072009e-308, 5e-310, 0.5, 0.05, 0.000005, 1.5e-5, 3.14159265358979, 2.718281828, 65536.0,
      123456.0, 1234567.0, 0.00001, 9.5, 99.95, 0.15, 0.25, 0.35, 1.25e-5, inf, -inf, std::nan(""), -std::nan(""),
      from_bits(0x7ff8000000000001ull), from_bits(0xfff0000000000001ull)};
  for (double x : values) EXPECT_EQ(default_flonum_text(x), printf_flonum(x)) << x;
}

TEST(NumberText, FlonumRandomSampleAsPrintfWritesIt) {
  // The fixed seed makes a failing value come back on the next run.
  std::mt19937_64 random(20270102);
  std::uniform_real_distribution<double> small(-1e7, 1e7);
  for (int i = 0; i < 200000; ++i) {
    double bits = from_bits(random());
    double plain = small(random);
    double rounded = std::round(plain * 1000) / 1000;  // ties of the sixth digit
    // The factor 1e-9 brings plain into the range -0.01 to 0.01, around the 1e-4 limit below which
    // "%g" uses an exponent.
    for (double x : {bits, plain, rounded, plain * 1e-9}) ASSERT_EQ(default_flonum_text(x), printf_flonum(x)) << x;
  }
}

class NumberTextPrinting : public ::testing::Test {
 protected:
  void SetUp() override {
    host_files_init();
    store_init();
    build_initial_environment();
  }
};

// Both obj and stream are guarded, because making the stream and printing allocate and may
// collect. Reading stops at the first negative character code.
std::string printed(Node* obj) {
  Node* stream = NIL;
  Protect guard{obj, stream};
  stream = new_unnamed_stream();
  print_object(stream, obj, true);
  std::string s;
  for (int c; (c = stream_get_char(stream)) >= 0;) s += static_cast<char>(c);
  return s;
}

TEST_F(NumberTextPrinting, FixnumsAsPrintfWritesThem) {
  std::mt19937 random(7);
  std::vector<int32_t> values = {0, 1, -1, 9, 10, -10, 99, 100, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
                                 254, 255, -127, -128, 1000000000, -1000000000};
  for (int i = 0; i < 2000; ++i) values.push_back(static_cast<int32_t>(random()));
  for (int32_t v : values) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", v);
    EXPECT_EQ(printed(make_fixnum(v)), buf);
  }
}

TEST_F(NumberTextPrinting, GensymNamesAsPrintfMadeThem) {
  Node* prefix = make_string("PRE");
  Protect guard{prefix};
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {})), "G1");
  // A fixnum argument sets the counter, and the next name carries the number after it: 7 gives
  // "PRE8". The expected sum is made in uint32_t because INT32_MAX + 1 would overflow as a signed
  // value; it wraps to "PRE-2147483648".
  for (int32_t counter : {0, -1, 7, INT32_MAX, INT32_MIN, -2147483647, 123456789}) {
    call_builtin(bi_gensym, {make_fixnum(counter)});
    Node* sym = call_builtin(bi_gensym, {prefix});
    char expected[64];
    std::snprintf(expected, sizeof expected, "%s%ld", "PRE", static_cast<long>(static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u)));
    EXPECT_STREQ(symbol_name(sym), expected);
  }
  // A prefix with a NUL in it stops there, as "%s" does.
  Node* with_nul = make_string("AB\0CD", 5);
  Protect nul_guard{with_nul};
  call_builtin(bi_gensym, {make_fixnum(5)});
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {with_nul})), "AB6");
}

}  // namespace
