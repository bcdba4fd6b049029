// Tracing and the evaluation hooks: the entry and exit lines of traced
// calls, TRACE, UNTRACE, EVALHOOK and APPLYHOOK.
//
// The trace lines are written by the printer, which may send messages to
// objects, through a hook the top level installs; they run as a native
// section (kernel/context.h), so a jump out of them travels as an
// exception.
#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "eval/walk.h"
#include "kernel/code_writes.h"
#include "kernel/store.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"

namespace vorle {

int trace_depth = 0;

TraceLineWriter trace_line_writer = nullptr;

void trace_entering(Node* entry, int argc, Node** args) {
  NativeSection native;
  Node* old_dyn = dyn_env;
  Protect guard{entry, old_dyn};
  bind_special(sv_tracelist, NIL);
  const int depth = trace_depth++;
  if (trace_line_writer) trace_line_writer(true, depth, entry, argc, args);
  unbind_to(old_dyn);
}

void trace_exiting(Node* entry) {
  NativeSection native;
  Node* old_dyn = dyn_env;
  Protect guard{entry, old_dyn};
  --trace_depth;
  bind_special(sv_tracelist, NIL);
  // The values wait on the argument stack while they are printed.
  const int count = mv_count;
  Node** saved = arg_sp;
  for (int i = 0; i < count; ++i) arg_push(mv_buffer[i]);
  if (trace_line_writer) trace_line_writer(false, trace_depth, entry, count, saved);
  for (int i = 0; i < count; ++i) mv_buffer[i] = saved[i];
  mv_count = count;
  arg_sp = saved;
  unbind_to(old_dyn);
}

// (TRACE symbol...): a symbol not yet traced goes in front of the list.
Node* bi_trace() {
  while (more_arguments()) {
    Node* sym = next_argument();
    if (!symbolp(sym)) bad_argument(sym);
    Node* list = symbol_value(sv_tracelist);
    bool present = false;
    ListWalk walk;
    for (Node* l = list; consp(l); l = l->cdr) {
      walk.step(l);
      if (l->car == sym) present = true;
    }
    if (!present) set_symbol_value(sv_tracelist, cons(sym, list));
  }
  return symbol_value(sv_tracelist);
}

// (UNTRACE symbol...): unlinks the first occurrence of each; without
// arguments the list becomes NIL.
Node* bi_untrace() {
  if (!more_arguments()) {
    set_symbol_value(sv_tracelist, NIL);
    return NIL;
  }
  while (more_arguments()) {
    Node* sym = next_argument();
    if (!symbolp(sym)) bad_argument(sym);
    Node* list = symbol_value(sv_tracelist);
    if (consp(list) && list->car == sym) {
      set_symbol_value(sv_tracelist, list->cdr);
      continue;
    }
    ListWalk walk;
    for (Node* l = list; consp(l) && consp(l->cdr); l = l->cdr) {
      walk.step(l);
      if (l->cdr->car == sym) {
        note_code_write(l);
        l->cdr = l->cdr->cdr;
        break;
      }
    }
  }
  return symbol_value(sv_tracelist);
}

// (EVALHOOK form eval-hook apply-hook [environment]): evaluates the form,
// unseen by the hooks, with the hooks given active inside it and the
// environment (lexical . function) given, or empty ones.
Node* bi_evalhook() {
  Node* form = next_argument();
  Node* eval_hook = next_argument();
  Node* apply_hook = next_argument();
  Node* env = more_arguments() ? next_argument() : NIL;
  last_argument();
  if (env != NIL && !consp(env)) bad_argument(env);
  Node* old_dyn = dyn_env;
  Node* old_lex = lex_env;
  Node* old_fun = fun_env;
  Protect guard{form, env, old_lex, old_fun};
  bind_special(sv_evalhook, eval_hook);
  bind_special(sv_applyhook, apply_hook);
  void* old_activation = current_activation;
  current_activation = nullptr;
  lex_env = consp(env) ? env->car : NIL;
  fun_env = consp(env) ? env->cdr : NIL;
  Node* v = evaluate_unhooked(form);
  lex_env = old_lex;
  fun_env = old_fun;
  current_activation = old_activation;
  unbind_to(old_dyn);
  return v;
}

// (APPLYHOOK function arguments eval-hook apply-hook): applies the function
// to the elements of the list, not evaluated, with the hooks given active.
Node* bi_applyhook() {
  Node* fn = next_argument();
  Node* list = next_argument();
  Node* eval_hook = next_argument();
  Node* apply_hook = next_argument();
  last_argument();
  Node* old_dyn = dyn_env;
  Protect guard{fn, list};
  bind_special(sv_evalhook, eval_hook);
  bind_special(sv_applyhook, apply_hook);
  int argc = push_arguments(fn, list);
  Node* v = apply_frame(argc);
  unbind_to(old_dyn);
  return v;
}

}  // namespace vorle
