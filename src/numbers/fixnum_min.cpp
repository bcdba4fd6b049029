// Fixnum-only arithmetic and comparison: + - * < = >.  Any other argument
// type is a "bad argument type"; results outside the FIXNUM range become
// integers of any size.  The generic numeric tower replaces these.
#include "eval/args.h"
#include "numbers/integer.h"
#include "store/store.h"
#include "symbols/symbols.h"

#include <cstdint>

namespace vorle {

namespace {

inline int64_t fixnum_arg() { return fixnum_value(next_argument_of_type(FIXNUM)); }

// An accumulator step that left the 64-bit range.
[[noreturn]] void out_of_range(Node* arg) { bad_argument(arg); }

inline Node* result(int64_t v) {
  if (v >= FIXNUM_CACHE_LOW && v <= FIXNUM_CACHE_HIGH) return small_fixnum(static_cast<int>(v));
  return make_integer(v);
}

template <typename Compare>
Node* compare_chain(Compare cmp) {
  int64_t prev = fixnum_arg();
  bool holds = true;
  while (more_arguments()) {
    int64_t next = fixnum_arg();
    if (!cmp(prev, next)) holds = false;
    prev = next;
  }
  return holds ? s_t : NIL;
}

}  // namespace

Node* bi_add() {
  int64_t sum = 0;
  while (more_arguments()) {
    Node* a = *arg_ptr;
    if (__builtin_add_overflow(sum, fixnum_arg(), &sum)) out_of_range(a);
  }
  return result(sum);
}

Node* bi_subtract() {
  int64_t v = fixnum_arg();
  if (!more_arguments()) return result(-v);
  while (more_arguments()) {
    Node* a = *arg_ptr;
    if (__builtin_sub_overflow(v, fixnum_arg(), &v)) out_of_range(a);
  }
  return result(v);
}

Node* bi_multiply() {
  int64_t product = 1;
  while (more_arguments()) {
    Node* a = *arg_ptr;
    if (__builtin_mul_overflow(product, fixnum_arg(), &product)) out_of_range(a);
  }
  return result(product);
}

Node* bi_lt() {
  return compare_chain([](int64_t a, int64_t b) { return a < b; });
}

Node* bi_num_eq() {
  return compare_chain([](int64_t a, int64_t b) { return a == b; });
}

Node* bi_gt() {
  return compare_chain([](int64_t a, int64_t b) { return a > b; });
}

}  // namespace vorle
