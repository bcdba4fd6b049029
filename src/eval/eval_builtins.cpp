// The evaluator's built-ins: EVAL, APPLY, FUNCALL, MACROEXPAND,
// MACROEXPAND-1 and VALUES.  All of them set the multiple values themselves.
#include "kernel/args.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "eval/eval_messages.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

namespace vorle {

// The form in the global environment: no lexical variables and no local
// functions, while the dynamic bindings stay in force.
Node* bi_eval() {
  Node* form = next_argument();
  last_argument();
  Node* old_lex = lex_env;
  Node* old_fun = fun_env;
  Protect guard{old_lex, old_fun};
  void* old_activation = current_activation;
  current_activation = nullptr;
  lex_env = NIL;
  fun_env = NIL;
  Node* v = evaluate(form);
  lex_env = old_lex;
  fun_env = old_fun;
  current_activation = old_activation;
  return v;
}

// The arguments between the function and the last one come first, then the
// elements of the last one (a list; a dotted tail is ignored).  They are
// pushed straight onto a new frame, so no list is built.
Node* bi_apply() {
  if (arg_count < 2) too_few_arguments();
  Node** args = arg_ptr;
  int n = arg_count;
  Node* last = args[n - 1];
  if (!listp(last)) signal_error(evmsg::last_argument_not_list);
  arg_ptr += n;
  arg_count = 0;
  Node** frame = begin_frame(args[0]);
  int argc = 0;
  for (int i = 1; i < n - 1; ++i, ++argc) arg_push(args[i]);
  for (; consp(last); last = last->cdr, ++argc) arg_push(last->car);
  finish_frame(frame, argc);
  return apply_frame(argc);
}

Node* bi_funcall() {
  if (arg_count < 1) too_few_arguments();
  Node** args = arg_ptr;
  int n = arg_count;
  arg_ptr += n;
  arg_count = 0;
  Node** frame = begin_frame(args[0]);
  for (int i = 1; i < n; ++i) arg_push(args[i]);
  finish_frame(frame, n - 1);
  return apply_frame(n - 1);
}

Node* bi_macroexpand() {
  Node* form = next_argument();
  last_argument();
  Node* expanded = expand_macros(form);
  mv_count = 2;
  mv_buffer[0] = expanded;
  mv_buffer[1] = expanded != form ? s_t : NIL;
  return expanded;
}

Node* bi_macroexpand_1() {
  Node* form = next_argument();
  last_argument();
  Node* expanded = form;
  Protect guard{expanded};
  bool done = false;
  if (consp(form) && symbolp(form->car)) {
    Node* fn = lookup_function(form->car);
    if (fn != unbound) done = expand_macro_once(fn, form->cdr, expanded);
  }
  mv_count = 2;
  mv_buffer[0] = expanded;
  mv_buffer[1] = done ? s_t : NIL;
  return expanded;
}

Node* bi_values() {
  if (arg_count > MV_LIMIT) signal_error(evmsg::too_many_values);
  int n = arg_count;
  for (int i = 0; i < n; ++i) mv_buffer[i] = arg_ptr[i];
  arg_ptr += n;
  arg_count = 0;
  mv_count = n;
  return n > 0 ? mv_buffer[0] : NIL;
}

}  // namespace vorle
