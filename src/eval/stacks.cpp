// The evaluation stack and the argument stack.
#include "eval/stacks.h"

#include "store/store.h"
#include "toplevel/errors.h"
#include "toplevel/messages.h"

namespace vorle {

Node** eval_stack[EVAL_STACK_SLOTS];
Node*** eval_top = eval_stack;
Node*** const eval_end = eval_stack + EVAL_STACK_SLOTS;

Node* arg_stack[ARG_STACK_SLOTS];
// Slot 0 is the bottom link, so a first frame starts at slot 1 and finish_frame stores distance 1.
Node** arg_sp = arg_stack + 1;
Node** arg_fp = arg_stack;
Node* const* const arg_end = arg_stack + ARG_STACK_SLOTS;

Node** arg_ptr = arg_stack + 1;
int arg_count = 0;

void eval_stack_overflow() { signal_abort(msg::eval_stack_overflow); }
// Must not return, as arg_push would then store at arg_end.
void arg_stack_overflow() { signal_abort(msg::arg_stack_overflow); }

void stacks_init() {
  // Only the pointers go back; higher slots keep their old values.
  eval_top = eval_stack;
  arg_stack[0] = NIL;
  arg_fp = arg_stack;
  arg_sp = arg_stack + 1;
  arg_ptr = arg_sp;
  arg_count = 0;
}

Node** begin_frame(Node* fn) {
  Node** frame = arg_sp;
  if (arg_end - arg_sp < 3) [[unlikely]] arg_stack_overflow();
  arg_sp[0] = small_fixnum(0);  // distance, set by finish_frame
  arg_sp[1] = fn;
  arg_sp[2] = NIL;
  arg_sp += 3;
  return frame;
}

void finish_frame(Node** frame, int argc) {
  // The distance is stored as a FIXNUM; it may need a fresh node, so the
  // frame is made current only after both numbers are in place.
  Node* count = make_fixnum(argc);
  frame[2] = count;
  Node* distance = make_fixnum(frame - arg_fp);
  frame[0] = distance;
  arg_fp = frame;
}

void pop_frame() {
  arg_sp = arg_fp;
  arg_fp -= fixnum_value(arg_fp[0]);
}

}  // namespace vorle
