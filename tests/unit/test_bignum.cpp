// The native bignum algorithms checked against slow, obviously correct
// references on thousands of random operands (fixed seed), and the BIGNUM
// node layout.
#include "numbers/bigint.h"
#include "numbers/bignum.h"
#include "symbols_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace vorle::test {

namespace {

using big::Limb;
using big::Mag;

// Random magnitudes rich in the limbs that stress carries and the quotient
// estimate: zeros, all ones, the top bit alone, one.
struct Gen {
  std::mt19937_64 rng{20261225};
  Limb limb() {
    switch (rng() % 6) {
      case 0: return 0;
      case 1: return 0xFFFFFFFFu;
      case 2: return 0x80000000u;
      case 3: return 1;
      default: return static_cast<Limb>(rng());
    }
  }
  Mag mag(size_t max_limbs) {
    Mag m(1 + rng() % max_limbs);
    for (auto& l : m) l = limb();
    if (m.back() == 0) m.back() = 1 + static_cast<Limb>(rng() % 0xFFFFFFFEu);
    return m;
  }
};

Mag ref_mul(const Mag& a, const Mag& b) {
  Mag r(a.size() + b.size(), 0);
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) {
      uint64_t carry = static_cast<uint64_t>(a[i]) * b[j];
      for (size_t k = i + j; carry; ++k) {
        uint64_t t = r[k] + (carry & 0xFFFFFFFFu);
        r[k] = static_cast<Limb>(t);
        carry = (carry >> 32) + (t >> 32);
      }
    }
  big::trim(r);
  return r;
}

bool ref_bit(const Mag& a, size_t i) { return i / 32 < a.size() && ((a[i / 32] >> (i % 32)) & 1); }

// Shift-and-subtract long division, one bit at a time.
void ref_divmod(const Mag& a, const Mag& b, Mag& q, Mag& r) {
  q.assign(a.size(), 0);
  r.clear();
  for (size_t i = a.size() * 32; i-- > 0;) {
    r = big::shift_left_mag(r, 1);
    if (ref_bit(a, i)) {
      if (r.empty()) r.push_back(0);
      r[0] |= 1;
    }
    if (big::compare_mag(r, b) >= 0) {
      r = big::sub_mag(r, b);
      q[i / 32] |= Limb{1} << (i % 32);
    }
  }
  big::trim(q);
}

// One character per short division by the radix.
std::string ref_text(Mag a, int radix) {
  std::string rev;
  while (!a.empty()) rev.push_back("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[big::divmod_small(a, static_cast<Limb>(radix))]);
  return std::string(rev.rbegin(), rev.rend());
}

// Euclid's algorithm with the library's division (checked on its own above).
Mag ref_gcd(Mag a, Mag b) {
  while (!b.empty()) {
    Mag q, r;
    big::divmod_mag(a, b, q, r);
    a = std::move(b);
    b = std::move(r);
  }
  return a;
}

}  // namespace

TEST(Bignum, GcdMatchesEuclid) {
  Gen g;
  auto check = [](const Mag& a, const Mag& b, const char* what, int i) {
    Mag want = ref_gcd(a, b);
    ASSERT_EQ(big::gcd_mag(a, b), want) << what << " " << i;
    ASSERT_EQ(big::gcd_mag(b, a), want) << what << " " << i;
  };
  for (int i = 0; i < 3000; ++i) {
    // Random pairs of all sizes, and pairs with a large common factor.
    Mag a = g.mag(i % 10 == 0 ? 300 : 40), b = g.mag(i % 7 == 0 ? 3 : 40);
    check(a, b, "random", i);
    Mag f = g.mag(30);
    check(big::mul_mag(a, f), big::mul_mag(b, f), "common factor", i);
    check(big::mul_mag(a, b), a, "one divides the other", i);
    check(a, a, "equal", i);
    check(a, big::add_mag(a, Mag{1}), "neighbours", i);
  }
  // Consecutive Fibonacci numbers: every quotient is 1, the longest run.
  Mag x{1}, y{1};
  for (int i = 0; i < 20000; ++i) {
    Mag z = big::add_mag(x, y);
    x = std::move(y);
    y = std::move(z);
  }
  EXPECT_EQ(big::gcd_mag(y, x), Mag{1});
  check(big::shift_left_mag(y, 1000), big::shift_left_mag(x, 700), "Fibonacci", 0);
  // Zero, one and powers of two.
  Mag m = g.mag(50);
  EXPECT_EQ(big::gcd_mag(m, Mag{}), m);
  EXPECT_EQ(big::gcd_mag(Mag{}, m), m);
  EXPECT_EQ(big::gcd_mag(m, Mag{1}), Mag{1});
  EXPECT_EQ(big::gcd_mag(big::shift_left_mag(Mag{1}, 5000), big::shift_left_mag(Mag{3}, 3000)),
            big::shift_left_mag(Mag{1}, 3000));
}

