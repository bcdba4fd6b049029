// The native stack guard and SET-STACK-MARK.
#include "kernel/stackcheck.h"

#include "kernel/args.h"
#include "kernel/store.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

namespace vorle {

int stack_mark = STACK_MARK_DEFAULT;
bool stack_full_flag = false;
int stack_mark_pauses = 0;

// Reached only when fewer bytes than the active threshold are left: the mark
// while no warning has been given, 512 afterwards.
void system_stack_exhausted(intptr_t left) {
  if (stack_mark_pauses > 0) {
    if (left <= 511) signal_abort(msg::system_stack_overflow);
    return;
  }
  if (!stack_full_flag) {
    if (stack_mark <= left) return;
    stack_full_flag = true;
    if (left > 512) {
      // Continuing goes on with the flag set, down to the hard limit.
      signal_cerror(msg::use_full_stack, msg::system_stack_low, make_fixnum(left));
      return;
    }
    signal_abort(msg::system_stack_overflow);
  }
  if (left <= 511) signal_abort(msg::system_stack_overflow);
}

// (SET-STACK-MARK n): a mark too close to the bytes left becomes the bytes
// left, and any mark of 512 or less becomes 512.  Returns the previous mark.
// Arguments after the first are not examined.
Node* bi_set_stack_mark() {
  int64_t m = fixnum_value(next_fixnum_argument());
  intptr_t left = native_stack_left();
  if (m > left - 512) m = left;
  if (m <= STACK_MARK_DEFAULT) m = STACK_MARK_DEFAULT;
  int previous = stack_mark;
  stack_mark = static_cast<int>(m);
  return make_fixnum(previous);
}

}  // namespace vorle
