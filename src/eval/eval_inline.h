// The evaluator's inline steps, shared by the classic evaluator and the
// analysed one (eval/analysed.cpp): the keyboard poll of the evaluation
// counter, the run of a built-in's native code, the trace test and the
// lookups of a symbol's value and function.
#pragma once

#include "eval/eval.h"
#include "eval/eval_messages.h"
#include "eval/walk.h"
#include "host/console.h"
#include "kernel/context.h"
#include "kernel/env.h"
#include "kernel/errors.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "symbols/symbol.h"

#include <new>

namespace vorle {

[[noreturn]] inline void bad_function(Node* fn) { signal_error(evmsg::bad_function, fn); }

// The keyboard poll of the evaluation counter.
[[gnu::noinline]] inline void poll_keyboard() {
  eval_counter = 1000;
  NativeSection native;
  break_check();
}

// Runs the native code of a built-in: native is 1 for a native section
// (every SUBR, every FSUBR not marked jump-safe), 0 otherwise.  The try
// costs nothing on the way through; a refusal of the C++ heap inside the
// built-in, whose buffers are freed by the time it gets here, becomes an
// error once the handler is left.
inline Node* run_entry(Node* fn, int native) {
  native_calls += native;
  try {
    Node* v = fn->entry();
    native_calls -= native;
    return v;
  } catch (const std::bad_alloc&) {
    native_calls -= native;
  }
  signal_native_memory_refused();
}

// Calls fn, a SUBR or a LAMBDA closure, on the argc arguments of the
// finished frame at frame; the caller pops the frame.
inline Node* call_on_frame(Node* fn, int argc, Node** frame) {
  if (type_of(fn) == SUBR) {
    arg_ptr = frame + 3;
    arg_count = argc;
    Node* v = run_entry(fn, 1);
    if (!fn->subr.sets_values) one_value(v);
    return v;
  }
  return call_closure(fn, argc, frame + 3);
}

// True when fn is being traced from a form: the symbol is in *TRACELIST*.
inline bool traced(Node* sym) {
  Node* list = symbol_value(sv_tracelist);
  if (list == NIL) [[likely]] return false;
  ListWalk walk;
  for (; consp(list); list = list->cdr) {
    walk.step(list);
    if (list->car == sym) return true;
  }
  return false;
}

// The value of a symbol.  A constant can have no lexical binding, so its
// value cell is read at once.
//
// Otherwise the lexical frames are searched here as lookup_value searches
// them, as long as they are lists of entries; an object frame, or a value
// that is unbound, leaves the rest to get_value.
inline Node* symbol_lookup(Node* sym) {
  if (!symbol_constant(sym)) [[likely]] {
    for (Node* env = lex_env; consp(env); env = env->cdr) {
      Node* frame = env->car;
      if (frame == NIL) continue;
      if (object_frame(frame)) return get_value(sym);
      for (Node* e = frame; consp(e); e = e->cdr) {
        Node* entry = e->car;
        // Every node has the word of a CAR, so the cheaper test goes first.
        if (entry->car == sym && consp(entry)) {
          if (entry->cdr != unbound) [[likely]] return entry->cdr;
          return get_value(sym);
        }
      }
    }
  }
  Node* v = symbol_value(sym);
  if (v != unbound) [[likely]] return v;
  return get_value(sym);
}

// The visible function of a symbol: its function cell when no local
// functions exist, else the search of get_function.
inline Node* function_lookup(Node* sym) {
  if (fun_env == NIL) [[likely]] {
    Node* fn = symbol_function(sym);
    if (fn != unbound) [[likely]] return fn;
  }
  return get_function(sym);
}

}  // namespace vorle
