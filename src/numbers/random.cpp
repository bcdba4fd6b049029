// RANDOM and MAKE-RANDOM-STATE.
//
// A random state is a STRUCT of type RANDOM-STATE with one slot, the seed (a
// FIXNUM); each draw replaces the seed by one step of the host's minimal
// standard generator.
#include "numbers/random.h"

#include "kernel/args.h"
#include "host/host.h"
#include "numbers/messages.h"
#include "numbers/number_internal.h"
#include "kernel/symbols.h"

namespace vorle {

namespace {

// Slot 0 holds the type symbol and slot 1 the seed, hence size 2. Checking that the seed is a
// FIXNUM lets callers read it without another test.
bool random_statep(const Node* s) {
  return type_of(s) == STRUCT && vector_size(s) == 2 && vector_ref(s, 0) == s_random_state &&
         fixnump(vector_ref(s, 1));
}

Node* checked_state(Node* s) {
  if (!random_statep(s)) bad_argument(s);
  return s;
}

}  // namespace

// The struct is protected because making the seed node may allocate.
Node* make_random_state(int32_t seed) {
  Node* s = new_struct(s_random_state, 1);
  Protect guard{s};
  Node* v = fixnum_result(seed);
  vector_set(s, 1, v);
  return s;
}

Node* bi_random() {
  Node* limit = next_argument();
  if (!fixnump(limit) && !flonump(limit)) bad_argument(limit);
  // The FLONUM test is negated so that a NaN limit is refused too.
  if (fixnump(limit) ? fixnum_value(limit) <= 0 : !(flonum_value(limit) > 0.0))
    signal_error(nummsg::range_error, limit);
  Node* state = more_arguments() ? next_argument() : symbol_value(sv_random_state);
  last_argument();
  checked_state(state);
  Protect guard{state};
  int32_t next = host_random(fixnum_value(vector_ref(state, 1)));
  Node* seed = fixnum_result(next);
  // The new seed is stored back in the same state, so the next draw continues from it.
  vector_set(state, 1, seed);
  if (fixnump(limit)) return fixnum_result(next % fixnum_value(limit));
  // The low 24 bits of the draw, divided by 2^24, give a fraction below 1, which scales the limit:
  // 8388608 gives 0.5, so limit 3.0 yields 1.5.
  return make_flonum(static_cast<double>(next % (1 << 24)) / 16777216.0 * flonum_value(limit));
}

// No argument or NIL copies the seed of the current state, and a given state has its own seed
// copied. The result is a new struct, so later draws from it leave the source unchanged.
Node* bi_make_random_state() {
  if (!more_arguments()) return make_random_state(fixnum_value(vector_ref(checked_state(symbol_value(sv_random_state)), 1)));
  Node* a = next_argument();
  int32_t seed;
  if (a == NIL) {
    seed = fixnum_value(vector_ref(checked_state(symbol_value(sv_random_state)), 1));
  } else if (a == s_t) {
    seed = static_cast<int32_t>(real_time());
  } else if (a == k_data) {
    seed = fixnum_value(next_fixnum_argument());
  } else {
    seed = fixnum_value(vector_ref(checked_state(a), 1));
  }
  last_argument();
  return make_random_state(seed);
}

}  // namespace vorle
