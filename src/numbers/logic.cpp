// The bitwise built-ins on integers of any size: INTEGER-LENGTH, LOGCOUNT,
// LOGBITP, ASH, the ten two's-complement LOG functions, LOGTEST and LOGNOT.
// Two FIXNUMs are combined in 32-bit arithmetic; anything larger goes
// through the native integers.
#include "kernel/args.h"
#include "numbers/messages.h"
#include "numbers/number_internal.h"
#include "kernel/symbols.h"

namespace vorle {

namespace {

// The largest BIGNUM a shift may make, in 16-bit digits.
constexpr uint64_t MAX_SHIFT_DIGITS = 2000000;

// Takes the next argument and refuses anything but a FIXNUM or BIGNUM, so the callers can pass the
// node to integer_value without a further check.
Node* integer_argument() {
  Node* x = next_argument();
  if (!integerp(x)) bad_argument(x);
  return x;
}

// A negative operand needs no case of its own, since its 32-bit pattern already is its
// two's-complement form. For a = 5 and b = 3, ANDC2 gives 5 & ~3 = 4.
int32_t fixnum_bitop(big::BitOp op, int32_t a, int32_t b) {
  switch (op) {
    case big::BitOp::AND: return a & b;
    case big::BitOp::IOR: return a | b;
    case big::BitOp::XOR: return a ^ b;
    case big::BitOp::EQV: return ~(a ^ b);
    case big::BitOp::NAND: return ~(a & b);
    case big::BitOp::NOR: return ~(a | b);
    case big::BitOp::ANDC1: return ~a & b;
    case big::BitOp::ANDC2: return a & ~b;
    case big::BitOp::ORC1: return ~a | b;
    case big::BitOp::ORC2: return a | ~b;
  }
  return 0;
}

// The 32-bit path needs both operands to be FIXNUMs; one BIGNUM sends the pair through native
// integers.
Node* bitop(big::BitOp op, Node* a, Node* b) {
  if (fixnump(a) && fixnump(b)) return fixnum_result(fixnum_bitop(op, fixnum_value(a), fixnum_value(b)));
  return integer_node(big::bitwise(op, integer_value(a), integer_value(b)));
}

// empty is the identity of op, so it is the right answer for no arguments: -1 for AND and EQV, 0
// for IOR and XOR. One argument comes back as it is.
Node* fold(big::BitOp op, int empty) {
  if (!more_arguments()) return fixnum_result(empty);
  Node* acc = integer_argument();
  // Each bitop may allocate, so the running result has to stay protected across the loop.
  Protect guard{acc};
  while (more_arguments()) acc = bitop(op, acc, integer_argument());
  return acc;
}

Node* two_argument(big::BitOp op) {
  Node* a = integer_argument();
  Node* b = integer_argument();
  last_argument();
  return bitop(op, a, b);
}

// |x| for x >= 0, else |x| - 1: the magnitude whose bits INTEGER-LENGTH and
// LOGCOUNT look at.
big::Mag counted_bits(const Node* x) {
  big::Int v = integer_value(x);
  // For negative x, |x| - 1 equals ~x, so the bits that differ from the sign are the ones counted:
  // -8 gives 7, hence length 3 and count 3.
  if (v.neg) return big::sub_mag(v.mag, big::Mag{1});
  return v.mag;
}

}  // namespace

Node* bi_logand() { return fold(big::BitOp::AND, -1); }
Node* bi_logior() { return fold(big::BitOp::IOR, 0); }
Node* bi_logxor() { return fold(big::BitOp::XOR, 0); }
Node* bi_logeqv() { return fold(big::BitOp::EQV, -1); }
Node* bi_lognand() { return two_argument(big::BitOp::NAND); }
Node* bi_lognor() { return two_argument(big::BitOp::NOR); }
Node* bi_logandc1() { return two_argument(big::BitOp::ANDC1); }
Node* bi_logandc2() { return two_argument(big::BitOp::ANDC2); }
Node* bi_logorc1() { return two_argument(big::BitOp::ORC1); }
Node* bi_logorc2() { return two_argument(big::BitOp::ORC2); }

Node* bi_logtest() {
  Node* a = integer_argument();
  Node* b = integer_argument();
  last_argument();
  if (fixnump(a) && fixnump(b)) return (fixnum_value(a) & fixnum_value(b)) ? s_t : NIL;
  return big::bitwise(big::BitOp::AND, integer_value(a), integer_value(b)).zero() ? NIL : s_t;
}

Node* bi_lognot() {
  Node* x = integer_argument();
  last_argument();
  if (fixnump(x)) return fixnum_result(~fixnum_value(x));
  // ~x equals -x - 1 in two's complement, which needs no bit access to the sign and magnitude
  // form.
  return integer_node(big::sub(big::negate(integer_value(x)), big::from_int64(1)));
}

Node* bi_integer_length() {
  Node* x = integer_argument();
  last_argument();
  return fixnum_result(static_cast<int64_t>(big::bit_length(counted_bits(x))));
}

Node* bi_logcount() {
  Node* x = integer_argument();
  last_argument();
  return fixnum_result(static_cast<int64_t>(big::popcount(counted_bits(x))));
}

Node* bi_logbitp() {
  Node* index = next_fixnum_argument();
  Node* x = integer_argument();
  last_argument();
  int32_t i = fixnum_value(index);
  if (i < 0) signal_error(nummsg::must_be_non_negative, index);
  big::Int v = integer_value(x);
  // A bit of a negative x is the inverse of the same bit of |x| - 1. For -4 the magnitude becomes
  // 3 (binary 011), so bit 0 reads 0 and bit 2 reads 1.
  bool bit = v.neg ? !big::test_bit(big::sub_mag(v.mag, big::Mag{1}), static_cast<uint64_t>(i))
                   : big::test_bit(v.mag, static_cast<uint64_t>(i));
  return bit ? s_t : NIL;
}

Node* bi_ash() {
  Node* x = integer_argument();
  Node* count = next_fixnum_argument();
  last_argument();
  int64_t s = fixnum_value(count);
  if (fixnump(x)) {
    int64_t v = fixnum_value(x);
    // The arithmetic right shift rounds toward minus infinity: -5 by -1 gives -3. From -63 down
    // only the sign is left, and the test keeps the shift count below the 64-bit width.
    if (s <= 0) return fixnum_result(s <= -63 ? (v < 0 ? -1 : 0) : v >> -s);
    // A 32-bit value shifted by at most 31 stays within 2^62 in magnitude, so it fits 64 bits. The
    // shift is done unsigned to avoid shifting a negative number left.
    if (s < 32) return integer_from_int64(static_cast<int64_t>(static_cast<uint64_t>(v) << s));
  }
  big::Int v = integer_value(x);
  if (s > 0) {
    // Estimates the result size in 16-bit digits, rounding up, before big::ash does any work. For
    // x = 1 and s = 100: one digit, raised to 2, plus 6, plus 1 for the partial digit, makes 9.
    uint64_t digits = (big::bit_length(v.mag) + 15) / 16;
    if (digits < 2) digits = 2;
    uint64_t total = digits + static_cast<uint64_t>(s) / 16 + (s % 16 ? 1 : 0);
    if (total > MAX_SHIFT_DIGITS) signal_error(nummsg::shift_too_large);
  }
  return integer_node(big::ash(v, s));
}

}  // namespace vorle
