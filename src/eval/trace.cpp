// Tracing and the evaluation hooks: the entry and exit lines of traced
// calls, TRACE, UNTRACE, EVALHOOK and APPLYHOOK.
//
// The trace lines are written by the printer, which may send messages to
// objects; they run as a native section (toplevel/context.h), so a jump out
// of them travels as an exception.
#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "eval/walk.h"
#include "objects/objects.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"

namespace vorle {

int trace_depth = 0;

namespace {

Node* trace_stream() { return symbol_value(sv_trace_output); }

void put_blanks(int n) {
  Node* out = trace_stream();
  for (int i = 0; i < n; ++i) stream_put_char(out, ' ');
}

// The name a trace line shows: the symbol's print name, or for a method
// entry (class selector) the selector's.
const char* entry_name(Node* entry) {
  if (consp(entry) && consp(entry->cdr) && symbolp(entry->cdr->car)) return symbol_name(entry->cdr->car);
  if (symbolp(entry)) return symbol_name(entry);
  return "?";
}

// The name of a method entry's class: the string in its PNAME variable.
const char* class_name(Node* klass) {
  if (objectp(klass) && klass->count > CLASS_PNAME && stringp(klass->slots[CLASS_PNAME]))
    return string_chars(klass->slots[CLASS_PNAME]);
  return "";
}

// The values printed one blank apart.
void print_values_line(int argc, Node** args) {
  for (int i = 0; i < argc; ++i) {
    if (i > 0) stream_put_char(trace_stream(), ' ');
    print_object(trace_stream(), args[i], true);
  }
}

}  // namespace

void trace_entering(Node* entry, int argc, Node** args) {
  NativeSection native;
  Node* old_dyn = dyn_env;
  Protect guard{entry, old_dyn};
  bind_special(sv_tracelist, NIL);
  put_blanks(trace_depth);
  ++trace_depth;
  Node* out = trace_stream();
  stream_put_string(out, "Entering: ");
  if (consp(entry)) {
    stream_put_string(out, class_name(entry->car));
    stream_put_char(out, ',');
  }
  stream_put_string(out, entry_name(entry));
  stream_put_string(out, ", Argument list: (");
  print_values_line(argc, args);
  stream_put_string(out, ")\n");
  unbind_to(old_dyn);
}

void trace_exiting(Node* entry) {
  NativeSection native;
  Node* old_dyn = dyn_env;
  Protect guard{entry, old_dyn};
  --trace_depth;
  put_blanks(trace_depth);
  bind_special(sv_tracelist, NIL);
  // The values wait on the argument stack while they are printed.
  const int count = mv_count;
  Node** saved = arg_sp;
  for (int i = 0; i < count; ++i) arg_push(mv_buffer[i]);
  Node* out = trace_stream();
  stream_put_string(out, "Exiting: ");
  stream_put_string(out, entry_name(entry));
  stream_put_string(out, count == 0 ? ", No values. " : count == 1 ? ", Value: " : ", Values: ");
  print_values_line(count, saved);
  stream_put_string(out, "\n");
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
  lex_env = consp(env) ? env->car : NIL;
  fun_env = consp(env) ? env->cdr : NIL;
  Node* v = evaluate_unhooked(form);
  lex_env = old_lex;
  fun_env = old_fun;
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
