// Comparison and numeric equality, and the built-ins = /= < <= > >= MIN MAX.
#include "kernel/args.h"
#include "numbers/number_internal.h"
#include "kernel/symbols.h"

namespace vorle {

namespace {

// Orders and equates numbers of mixed types for the comparison built-ins, MIN and MAX. Two FIXNUMs
// are compared directly; otherwise the kinds of both operands are merged into one class, which
// selects integer, rational or floating comparison. The ordering built-ins and = walk adjacent
// argument pairs, while /= has to look at every pair.
int sign_of(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

int compare_doubles(double a, double b) { return a < b ? -1 : a > b ? 1 : 0; }

int compare_classified(Node* a, Node* b, Class c) {
  switch (c) {
    // Doubles represent every 32-bit integer exactly, so nothing is lost here.
    case C_FIXNUM: return compare_doubles(fixnum_value(a), fixnum_value(b));
    case C_INTEGER: return big::compare(integer_value(a), integer_value(b));
    case C_RATIONAL: {
      Rat x, y;
      rational_value(a, x);
      rational_value(b, y);
      // Cross-multiplying avoids division: 1/2 against 2/3 compares 1*3 with 2*2, giving -1. The
      // order holds only while both denominators are positive.
      return big::compare(big::mul(x.num, y.den), big::mul(y.num, x.den));
    }
    default: return compare_doubles(real_to_double(a), real_to_double(b));
  }
}

}  // namespace

int num_compare(Node* a, Node* b) {
  if (fixnump(a) && fixnump(b)) return sign_of((fixnum_value(a) > fixnum_value(b)) - (fixnum_value(a) < fixnum_value(b)));
  Kind ka = checked_kind(a), kb = checked_kind(b);
  // Kinds from K_RCOMPLEX upward have no order, so they are refused here, though num_equal accepts
  // them.
  if (ka >= K_RCOMPLEX) bad_argument(a);
  if (kb >= K_RCOMPLEX) bad_argument(b);
  return compare_classified(a, b, classify(ka, kb));
}

bool num_equal(Node* a, Node* b) {
  if (fixnump(a) && fixnump(b)) return fixnum_value(a) == fixnum_value(b);
  Kind ka = checked_kind(a), kb = checked_kind(b);
  Class c = classify(ka, kb);
  if (c == C_RCOMPLEX)
    return num_equal(real_part_of(a), real_part_of(b)) && num_equal(imag_part_of(a), imag_part_of(b));
  if (c == C_FCOMPLEX) {
    double w, x, y, z;
    complex_doubles(a, w, x);
    complex_doubles(b, y, z);
    return w == y && x == z;
  }
  // Tested with == directly, because compare_doubles returns 0 whenever neither side is smaller,
  // which includes a NaN operand.
  if (c == C_FLOAT) return real_to_double(a) == real_to_double(b);
  return compare_classified(a, b, c) == 0;
}

namespace {

// The chain of adjacent pairs, stopping at the first pair that fails.
template <typename Holds>
Node* compare_chain(Holds holds) {
  Node* prev = next_argument();
  // A sole argument never reaches a pair test, so its type is checked here; the result is then T.
  checked_kind(prev);
  while (more_arguments()) {
    Node* next = next_argument();
    // Returning here leaves later arguments unread, so their types are not checked either.
    if (!holds(prev, next)) return NIL;
    prev = next;
  }
  return s_t;
}

// Two FIXNUMs, the common case, without any further dispatch.
#define VORLE_FIXNUM_PAIR(op)                                                      \
  if (arg_count == 2 && fixnump(arg_ptr[0]) && fixnump(arg_ptr[1])) [[likely]] { \
    bool r = fixnum_value(arg_ptr[0]) op fixnum_value(arg_ptr[1]);                 \
    arg_ptr += 2;                                                                  \
    arg_count = 0;                                                                 \
    return r ? s_t : NIL;                                                          \
  }

Node* min_max(bool max) {
  Node* best = next_argument();
  Kind k = checked_kind(best);
  if (!more_arguments()) return best;
  if (k >= K_RCOMPLEX) bad_argument(best);
  while (more_arguments()) {
    Node* next = next_argument();
    int c;
    if (fixnump(best) && fixnump(next))
      c = fixnum_value(best) < fixnum_value(next) ? -1 : fixnum_value(best) > fixnum_value(next) ? 1 : 0;
    else
      c = num_compare(best, next);
    // The strict test keeps the earlier argument on a tie: the maximum of 1 and 1.0 is whichever
    // came first, in its own type.
    if (max ? c < 0 : c > 0) best = next;
  }
  return best;
}

}  // namespace

// Exactly two FIXNUMs are answered by the macro, which reads the argument array and consumes both
// entries itself. Other calls fall through to the chain, so three arguments 1 2 3 test 1 < 2 and
// then 2 < 3.
Node* bi_lt() {
  VORLE_FIXNUM_PAIR(<)
  return compare_chain([](Node* a, Node* b) { return num_compare(a, b) < 0; });
}

Node* bi_le() {
  VORLE_FIXNUM_PAIR(<=)
  return compare_chain([](Node* a, Node* b) { return num_compare(a, b) <= 0; });
}

Node* bi_gt() {
  VORLE_FIXNUM_PAIR(>)
  return compare_chain([](Node* a, Node* b) { return num_compare(a, b) > 0; });
}

Node* bi_ge() {
  VORLE_FIXNUM_PAIR(>=)
  return compare_chain([](Node* a, Node* b) { return num_compare(a, b) >= 0; });
}

Node* bi_num_eq() {
  VORLE_FIXNUM_PAIR(==)
  return compare_chain([](Node* a, Node* b) { return num_equal(a, b); });
}

// Adjacent pairs are not enough here: 1 2 1 has two unequal neighbours, yet must give NIL because
// the first and last are equal. All pairs are tried, so the cost grows with the square of the
// argument count.
Node* bi_num_ne() {
  Node* first = next_argument();
  checked_kind(first);
  // next_argument has already moved past the first argument, so stepping back one makes args[0]
  // the first and n the full count.
  Node** args = arg_ptr - 1;
  int n = arg_count + 1;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (num_equal(args[i], args[j])) return NIL;
  arg_ptr += arg_count;
  arg_count = 0;
  return s_t;
}

Node* bi_min() { return min_max(false); }
Node* bi_max() { return min_max(true); }

}  // namespace vorle
