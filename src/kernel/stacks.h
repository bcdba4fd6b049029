// The argument stack and the argument cursor.  The evaluation stack and
// Protect are the collector's (kernel/roots.h); they are included here, so
// that code using the evaluator's stacks finds them all through this header.
//
// The argument stack carries argument frames: slot 0 the distance to the
// previous frame (a FIXNUM), slot 1 the function, slot 2 the argument count
// (a FIXNUM), then the arguments.  Slot 0 of the whole stack holds NIL and is
// the bottom frame's link.
//
// Both stacks are reserved at their limits in uninitialised static storage:
// the operating system gives them memory page by page as they are first
// touched, so a deep recursion grows them on demand and a shallow session
// pays for little more than it uses.  A computation that reaches a limit
// gets "evaluation stack overflow" or "argument stack overflow", a severe
// error that returns to the top level (or the innermost ERRSET).
#pragma once

#include "kernel/node.h"
#include "kernel/roots.h"
#include "kernel/store.h"

#include <cstdint>

namespace vorle {

// The limit of the argument stack (see kernel/roots.h).
constexpr int ARG_STACK_SLOTS = 10416 * ARG_STACK_SCALE;

extern Node* arg_stack[ARG_STACK_SLOTS];
extern Node** arg_sp;                    // next free slot
extern Node** arg_fp;                    // first slot of the current frame
extern Node* const* const arg_end;

// The argument cursor.
extern Node** arg_ptr;
extern int arg_count;

[[noreturn]] void arg_stack_overflow();

void stacks_init();

inline void arg_push(Node* v) {
  if (arg_sp >= arg_end) [[unlikely]] arg_stack_overflow();
  *arg_sp++ = v;
}

// Starts a frame for a call of fn; returns the position of the new frame,
// which becomes current with finish_frame once the arguments are pushed.
inline Node** begin_frame(Node* fn) {
  Node** frame = arg_sp;
  if (arg_end - arg_sp < 3) [[unlikely]] arg_stack_overflow();
  arg_sp[0] = small_fixnum(0);  // distance, set by finish_frame
  arg_sp[1] = fn;
  arg_sp[2] = NIL;
  arg_sp += 3;
  return frame;
}

inline void finish_frame(Node** frame, int argc) {
  // The distance is stored as a FIXNUM; it may need a fresh node, so the
  // frame is made current only after both numbers are in place.
  // Both are never negative, so only the upper end of the shared range is
  // tested.
  Node* count = argc <= FIXNUM_CACHE_HIGH ? small_fixnum(argc) : new_fixnum(argc);
  frame[2] = count;
  int64_t gap = frame - arg_fp;
  Node* distance = gap <= FIXNUM_CACHE_HIGH ? small_fixnum(static_cast<int>(gap)) : new_fixnum(gap);
  frame[0] = distance;
  arg_fp = frame;
}

inline void pop_frame() {
  arg_sp = arg_fp;
  arg_fp -= fixnum_value(arg_fp[0]);
}

inline int frame_argc(Node** frame) { return fixnum_value(frame[2]); }

// Saves and restores the argument cursor around a call.
struct CursorSave {
  Node** ptr = arg_ptr;
  int count = arg_count;
  ~CursorSave() { arg_ptr = ptr; arg_count = count; }
};

}  // namespace vorle
