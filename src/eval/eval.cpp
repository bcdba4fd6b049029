// The evaluator: evaluation of forms, application of argument frames,
// closure calls, macro expansion, method calls and the two hooks.
//
// Calling convention: an argument frame is pushed on the argument stack
// (slot 0 link, slot 1 function, slot 2 count, then the arguments); the
// callee finds its arguments through the argument cursor (built-ins) or
// binds them from the frame (closures); the caller pops the frame.  The
// frame keeps the function and the arguments reachable for the collector
// during the whole call, so a call of a built-in allocates nothing and a
// closure call allocates only its parameter frame and bindings.
#include "eval/eval.h"
#include "eval/eval_inline.h"
#include "eval/analysed.h"

#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval_messages.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "eval/walk.h"
#include "host/console.h"
#include "host/host.h"
#include "kernel/store.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/functable.h"
#include "kernel/messages.h"
#include "kernel/list_builder.h"

namespace vorle {

Node* lex_env = NIL;
Node* fun_env = NIL;
Node* dyn_env = NIL;
int mv_count = 0;
Node* mv_buffer[MV_LIMIT];
int eval_counter = 0;
void* current_activation = nullptr;
int activation_depth = 0;
EnvironmentSync environment_sync = nullptr;

namespace {
const RootRegistration environment_roots[] = {
    {&lex_env, "lex_env"}, {&fun_env, "fun_env"}, {&dyn_env, "dyn_env"}};
}  // namespace

namespace {

// A call from a form of a traced SUBR or LAMBDA closure fn named sym: the
// entry line after the arguments are evaluated, the exit line after it
// returned (a non-local exit skips it).
[[gnu::noinline]] Node* traced_call(Node* sym, Node* fn, Node* args) {
  Protect guard{sym};
  CursorSave saved;
  int argc = push_evaluated_arguments(fn, args);
  Node** frame = arg_fp;
  trace_entering(sym, argc, frame + 3);
  Node* v = call_on_frame(fn, argc, frame);
  Protect keep{v};
  trace_exiting(sym);
  pop_frame();
  return v;
}

// A lambda expression in function position becomes a closure over the
// current environments.
Node* lambda_closure(Node* expr) {
  Node* rest = expr->cdr;
  if (!consp(rest)) bad_function(expr);
  if (expr->car != s_lambda) bad_function(expr);
  return make_closure(NIL, s_lambda, rest->car, rest->cdr, lex_env, fun_env);
}

// Runs a closure body under the named block of the closure, if it has a
// name.  The parameter frame is already in front of lex_env.
Node* run_closure_body(Node* closure) {
  Node* name = closure_name(closure);
  if (name == NIL) return evaluate_body(closure_body(closure));
  Context cx(CX_BLOCK, name);
  defer_entry(cx, ENTRY_BLOCK);
  Node* v = NIL;
  int code = run_context<BlockJump>(cx, [&] { v = evaluate_body(closure_body(closure)); });
  if (code == 0) {
    end_entry(cx, v);
    return v;
  }
  cx.restore();
  return jump_value;
}

}  // namespace

namespace {

// Evaluation proper, without the counter and the hook.
inline Node* evaluate_node(Node* expr) {
  switch (type_of(expr)) {
    case CONS:
      return evaluate_call(expr);
    case SYMBOL:
      return one_value(symbol_lookup(expr));
    default:
      return one_value(expr);
  }
}

// evaluate, expanded in place where the evaluator evaluates the forms of a
// call or a body: the counter and the hook as evaluate has them, then a cons
// goes to evaluate_call and an atom is evaluated here, without a call.
[[gnu::always_inline]] inline Node* evaluate_inline(Node* expr) {
  if (--eval_counter <= 0) [[unlikely]] poll_keyboard();
  if (symbol_value(sv_evalhook) != NIL) [[unlikely]] return hook_eval(expr);
  return evaluate_node(expr);
}

}  // namespace

namespace {

// A built-in called from analysed code evaluates in that code's lexical
// environment, which is made for it.
[[gnu::noinline]] Node* evaluate_for_builtin(Node* expr) {
  Protect guard{expr};
  void* activation = enter_classic();
  Node* v = evaluate(expr);
  leave_classic(activation);
  return v;
}

}  // namespace

Node* evaluate(Node* expr) {
  if (current_activation) [[unlikely]] return evaluate_for_builtin(expr);
  if (--eval_counter <= 0) [[unlikely]] poll_keyboard();
  if (symbol_value(sv_evalhook) != NIL) [[unlikely]] return hook_eval(expr);
  return evaluate_node(expr);
}

Node* evaluate_unhooked(Node* expr) { return evaluate_node(expr); }

Node* evaluate_call(Node* form) {
  check_system_stack();
  // fn and args need no protection of their own: a call's argument frame
  // takes the function before anything is evaluated, the argument list is
  // protected while it is walked, and the paths that hold either otherwise
  // (macros, hooks) protect what they keep.
  Node* fn = form->car;
  Node* args = form->cdr;
  Node* sym = NIL;  // the name when the CAR is a symbol (for the trace)
  if (symbolp(fn)) {
    sym = fn;
    fn = function_lookup(fn);
  }
  if (fn == NIL) bad_function(NIL);

  switch (type_of(fn)) {
    case SUBR: {
      if (symbol_value(sv_applyhook) != NIL) [[unlikely]] return hook_apply(fn, args);
      if (sym != NIL && traced(sym)) [[unlikely]] return traced_call(sym, fn, args);
      CursorSave saved;
      int argc = push_evaluated_arguments(fn, args);
      Node** frame = arg_fp;
      arg_ptr = frame + 3;
      arg_count = argc;
      Node* v = run_entry(fn, 1);
      if (!fn->subr.sets_values) one_value(v);
      pop_frame();
      return v;
    }
    case FSUBR: {
      // (QUOTE x) can neither fail nor poll, so nothing can see the frame
      // its call would push: only the room for it is checked.
      if (fn->entry == bi_quote && consp(args) && args->cdr == NIL) {
        if (arg_end - arg_sp < 3) [[unlikely]] arg_stack_overflow();
        return one_value(args->car);
      }
      CursorSave saved;
      int argc = push_arguments(fn, args);
      Node** frame = arg_fp;
      arg_ptr = frame + 3;
      arg_count = argc;
      // A jump-safe form stays outside the native sections (its count
      // is 1 or 0).
      Node* v = run_entry(fn, 1 - fn->subr.jump_safe);
      if (!fn->subr.sets_values) one_value(v);
      pop_frame();
      return v;
    }
    case CONS:
      fn = lambda_closure(fn);
      [[fallthrough]];
    case CLOSURE: {
      if (closure_type(fn) == s_lambda) {
        if (symbol_value(sv_applyhook) != NIL) [[unlikely]] return hook_apply(fn, args);
        if (sym != NIL && traced(sym)) [[unlikely]] return traced_call(sym, fn, args);
        int argc = push_evaluated_arguments(fn, args);
        Node** frame = arg_fp;
        Node* v = call_closure(fn, argc, frame + 3);
        pop_frame();
        return v;
      }
      if (closure_type(fn) == s_macro) {
        Node* expansion = NIL;
        Protect keep{form, expansion};
        expand_macro_once(fn, args, expansion);
        if (consp(expansion) && symbol_value(sv_displace_macros) != NIL) {
          note_code_write(form);
          form->car = expansion->car;
          form->cdr = expansion->cdr;
        }
        return evaluate(expansion);
      }
      bad_function(fn);
    }
    default:
      bad_function(fn);
  }
}

Node* evaluate_body(Node* body) {
  Protect guard{body};
  Node* v = one_value(NIL);
  ListWalk walk;
  for (; consp(body); body = body->cdr) {
    walk.step(body);
    v = evaluate_inline(body->car);
  }
  return v;
}

int push_evaluated_arguments(Node* function, Node* arglist) {
  Protect guard{arglist};
  Node** frame = begin_frame(function);
  int argc = 0;
  for (; consp(arglist); arglist = arglist->cdr) {
    Node* v = evaluate_inline(arglist->car);
    arg_push(v);
    ++argc;
  }
  finish_frame(frame, argc);
  return argc;
}

int push_arguments(Node* function, Node* arglist) {
  Node** frame = begin_frame(function);
  int argc = 0;
  for (; consp(arglist); arglist = arglist->cdr) {
    arg_push(arglist->car);
    ++argc;
  }
  finish_frame(frame, argc);
  return argc;
}

Node* arguments_to_list(int argc, Node** args) {
  Node* list = NIL;
  Protect guard{list};
  for (int i = argc; i-- > 0;) list = cons(args[i], list);
  return list;
}

Node* apply_frame(int argc) {
  Node** frame = arg_fp;
  Node* fn = frame[1];
  if (symbolp(fn)) {
    // The global definition: local functions are not consulted.
    while (symbol_function(fn) == unbound)
      signal_cerror(evmsg::try_again, evmsg::unbound_function, fn);
    fn = symbol_function(fn);
    frame[1] = fn;
  }
  if (fn == NIL) bad_function(NIL);
  Node* v;
  switch (type_of(fn)) {
    case SUBR: {
      CursorSave saved;
      arg_ptr = frame + 3;
      arg_count = argc;
      v = run_entry(fn, 1);
      if (!fn->subr.sets_values) one_value(v);
      break;
    }
    case CONS:
      fn = lambda_closure(fn);
      frame[1] = fn;
      [[fallthrough]];
    case CLOSURE:
      if (closure_type(fn) != s_lambda) bad_function(fn);
      v = call_closure(fn, argc, frame + 3);
      break;
    default:
      bad_function(fn);
  }
  pop_frame();
  return v;
}

Node* call_closure(Node* closure, int argc, Node** args) {
  if (analysed_evaluation && symbol_value(sv_evalhook) == NIL) [[likely]] {
    Node* v;
    if (run_analysed(closure, argc, args, v)) return v;
  }
  Node* old_dyn = dyn_env;
  Node* old_lex = lex_env;
  Node* old_fun = fun_env;
  void* old_activation = current_activation;
  Protect guard{closure, old_lex, old_fun};
  current_activation = nullptr;
  lex_env = cons(NIL, closure_env(closure));
  fun_env = closure_fenv(closure);
  bind_arguments(closure, argc, args);
  Node* v = run_closure_body(closure);
  lex_env = old_lex;
  fun_env = old_fun;
  current_activation = old_activation;
  unbind_to(old_dyn);
  return v;
}

bool expand_macro_once(Node* function, Node* args, Node*& form) {
  if (!closurep(function) || closure_type(function) != s_macro) return false;
  int argc = push_arguments(function, args);
  Node** frame = arg_fp;
  Node* v = call_closure(function, argc, frame + 3);
  form = v;
  pop_frame();
  return true;
}

Node* expand_macros(Node* form) {
  Protect guard{form};
  while (consp(form) && symbolp(form->car)) {
    Node* fn = lookup_function(form->car);
    if (fn == unbound) break;
    if (!expand_macro_once(fn, form->cdr, form)) break;
  }
  return form;
}

Node* run_method(Node* object, Node* klass, Node* entry) {
  Node* old_dyn = dyn_env;
  Node* old_lex = lex_env;
  Node* old_fun = fun_env;
  void* old_activation = current_activation;
  current_activation = nullptr;
  Node* closure = entry->cdr;
  Node* trace = NIL;
  Protect guard{object, klass, entry, closure, old_lex, old_fun, trace};
  Node* object_frame = cons(object, klass);
  Node* env = cons(object_frame, closure_env(closure));
  lex_env = cons(NIL, env);
  fun_env = closure_fenv(closure);
  bind_arguments(closure, arg_count, arg_ptr);
  ListWalk walk;
  for (Node* list = symbol_value(sv_tracelist); consp(list); list = list->cdr) {
    walk.step(list);
    Node* e = list->car;
    if (consp(e) && e->car == klass && consp(e->cdr) && e->cdr->car == entry->car) {
      trace = e;
      break;
    }
  }
  if (trace != NIL) trace_entering(trace, arg_count, arg_ptr);
  Node* v = run_closure_body(closure);
  if (trace != NIL) {
    Protect keep{v};
    trace_exiting(trace);
  }
  lex_env = old_lex;
  fun_env = old_fun;
  current_activation = old_activation;
  unbind_to(old_dyn);
  return v;
}

Node* hook_eval(Node* expr) {
  Node* env = NIL;
  Protect guard{expr, env};
  materialize_entries();
  env = cons(lex_env, fun_env);
  Node* old_dyn = dyn_env;
  Node** frame = begin_frame(symbol_value(sv_evalhook));
  arg_push(expr);
  arg_push(env);
  finish_frame(frame, 2);
  bind_special(sv_evalhook, NIL);
  bind_special(sv_applyhook, NIL);
  Node* v = apply_frame(2);
  unbind_to(old_dyn);
  return v;
}

Node* hook_apply(Node* function, Node* arglist) {
  Protect guard{function, arglist};
  ListBuilder values;
  ListWalk walk;
  for (; consp(arglist); arglist = arglist->cdr) {
    walk.step(arglist);
    values.add(evaluate(arglist->car));
  }
  Node* old_dyn = dyn_env;
  Node** frame = begin_frame(symbol_value(sv_applyhook));
  arg_push(function);
  arg_push(values.list());
  finish_frame(frame, 2);
  bind_special(sv_evalhook, NIL);
  bind_special(sv_applyhook, NIL);
  Node* v = apply_frame(2);
  unbind_to(old_dyn);
  return v;
}

}  // namespace vorle