TEST(Bignum, MultiplicationMatchesSchoolbookBelowAndAboveTheKaratsubaThreshold) {
  Gen g;
  for (int i = 0; i < 3000; ++i) {
    // Mostly small, some long and unbalanced to reach the split paths.
    size_t max_a = i % 10 == 0 ? 400 : 60, max_b = i % 3 == 0 ? 200 : 60;
    Mag a = g.mag(max_a), b = g.mag(max_b);
    ASSERT_EQ(big::mul_mag(a, b), ref_mul(a, b)) << "case " << i;
  }
  Mag a = g.mag(300);
  EXPECT_EQ(big::mul_mag(a, a), ref_mul(a, a));
}

TEST(Bignum, DivisionMatchesLongDivision) {
  Gen g;
  for (int i = 0; i < 4000; ++i) {
    Mag a = g.mag(24), b = g.mag(i % 4 == 0 ? 2 : 12);
    Mag q, r, rq, rr;
    big::divmod_mag(a, b, q, r);
    ref_divmod(a, b, rq, rr);
    ASSERT_EQ(q, rq) << "case " << i;
    ASSERT_EQ(r, rr) << "case " << i;
  }
}

TEST(Bignum, DivisionWithRemainderJustBelowTheDivisor) {
  // a = q*b + (b - 1): the quotient estimate must be corrected down.
  Gen g;
  for (int i = 0; i < 1000; ++i) {
    Mag b = g.mag(8), q0 = g.mag(8);
    Mag r0 = big::sub_mag(b, Mag{1});
    Mag a = big::add_mag(big::mul_mag(q0, b), r0);
    Mag q, r;
    big::divmod_mag(a, b, q, r);
    ASSERT_EQ(q, q0);
    ASSERT_EQ(r, r0);
  }
}

TEST(Bignum, TextConversionMatchesDigitByDigitDivision) {
  Gen g;
  const int radixes[] = {2, 3, 7, 10, 16, 36};
  for (int i = 0; i < 600; ++i) {
    int radix = radixes[i % 6];
    Mag a = g.mag(i % 20 == 0 ? 300 : 40);
    std::string text = big::to_text(a, radix);
    ASSERT_EQ(text, ref_text(a, radix)) << "case " << i << " radix " << radix;
    ASSERT_EQ(big::from_text(text.data(), text.size(), radix), a);
  }
}

TEST(Bignum, PreparedDivisorsMatchKnuthDivision) {
  // Divisors above a lowered Newton threshold, so that the reciprocal
  // recursion runs too, and dividends below their squares.
  Gen g;
  for (int i = 0; i < 60; ++i) {
    Mag d = g.mag(400);
    while (d.size() < 121) d.insert(d.begin(), g.limb());
    big::Divisor div(d, 120);
    for (int j = 0; j < 5; ++j) {
      Mag x = big::mul_mag(g.mag(d.size()), d);
      if (j == 1) x = big::sub_mag(big::mul_mag(d, d), Mag{1});    // the largest allowed
      if (j == 2) x = big::add_mag(x, big::sub_mag(d, Mag{1}));  // remainder d - 1
      if (big::compare_mag(x, big::mul_mag(d, d)) >= 0) continue;
      Mag q, r, kq, kr;
      div.divmod(x, q, r);
      big::divmod_knuth(x, d, kq, kr);
      ASSERT_EQ(q, kq) << i << " " << j;
      ASSERT_EQ(r, kr) << i << " " << j;
    }
  }
}

