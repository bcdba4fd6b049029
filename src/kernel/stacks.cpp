// The argument stack, and the overflow errors of both stacks.
#include "kernel/stacks.h"

#include "kernel/store.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

namespace vorle {

// Defines the argument stack and its cursor, which the inline frame functions move, and resets
// both stacks to empty.
Node* arg_stack[ARG_STACK_SLOTS];
Node** arg_sp = arg_stack + 1;
Node** arg_fp = arg_stack;
Node* const* const arg_end = arg_stack + ARG_STACK_SLOTS;

Node** arg_ptr = arg_stack + 1;
int arg_count = 0;

void eval_stack_overflow() { signal_abort(msg::eval_stack_overflow); }
void arg_stack_overflow() { signal_abort(msg::arg_stack_overflow); }

void stacks_init() {
  eval_top = eval_stack;
  // Slot 0 is the bottom frame's link, so the first frame begins at slot 1 and finish_frame stores
  // distance 1.
  arg_stack[0] = NIL;
  arg_fp = arg_stack;
  arg_sp = arg_stack + 1;
  arg_ptr = arg_sp;
  arg_count = 0;
}

}  // namespace vorle
