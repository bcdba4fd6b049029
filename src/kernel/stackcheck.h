// The guard against runaway native recursion.
//
// Every evaluation of a cons form and every step of a recursive walk over
// data calls check_system_stack().  The bytes left are the native stack budget
// less the depth of the caller below the base that the host layer recorded at
// start-up.  Two globals steer the check: the stack mark (a warning is given
// when fewer bytes than the mark are left) and the full-stack flag (set once
// the warning has been given, so that only the hard limit remains).
#pragma once

#include "host/host.h"
#include "kernel/context.h"

#include <cstdint>

namespace vorle {

constexpr int STACK_MARK_DEFAULT = 512;

// The warning threshold in bytes; SET-STACK-MARK changes it.
extern int stack_mark;
// Set when the low-stack warning has been given (or the limit reached); the
// top-level loop clears it each time it starts.
extern bool stack_full_flag;

// While positive, the mark gives no warning and only the hard limit holds:
// reading a form at a prompt, printing its values and printing an error
// report always have room, whatever mark a program set.
extern int stack_mark_pauses;

// Pauses the mark for its lifetime.  As a restoring guard it opens a native
// section, so that a jump out of it travels as an exception and the count is
// put back.
class StackMarkPause : RestoringGuard {
 public:
  StackMarkPause() { ++stack_mark_pauses; }
  ~StackMarkPause() { --stack_mark_pauses; }
  StackMarkPause(const StackMarkPause&) = delete;
  StackMarkPause& operator=(const StackMarkPause&) = delete;
};

// The native room an error report gets when it is printed close to the hard
// limit (an error signalled at the bottom of a deep recursion): the thread's
// stack always has this margin beyond the budget.
constexpr intptr_t REPORT_NATIVE_ROOM = 256 * 1024;

// Bytes of the native stack budget left at the caller's depth.  Without a
// recorded base (code that runs before host_init) the whole budget is left.
inline intptr_t native_stack_left() {
  char probe;
  if (native_stack_base == nullptr) return static_cast<intptr_t>(native_stack_budget);
  intptr_t depth = reinterpret_cast<intptr_t>(native_stack_base) - reinterpret_cast<intptr_t>(&probe);
  if (depth < 0) depth = 0;
  return static_cast<intptr_t>(native_stack_budget) - depth;
}

// The slow path: warns (continuable) or signals "system stack overflow".
void system_stack_exhausted(intptr_t left);

// The mark is never below STACK_MARK_DEFAULT, so fewer bytes left than the
// mark is the one case the slow path has anything to do (it applies the
// threshold of the flag).  Without a recorded base the depth is negative.
[[gnu::always_inline]] inline void check_system_stack() {
  char probe;
  intptr_t depth = reinterpret_cast<intptr_t>(native_stack_base) - reinterpret_cast<intptr_t>(&probe);
  if (depth > static_cast<intptr_t>(native_stack_budget) - stack_mark) [[unlikely]]
    system_stack_exhausted(native_stack_left());
}

}  // namespace vorle