TEST(Bignum, LongTextConversionMatchesTheReference) {
  // Long enough that the split uses powers with prepared reciprocals.
  Gen g;
  for (int radix : {10, 36, 7}) {
    Mag a = g.mag(3000);
    while (a.size() < 2500) a.push_back(g.limb() | 1);
    std::string text = big::to_text(a, radix);
    ASSERT_EQ(text, ref_text(a, radix)) << radix;
    ASSERT_EQ(big::from_text(text.data(), text.size(), radix), a);
  }
}

TEST(Bignum, ShiftsAndBitwiseAgreeWithArithmetic) {
  Gen g;
  for (int i = 0; i < 2000; ++i) {
    big::Int x;
    x.mag = g.mag(6);
    x.neg = i % 2;
    int64_t s = static_cast<int64_t>(g.rng() % 200);
    // Left shift multiplies by 2^s; right shift floors the quotient.
    big::Int p2;
    p2.mag = big::shift_left_mag(Mag{1}, static_cast<uint64_t>(s));
    ASSERT_EQ(big::compare(big::ash(x, s), big::mul(x, p2)), 0);
    big::Int q, r;
    big::divmod_trunc(x, p2, q, r);
    if (r.neg) q = big::sub(q, big::from_int64(1));
    ASSERT_EQ(big::compare(big::ash(x, -s), q), 0) << "case " << i;
    // x AND y + x IOR y = x + y; x XOR y = (x IOR y) - (x AND y).
    big::Int y;
    y.mag = g.mag(6);
    y.neg = (i / 2) % 2;
    big::Int a = big::bitwise(big::BitOp::AND, x, y), o = big::bitwise(big::BitOp::IOR, x, y);
    ASSERT_EQ(big::compare(big::add(a, o), big::add(x, y)), 0);
    ASSERT_EQ(big::compare(big::bitwise(big::BitOp::XOR, x, y), big::sub(o, a)), 0);
    // NAND is the complement of AND: -a - 1.
    ASSERT_EQ(big::compare(big::bitwise(big::BitOp::NAND, x, y), big::sub(big::negate(a), big::from_int64(1))), 0);
  }
}

class BignumNodes : public SymbolFixture {};

TEST_F(BignumNodes, DigitLayoutAndNormalisation) {
  // 2^64 + 5: five digits, most significant first, sign unit 0.
  big::Int x;
  x.mag = {5, 0, 1};
  Node* n = integer_node(x);
  ASSERT_EQ(type_of(n), BIGNUM);
  ASSERT_EQ(n->count, 5);
  const uint16_t expect[] = {0, 1, 0, 0, 0, 5};
  for (int i = 0; i <= 5; ++i) EXPECT_EQ(n->digits[i], expect[i]) << i;
  x.neg = true;
  EXPECT_EQ(integer_node(x)->digits[0], 1);
  // The FIXNUM boundary: 2^31 is a BIGNUM of two digits, -2^31 a FIXNUM.
  Node* two31 = integer_node(big::from_int64(int64_t{1} << 31));
  ASSERT_EQ(type_of(two31), BIGNUM);
  EXPECT_EQ(two31->count, 2);
  EXPECT_EQ(two31->digits[1], 0x8000);
  EXPECT_EQ(type_of(integer_node(big::from_int64(-(int64_t{1} << 31)))), FIXNUM);
  // A node with a leading zero digit reads as its value.
  Node* padded = new_bignum(4);
  padded->digits[4] = 7;
  big::Int v = integer_value(padded);
  EXPECT_EQ(v.mag, Mag{7});
}

TEST_F(BignumNodes, ConversionToDoubleTakesFourDigitsAndOverflowsToInfinity) {
  big::Int x;
  x.mag = big::shift_left_mag(Mag{3}, 100);
  EXPECT_EQ(int_to_double(x), 3 * std::ldexp(1.0, 100));
  x.mag = big::shift_left_mag(Mag{1}, 1100 * 32 - 1);
  EXPECT_TRUE(std::isinf(int_to_double(x)));
  x.neg = true;
  EXPECT_EQ(int_to_double(x), -HUGE_VAL);
  EXPECT_EQ(big::compare(int_from_double(-1.5e30), big::negate(int_from_double(1.5e30))), 0);
  EXPECT_EQ(int_to_double(int_from_double(1.5e30)), 1.5e30);
}

}  // namespace vorle::test
