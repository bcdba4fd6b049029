// The evaluation stack, the argument stack and the argument cursor.
//
// The evaluation stack holds addresses of node-pointer variables that the
// collector treats as roots.  Protect is the only way code pushes on it:
//
//     Node* list = NIL;
//     Protect guard{list, item};
//
// The guard pushes the addresses in its constructor and resets the top to
// the level it found in its destructor.  A non-local exit resets the top to
// the level saved in the context frame it lands in.
//
// The argument stack carries argument frames: slot 0 the distance to the
// previous frame (a FIXNUM), slot 1 the function, slot 2 the argument count
// (a FIXNUM), then the arguments.  Slot 0 of the whole stack holds NIL and is
// the bottom frame's link.
#pragma once

#include "store/node.h"

#include <cstdint>
#include <initializer_list>

namespace vorle {

constexpr int EVAL_STACK_SLOTS = 7812;
constexpr int ARG_STACK_SLOTS = 10416;

extern Node** eval_stack[EVAL_STACK_SLOTS];
extern Node*** eval_top;                 // next free slot (grows upwards)
extern Node*** const eval_end;

extern Node* arg_stack[ARG_STACK_SLOTS];
extern Node** arg_sp;                    // next free slot
extern Node** arg_fp;                    // first slot of the current frame
extern Node* const* const arg_end;

// The argument cursor.
extern Node** arg_ptr;
extern int arg_count;

[[noreturn]] void eval_stack_overflow();
[[noreturn]] void arg_stack_overflow();

void stacks_init();

class Protect {
 public:
  template <typename... T>
  explicit Protect(T&... vars) : saved_(eval_top) {
    if (eval_end - eval_top < static_cast<long>(sizeof...(T))) [[unlikely]] eval_stack_overflow();
    ((*eval_top++ = &vars), ...);
  }
  ~Protect() { eval_top = saved_; }
  Protect(const Protect&) = delete;
  Protect& operator=(const Protect&) = delete;

 private:
  Node*** saved_;
};

inline void arg_push(Node* v) {
  if (arg_sp >= arg_end) [[unlikely]] arg_stack_overflow();
  *arg_sp++ = v;
}

// Starts a frame for a call of fn; returns the position of the new frame,
// which becomes current with finish_frame once the arguments are pushed.
Node** begin_frame(Node* fn);
void finish_frame(Node** frame, int argc);
void pop_frame();

inline int frame_argc(Node** frame) { return fixnum_value(frame[2]); }

// Saves and restores the argument cursor around a call.
struct CursorSave {
  Node** ptr = arg_ptr;
  int count = arg_count;
  ~CursorSave() { arg_ptr = ptr; arg_count = count; }
};

}  // namespace vorle
