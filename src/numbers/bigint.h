// Native arbitrary-precision integers: the arithmetic behind BIGNUM nodes.
//
// A magnitude (Mag) is a vector of 32-bit limbs, least significant first,
// with no high zero limbs; zero is the empty vector.  An Int is a sign and a
// magnitude; zero is never negative.  Nothing here touches the node store:
// the number built-ins read their operands into Ints, compute, and build one
// result node at the end (numbers/bignum.h converts between the two forms).
//
// Multiplication is schoolbook below KARATSUBA_THRESHOLD limbs and
// Karatsuba above; division is Knuth's algorithm D; text conversion in a
// radix that is not a power of two divides by powers of the radix, divide
// and conquer, so that long numbers do not take time quadratic in their
// length with a large constant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorle::big {

using Limb = uint32_t;
using Mag = std::vector<Limb>;

// The largest magnitude any operation may produce, in limbs (two 16-bit
// BIGNUM digits each): 1,000,000 limbs are 2,000,000 digits, about 9.6
// million decimal digits.  A larger result signals "insufficient string
// space" before any work is done.
constexpr size_t MAX_LIMBS = 1000000;
constexpr size_t KARATSUBA_THRESHOLD = 40;

// Signals "insufficient string space" when a result of n limbs is refused.
void check_size(size_t limbs);

inline void trim(Mag& m) {
  while (!m.empty() && m.back() == 0) m.pop_back();
}

int compare_mag(const Mag& a, const Mag& b);
Mag add_mag(const Mag& a, const Mag& b);
Mag sub_mag(const Mag& a, const Mag& b);  // requires a >= b
Mag mul_mag(const Mag& a, const Mag& b);
// Truncating division, b not zero.
void divmod_mag(const Mag& a, const Mag& b, Mag& q, Mag& r);
void divmod_knuth(const Mag& a, const Mag& b, Mag& q, Mag& r);  // the same, unguarded
// Signals "memory allocation failure in bignum calculations".
[[noreturn]] void no_memory();
// a := a / d in place, returning the remainder; d not zero.
Limb divmod_small(Mag& a, Limb d);
// a := a * m + add in place.
void mul_add_small(Mag& a, Limb m, Limb add);
Mag shift_left_mag(const Mag& a, uint64_t bits);
// a >> bits; *lost is set when a 1 bit was shifted out.
Mag shift_right_mag(const Mag& a, uint64_t bits, bool* lost = nullptr);
uint64_t bit_length(const Mag& a);
uint64_t popcount(const Mag& a);
bool test_bit(const Mag& a, uint64_t bit);
// The greatest common divisor (Lehmer's algorithm); gcd_mag(a, 0) is a.
// It polls the keyboard now and then, so it may jump (Ctrl-C).
Mag gcd_mag(Mag a, Mag b);

// A divisor prepared for repeated division.  Above a size threshold it keeps
// a reciprocal found by Newton's iteration, so that a quotient of a number
// below the divisor's square costs two multiplications instead of the
// quadratic steps of Knuth's algorithm; below it, Knuth's algorithm is used.
// Measured: below about 5000 limbs (48,000 decimal digits) the Karatsuba
// multiplications cost more than Knuth's division.
constexpr size_t NEWTON_THRESHOLD = 5000;

class Divisor {
 public:
  // threshold: the size from which reciprocals are used (tests lower it).
  explicit Divisor(const Mag& d, size_t threshold = NEWTON_THRESHOLD);
  // Truncating division of x by the divisor; x must be below its square.
  void divmod(const Mag& x, Mag& q, Mag& r) const;
  const Mag& value() const { return d_; }

 private:
  Mag d_;
  Mag norm_;       // d shifted left so that its top bit is set
  int shift_ = 0;  // that shift in bits
  size_t threshold_;
  mutable Mag inv_;  // floor(B^(2m) / norm_), m the limbs of norm_; made at the first use
};

struct Int {
  bool neg = false;
  Mag mag;

  bool zero() const { return mag.empty(); }
  void fix_sign() {
    if (mag.empty()) neg = false;
  }
};

Int from_int64(int64_t v);
// True when the value lies in the 64-bit signed range.
bool to_int64(const Int& x, int64_t& out);

int compare(const Int& a, const Int& b);
Int add(const Int& a, const Int& b);
Int sub(const Int& a, const Int& b);
Int mul(const Int& a, const Int& b);
Int negate(Int a);
// Truncating quotient and remainder (the remainder has the dividend's
// sign); b not zero.
void divmod_trunc(const Int& a, const Int& b, Int& q, Int& r);
// Arithmetic shift: left for s > 0, right with floor rounding for s < 0.
Int ash(const Int& a, int64_t s);

// The ten two's-complement bitwise functions, by the names of the built-ins.
enum class BitOp { AND, IOR, XOR, EQV, NAND, NOR, ANDC1, ANDC2, ORC1, ORC2 };
Int bitwise(BitOp op, const Int& a, const Int& b);

// Digits of a magnitude in radix 2..36, upper-case letters above 9, most
// significant first; "" for zero.
std::string to_text(const Mag& a, int radix);
// The magnitude of a digit string (digits of the radix only, either case).
Mag from_text(const char* text, size_t length, int radix);

}  // namespace vorle::big
