// The evaluator's global state that the collector treats as roots: the three
// environments and the multiple-value buffer.
#pragma once

#include "kernel/node.h"

namespace vorle {

// Lexical environment: a list of frames, innermost first.
extern Node* lex_env;
// Whether a frame of the lexical environment is an object frame
// (object . class), which holds the object's variables instead of entries.
inline bool object_frame(const Node* frame) { return consp(frame) && objectp(frame->car); }
// Function environment: a list of frames of (name . closure) entries.
extern Node* fun_env;
// Dynamic environment: a list of (symbol . saved value), newest first.
extern Node* dyn_env;

constexpr int MV_LIMIT = 128;
extern int mv_count;
extern Node* mv_buffer[MV_LIMIT];

// One value: the usual result of evaluation.
inline Node* one_value(Node* v) {
  mv_count = 1;
  mv_buffer[0] = v;
  return v;
}

// Undoes dynamic bindings back to the remembered list head.
inline void unbind_to(Node* head) {
  while (dyn_env != head) {
    Node* entry = dyn_env->car;
    entry->car->slots[0] = entry->cdr;
    dyn_env = dyn_env->cdr;
  }
}

// The analysed closure body running now (eval/analysed.h), or null while
// classic evaluation runs.  While it is set, lex_env and fun_env are not kept
// up to date: its variables live in frame slots, and the association lists
// are made only when something asks for them.  Code about to evaluate in the
// current lexical environment, or to hand it to someone, calls
// enter_classic() first and puts the result back with leave_classic(); a
// context frame puts back the value it found, so a jump needs no more.
extern void* current_activation;
// The analysed activations running (a context frame puts it back too).
extern int activation_depth;
using EnvironmentSync = void (*)();
extern EnvironmentSync environment_sync;

inline void* enter_classic() {
  void* a = current_activation;
  if (a) [[unlikely]] {
    environment_sync();
    current_activation = nullptr;
  }
  return a;
}
inline void leave_classic(void* a) { current_activation = a; }

// The evaluation counter; at 0 or less the host polls the keyboard.
extern int eval_counter;

}  // namespace vorle
