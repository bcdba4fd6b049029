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

// The evaluation counter; at 0 or less the host polls the keyboard.
extern int eval_counter;

}  // namespace vorle
