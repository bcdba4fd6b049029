// The control forms that choose, sequence and bind without a context frame:
// COND, CASE, AND, OR, IF, WHEN, UNLESS, PROGN, PROG1, PROG2, LET, LET*,
// PROGV, MULTIPLE-VALUE-CALL, MULTIPLE-VALUE-PROG1 and NTH-VALUE.
//
// All are FSUBRs reading their argument forms at the argument cursor.  The
// ones whose function-table entry has the sets-own-values flag leave the
// multiple values of the form whose value they return; "count 1, NIL" below
// is one_value(NIL), so that an empty body or an early exit gives exactly one
// NIL.  A non-local exit out of a binding form undoes its bindings through
// the context frame it lands in.
#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/equality.h"
#include "eval/eval.h"
#include "eval/form_messages.h"
#include "eval/walk.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/functable.h"

namespace vorle {

namespace {

// Evaluates the forms left at the cursor in order: count 1, NIL first, then
// the last form's values.
Node* evaluate_remaining() {
  Node* result = one_value(NIL);
  while (more_arguments()) result = evaluate(next_argument());
  return result;
}

// Evaluates the forms of a list in order; the last one's values, or the
// values already recorded when the list is empty.
Node* evaluate_list(Node* forms, Node* result) {
  Protect guard{forms};  // a form may cut the list it stands in
  ListWalk walk;
  for (; consp(forms); forms = forms->cdr) {
    walk.step(forms);
    result = evaluate(forms->car);
  }
  return result;
}

// A CASE clause's key list against the key.
bool case_matches(Node* keys, Node* key, bool last_clause) {
  if (keys == s_t && last_clause) return true;
  if (listp(keys)) {
    if (eql_values(key, keys)) return true;
    ListWalk walk;
    for (; consp(keys); keys = keys->cdr) {
      walk.step(keys);
      if (eql_values(key, keys->car)) return true;
    }
    return false;
  }
  return eql_values(key, keys);
}

Node* let_form(bool sequential) {
  Node* bindings = next_list_argument();
  Node* saved_dyn = dyn_env;
  Node* outer = lex_env;
  Protect guard{outer};
  if (sequential) {
    new_lexical_frame();
    bind_variables(bindings, lex_env, &dyn_env, true);
  } else {
    // The init forms see the environment outside the LET: the new frame and
    // the dynamic bindings are installed only when all are made.
    Node* frame = cons(NIL, lex_env);
    Node* dyn = dyn_env;
    Protect pending{frame, dyn};
    bind_variables(bindings, frame, &dyn, false);
    lex_env = frame;
    dyn_env = dyn;
  }
  Node* result = evaluate_remaining();
  lex_env = outer;
  unbind_to(saved_dyn);
  return result;
}

}  // namespace

Node* bi_cond() {
  while (more_arguments()) {
    Node* clause = next_argument();
    if (!consp(clause)) signal_error(form_msg::bad_cond_clause, clause);
    Node* test = evaluate(clause->car);
    if (test == NIL) continue;
    // The test value alone is the result of a clause without more forms.
    return evaluate_list(clause->cdr, one_value(test));
  }
  return one_value(NIL);
}

Node* bi_case() {
  Node* key = evaluate(next_argument());
  Protect guard{key};
  while (more_arguments()) {
    one_value(NIL);
    Node* clause = next_argument();
    if (!consp(clause)) signal_error(form_msg::bad_case_clause, clause);
    if (case_matches(clause->car, key, !more_arguments())) return evaluate_list(clause->cdr, NIL);
  }
  return one_value(NIL);
}

Node* bi_and() {
  if (!more_arguments()) return one_value(s_t);
  for (;;) {
    Node* form = next_argument();
    if (!more_arguments()) return evaluate(form);
    if (evaluate(form) == NIL) return one_value(NIL);
  }
}

Node* bi_or() {
  if (!more_arguments()) return one_value(NIL);
  for (;;) {
    Node* form = next_argument();
    if (!more_arguments()) return evaluate(form);
    Node* v = evaluate(form);
    if (v != NIL) return one_value(v);
  }
}

Node* bi_if() {
  Node* test = next_argument();
  Node* then = next_argument();
  bool has_else = more_arguments();
  Node* otherwise = has_else ? next_argument() : NIL;
  last_argument();
  if (evaluate(test) != NIL) return evaluate(then);
  return has_else ? evaluate(otherwise) : one_value(NIL);
}

Node* bi_when() {
  Node* test = next_argument();
  if (evaluate(test) == NIL) return one_value(NIL);
  return evaluate_remaining();
}

Node* bi_unless() {
  Node* test = next_argument();
  if (evaluate(test) != NIL) return one_value(NIL);
  return evaluate_remaining();
}

Node* bi_progn() { return evaluate_remaining(); }

Node* bi_prog1() {
  if (!more_arguments()) return NIL;
  Node* first = evaluate(next_argument());
  Protect guard{first};
  while (more_arguments()) evaluate(next_argument());
  return first;
}

Node* bi_prog2() {
  if (!more_arguments()) return NIL;
  Node* result = evaluate(next_argument());
  if (!more_arguments()) return result;
  result = evaluate(next_argument());
  Protect guard{result};
  while (more_arguments()) evaluate(next_argument());
  return result;
}

Node* bi_let() { return let_form(false); }

Node* bi_let_star() { return let_form(true); }

// Binds each symbol of a computed list dynamically, special or not, to the
// matching value, or to the unbound marker when the values run out.
Node* bi_progv() {
  Node* symbols = evaluate(next_argument());
  if (!listp(symbols)) bad_argument(symbols);
  Protect guard{symbols};
  Node* values = evaluate(next_argument());
  if (!listp(values)) bad_argument(values);
  Protect values_guard{values};
  Node* saved_dyn = dyn_env;
  // The values advance with the symbols, so one bound covers both lists.
  ListWalk walk;
  for (Node* p = symbols; consp(p); p = p->cdr) {
    walk.step(p);
    Node* sym = p->car;
    if (!symbolp(sym)) signal_error(form_msg::expecting_a_symbol, sym);
    check_not_constant(sym);
    Node* v = unbound;
    if (consp(values)) {
      v = values->car;
      values = values->cdr;
    }
    bind_special(sym, v);
  }
  Node* result = evaluate_remaining();
  unbind_to(saved_dyn);
  return result;
}

// Every value of every argument form becomes an argument of the function.
Node* bi_multiple_value_call() {
  Node* fn = evaluate(next_argument());
  Node** frame = begin_frame(fn);
  int argc = 0;
  while (more_arguments()) {
    evaluate(next_argument());
    for (int i = 0; i < mv_count; ++i) arg_push(mv_buffer[i]);
    argc += mv_count;
  }
  finish_frame(frame, argc);
  return apply_frame(argc);
}

// The first form's values are kept above the current argument frame while
// the other forms run, then put back.
Node* bi_multiple_value_prog1() {
  if (!more_arguments()) return one_value(NIL);
  evaluate(next_argument());
  int count = mv_count;
  Node** saved = arg_sp;
  for (int i = 0; i < count; ++i) arg_push(mv_buffer[i]);
  while (more_arguments()) evaluate(next_argument());
  for (int i = 0; i < count; ++i) mv_buffer[i] = saved[i];
  mv_count = count;
  arg_sp = saved;
  return count > 0 ? mv_buffer[0] : NIL;
}

Node* bi_nth_value() {
  int32_t n = fixnum_value(next_fixnum_argument());
  Node* form = next_argument();
  last_argument();
  evaluate(form);
  return n >= 0 && n < mv_count ? mv_buffer[n] : NIL;
}

}  // namespace vorle
