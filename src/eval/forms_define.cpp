// The definition and assignment forms: QUOTE, IDENTITY, FUNCTION, LAMBDA,
// GET-LAMBDA-EXPRESSION, COMPLEMENT, BACKQUOTE, SETQ, PSETQ, SETF, PSETF,
// DEFUN, DEFMACRO, DEFCONSTANT, DEFPARAMETER and DEFVAR, with the place
// assignment that SETF and PSETF share.
//
// The FSUBRs among them find their argument forms, unevaluated, at the
// argument cursor.  Argument forms stay on the argument stack for the whole
// call, so everything reachable from them is safe from the collector; values
// computed here are kept in protected locals.
#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "eval/form_messages.h"
#include "kernel/stackcheck.h"
#include "eval/walk.h"
#include "kernel/store.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/functable.h"
#include "kernel/messages.h"
#include "eval/equality.h"
#include "symbols/documentation.h"
#include "symbols/messages.h"

#include <cstring>

namespace vorle {

// Stores value at index idx of a STRING or an ARRAY (AREF and ELT places).
void store_indexed(Node* seq, Node* idx, Node* value) {
  int64_t i = fixnum_value(idx);
  if (stringp(seq)) {
    if (i < 0 || i >= string_length(seq)) signal_error(form_msg::index_out_of_range, idx);
    if (!characterp(value)) signal_error(form_msg::strings_only_characters, value);
    note_string_write(seq);
    string_chars(seq)[i] = static_cast<char>(char_code(value));
  } else if (arrayp(seq)) {
    if (i < 0 || i >= vector_size(seq)) signal_error(form_msg::index_out_of_range, idx);
    vector_set(seq, i, value);
  } else {
    bad_argument(seq);
  }
}

HashStoreHook hash_store_hook = nullptr;

namespace {

// The body of a LAMBDA, DEFUN or DEFMACRO: the forms left at the cursor, as
// a fresh list.
Node* remaining_forms_as_list() {
  Node* body = arguments_to_list(arg_count, arg_ptr);
  arg_ptr += arg_count;
  arg_count = 0;
  return body;
}

// ---------------------------------------------------------------------------
// Backquote.

// Fills a template: commas are evaluated, comma-at values are spliced in as
// fresh copies of their top level, and every other cons is copied.  The walk
// follows the CDRs in a loop and recurses only into CARs.
Node* fill_template(Node* x) {
  if (!consp(x)) return x;
  check_system_stack();
  Node* head = NIL;
  Node* value = NIL;
  Protect guard{x, head, value};
  Node* tail = NIL;  // the last cons of head (reachable through head)
  ListWalk walk;
  auto append = [&](Node* c) {
    if (tail == NIL) head = c;
    else tail->cdr = c;
    tail = c;
  };
  for (;;) {
    if (!consp(x)) {
      // The end of the template list, or its dotted tail.
      if (tail == NIL) head = x;
      else tail->cdr = x;
      break;
    }
    if (x->car == s_comma) {
      // (COMMA form) in CAR position of the rest: the value becomes the tail.
      Node* rest = x->cdr;
      if (!consp(rest)) signal_error(form_msg::bad_comma);
      value = evaluate(rest->car);
      if (tail == NIL) head = value;
      else tail->cdr = value;
      break;
    }
    Node* first = x->car;
    if (consp(first) && first->car == s_comma_at) {
      Node* rest = first->cdr;
      if (!consp(rest)) signal_error(form_msg::bad_comma_at);
      value = evaluate(rest->car);
      if (!listp(value)) signal_error(form_msg::not_a_list, value);
      // A dotted tail of the spliced value is dropped.
      ListWalk splice;
      for (Node* p = value; consp(p); p = p->cdr) {
        splice.step(p);
        append(cons(p->car, NIL));
      }
    } else {
      value = fill_template(first);
      append(cons(value, NIL));
    }
    walk.step(x);
    x = x->cdr;
  }
  return head;
}

// ---------------------------------------------------------------------------
// Places.

Node* assign_place(Node* place, Node* value);

// Skips the optional default form of a GET, GETHASH or GETF place without
// evaluating it, then insists that nothing follows.
void skip_default_form(Node*& args) {
  if (consp(args)) take_form(FORM_ANY, args);
  no_more_forms(args);
}


// Applies a user place function: *SETF* gets the place's arguments
// evaluated, *SETF-LAMBDA* gets the argument forms themselves; both get the
// new value last.
Node* call_place_function(Node* fn, Node* args, Node* value, bool evaluate_args) {
  Protect guard{args, value};
  Node** frame = begin_frame(fn);
  int argc = 0;
  for (; consp(args); args = args->cdr) {
    Node* v = evaluate_args ? evaluate(args->car) : args->car;
    arg_push(v);
    ++argc;
  }
  arg_push(value);
  ++argc;
  finish_frame(frame, argc);
  return apply_frame(argc);
}

// The places named by the Common Lisp accessors of the VORLE package that
// have no place entry of their own: FIRST to TENTH and REST (an element or
// the tail of a list: (FIRST x) is (CAR x), (SECOND x) the CAR of its CDR,
// and so on), SCHAR (a string's character) and SVREF (a vector's slot).
// Looked up by name, only once the place is none of the others.  A list
// too short for the position signals "bad argument type" with the tail
// that is not a cons, as (SETF (CAR x) ...) does.
enum class AccessorPlace { None, ListElement, ListRest, Schar, Svref };

AccessorPlace accessor_place(Node* head, int& position) {
  if (symbol_package(head) != pkg_vorle) return AccessorPlace::None;
  static const char* const positions[] = {"FIRST", "SECOND", "THIRD", "FOURTH", "FIFTH",
                                          "SIXTH", "SEVENTH", "EIGHTH", "NINTH", "TENTH"};
  const char* name = symbol_name(head);
  for (int i = 0; i < 10; ++i)
    if (std::strcmp(name, positions[i]) == 0) {
      position = i;
      return AccessorPlace::ListElement;
    }
  if (std::strcmp(name, "REST") == 0) return AccessorPlace::ListRest;
  if (std::strcmp(name, "SCHAR") == 0) return AccessorPlace::Schar;
  if (std::strcmp(name, "SVREF") == 0) return AccessorPlace::Svref;
  return AccessorPlace::None;
}

bool assign_accessor_place(Node* head, Node*& args, Node* value, Node*& a, Node*& b) {
  int position = 0;
  const AccessorPlace kind = accessor_place(head, position);
  switch (kind) {
    case AccessorPlace::None:
      return false;
    case AccessorPlace::ListElement:
    case AccessorPlace::ListRest:
      a = take_evaluated(args);
      no_more_forms(args);
      for (; position > 0 && consp(a); --position) a = a->cdr;
      if (!consp(a)) bad_argument(a);
      note_code_write(a);
      if (kind == AccessorPlace::ListRest) a->cdr = value;
      else a->car = value;
      return true;
    case AccessorPlace::Schar:
      a = take_evaluated_of_type(STRING, args);
      b = take_evaluated_of_type(FIXNUM, args);
      no_more_forms(args);
      store_indexed(a, b, value);
      return true;
    case AccessorPlace::Svref:
      a = take_evaluated_of_type(ARRAY, args);
      b = take_evaluated_of_type(FIXNUM, args);
      no_more_forms(args);
      store_indexed(a, b, value);
      return true;
  }
  return false;
}

// Assigns value to a cons place (already macro-expanded) and returns the
// result of the assignment.
Node* assign_cons_place(Node* place, Node* value) {
  Node* head = place->car;
  if (!symbolp(head)) bad_argument(head);
  Node* args = place->cdr;
  Node* a = NIL;
  Node* b = NIL;
  Protect guard{place, value, args, a, b};

  if (head == s_get) {
    a = take_evaluated_of_type(SYMBOL, args);
    b = take_evaluated(args);
    skip_default_form(args);
    put_property(a, value, b);
  } else if (head == s_symbol_value) {
    a = take_evaluated_of_type(SYMBOL, args);
    no_more_forms(args);
    if (symbol_constant(a)) signal_error(form_msg::cant_assign_constant, a);
    set_symbol_value(a, value);
  } else if (head == s_symbol_function) {
    a = take_evaluated_of_type(SYMBOL, args);
    no_more_forms(args);
    define_function(a, value);
  } else if (head == s_symbol_plist) {
    a = take_evaluated_of_type(SYMBOL, args);
    no_more_forms(args);
    set_symbol_plist(a, value);
  } else if (head == s_car || head == s_cdr) {
    a = take_evaluated_of_type(CONS, args);
    no_more_forms(args);
    note_code_write(a);
    if (head == s_car) a->car = value;
    else a->cdr = value;
  } else if (head == s_nth) {
    int32_t n = fixnum_value(take_evaluated_of_type(FIXNUM, args));
    a = take_evaluated_of_type(FORM_LIST, args);
    no_more_forms(args);
    // Running off the end assigns nothing; a negative n means the first.
    for (; n > 0 && consp(a); --n) a = a->cdr;
    if (consp(a)) {
      note_code_write(a);
      a->car = value;
    }
  } else if (head == s_aref) {
    a = take_evaluated(args);
    b = take_evaluated_of_type(FIXNUM, args);
    no_more_forms(args);
    store_indexed(a, b, value);
  } else if (head == s_elt) {
    a = take_evaluated(args);
    b = take_evaluated_of_type(FIXNUM, args);
    no_more_forms(args);
    if (listp(a)) {
      int32_t n = fixnum_value(b);
      if (n < 0) signal_error(form_msg::index_out_of_range, b);
      Node* p = a;
      for (; n > 0 && consp(p); --n) p = p->cdr;
      if (!consp(p)) signal_error(form_msg::index_out_of_range, b);
      note_code_write(p);
      p->car = value;
    } else {
      store_indexed(a, b, value);
    }
  } else if (head == s_gethash) {
    a = take_evaluated(args);
    b = take_evaluated(args);
    skip_default_form(args);
    if (!hash_store_hook) signal_error(form_msg::bad_place_form);
    hash_store_hook(a, b, value);
  } else if (head == s_getf) {
    Node* inner = take_form(FORM_ANY, args);
    if (!symbolp(inner) && !consp(inner)) signal_error(form_msg::bad_place_form, inner);
    a = evaluate(inner);  // the property list
    b = take_evaluated(args);
    skip_default_form(args);
    Node* cell = find_property(a, b);
    if (cell != NIL) {
      note_code_write(cell);
      cell->car = value;
    } else {
      a = cons(value, a);
      a = cons(b, a);
      if (symbolp(inner)) set_value(inner, a);
      else assign_cons_place(inner, a);
    }
  } else {
    Node* cell = find_property(symbol_plist(head), sv_setf);
    if (cell != NIL) return call_place_function(cell->car, args, value, true);
    cell = find_property(symbol_plist(head), sv_setf_lambda);
    if (cell == NIL) {
      if (assign_accessor_place(head, args, value, a, b)) return value;
      signal_error(form_msg::bad_place_form);
    }
    a = call_place_function(cell->car, args, value, false);
    return evaluate(a);
  }
  return value;
}

// Assigns value to a symbol or cons place; returns the assignment's result.
Node* assign_place(Node* place, Node* value) {
  if (symbolp(place)) {
    set_value(place, value);
    return value;
  }
  if (consp(place)) return assign_cons_place(place, value);
  signal_error(form_msg::bad_place_form);
}

// Defines a function or macro named by the first argument form.
Node* define_closure(Node* type, bool with_environment) {
  Node* name = next_argument_of_type(SYMBOL);
  Node* lambda_list = next_list_argument();
  Node* body = remaining_forms_as_list();
  Protect guard{body};
  Node* closure = with_environment ? make_closure(name, type, lambda_list, body, lex_env, fun_env)
                                   : make_closure(name, type, lambda_list, body, NIL, NIL);
  define_function(name, closure);
  return name;
}

}  // namespace

// ---------------------------------------------------------------------------
// Quoting and functions.

// QUOTE and IDENTITY are one routine: as an FSUBR it returns its form, as a
// SUBR its value.
Node* bi_quote() {
  Node* x = next_argument();
  last_argument();
  return x;
}

Node* bi_identity() { return bi_quote(); }

Node* bi_function() {
  Node* form = next_argument();
  last_argument();
  if (consp(form) && form->car == s_lambda && consp(form->cdr))
    return make_closure(NIL, s_lambda, form->cdr->car, form->cdr->cdr, lex_env, fun_env);
  if (symbolp(form)) return get_function(form);
  signal_error(form_msg::not_a_function, form);
}

Node* bi_lambda() {
  Node* lambda_list = next_list_argument();
  Node* body = remaining_forms_as_list();
  Protect guard{body};
  return make_closure(NIL, s_lambda, lambda_list, body, lex_env, fun_env);
}

// Three values: the lambda expression, whether the closure has an
// environment, and its name.
Node* bi_get_lambda_expression() {
  Node* x = next_argument();
  last_argument();
  if (!closurep(x)) {
    mv_buffer[0] = NIL;
    mv_buffer[1] = s_t;
    mv_buffer[2] = NIL;
    mv_count = 3;
    return NIL;
  }
  Node* expr = cons(closure_lambda_list(x), closure_body(x));
  Protect guard{expr};
  expr = cons(closure_type(x), expr);
  mv_buffer[0] = expr;
  mv_buffer[1] = closure_env(x) != NIL ? s_t : NIL;
  mv_buffer[2] = closure_name(x);
  mv_count = 3;
  return expr;
}

// A closure (LAMBDA (&REST X) (NOT (APPLY S X))) over one frame binding S to
// the function.
Node* bi_complement() {
  Node* fn = next_argument();
  last_argument();
  Node* lambda_list = NIL;
  Node* body = NIL;
  Node* env = NIL;
  Protect guard{lambda_list, body, env};
  lambda_list = cons(s_x, NIL);
  lambda_list = cons(s_amp_rest, lambda_list);
  body = cons(s_x, NIL);
  body = cons(s_s, body);
  body = cons(s_apply, body);
  body = cons(body, NIL);
  body = cons(s_not, body);
  body = cons(body, NIL);
  env = cons(s_s, fn);
  env = cons(env, NIL);
  env = cons(env, NIL);
  return make_closure(NIL, s_lambda, lambda_list, body, env, NIL);
}

Node* bi_backquote() {
  Node* tmpl = next_argument();
  last_argument();
  return fill_template(tmpl);
}

// ---------------------------------------------------------------------------
// Assignment.

Node* bi_setq() {
  Node* value = NIL;
  Protect guard{value};
  while (more_arguments()) {
    Node* sym = next_argument_of_type(SYMBOL);
    Node* form = next_argument();
    value = evaluate(form);
    set_value(sym, value);
  }
  return value;
}

// All values first, then the assignments from the last pair back to the
// first, so the first of two assignments to one symbol wins.
Node* bi_psetq() {
  Node* pending = NIL;
  Node* value = NIL;
  Protect guard{pending, value};
  while (more_arguments()) {
    Node* sym = next_argument_of_type(SYMBOL);
    Node* form = next_argument();
    value = evaluate(form);
    value = cons(sym, value);
    pending = cons(value, pending);
  }
  for (Node* p = pending; consp(p); p = p->cdr) set_value(p->car->car, p->car->cdr);
  return NIL;
}

// Each value form is evaluated before its place, and the place's argument
// forms during the assignment.
Node* bi_setf() {
  Node* place = NIL;
  Node* value = NIL;
  Protect guard{place, value};
  while (more_arguments()) {
    place = next_argument();
    Node* form = next_argument();
    value = evaluate(form);
    if (consp(place)) place = expand_macros(place);
    value = assign_place(place, value);
  }
  return value;
}

// All places are expanded and all values computed first; then the places
// are assigned from the last pair back to the first.
Node* bi_psetf() {
  Node* pending = NIL;
  Node* place = NIL;
  Node* value = NIL;
  Protect guard{pending, place, value};
  while (more_arguments()) {
    place = next_argument();
    if (consp(place)) place = expand_macros(place);
    if (!symbolp(place) && !consp(place)) signal_error(form_msg::bad_place_form);
    Node* form = next_argument();
    value = evaluate(form);
    value = cons(place, value);
    pending = cons(value, pending);
  }
  for (Node* p = pending; consp(p); p = p->cdr) assign_place(p->car->car, p->car->cdr);
  return NIL;
}

// ---------------------------------------------------------------------------
// Definitions.

Node* bi_defun() { return define_closure(s_lambda, true); }

// A macro never closes over the environment of its definition.
Node* bi_defmacro() { return define_closure(s_macro, false); }

namespace {

// The documentation form of a variable definition is not evaluated; a
// string there is kept for DOCUMENTATION, anything else is passed over.
// The form stays on the argument stack for the whole call.
void keep_documentation(Node* sym, Node* doc) {
  if (stringp(doc)) set_documentation(sym, DocKind::Variable, doc);
}

}  // namespace

// (DEFCONSTANT name value-form [documentation])
Node* bi_defconstant() {
  Node* sym = next_symbol_argument();
  Node* form = next_argument();
  Node* doc = more_arguments() ? next_argument() : NIL;
  last_argument();
  Protect guard{sym};
  Node* value = evaluate(form);
  Protect value_guard{value};
  if (sym == NIL) signal_error(msg::cant_redefine_nil);
  if (symbol_special(sym)) {
    if (!symbol_constant(sym)) signal_error(msg::cant_make_special_constant, sym);
    if (!eql_values(symbol_value(sym), value)) print_warning(msg::constant_redefinition_warning, sym);
  }
  define_constant(sym, value);
  keep_documentation(sym, doc);
  return sym;
}

// (DEFPARAMETER name value-form [documentation])
Node* bi_defparameter() {
  Node* sym = next_symbol_argument();
  Node* form = next_argument();
  Node* doc = more_arguments() ? next_argument() : NIL;
  last_argument();
  if (symbol_constant(sym)) signal_error(msg::cant_assign_constant, sym);
  Protect guard{sym};
  Node* value = evaluate(form);
  set_symbol_value(sym, value);
  set_symbol_flags(sym, SYM_SPECIAL);
  keep_documentation(sym, doc);
  return sym;
}

// (DEFVAR name [value-form [documentation]])
Node* bi_defvar() {
  Node* sym = next_symbol_argument();
  bool has_form = more_arguments();
  Node* form = has_form ? next_argument() : NIL;
  Node* doc = more_arguments() ? next_argument() : NIL;
  last_argument();
  if (symbol_constant(sym)) signal_error(msg::cant_assign_constant, sym);
  Protect guard{sym, form};
  if (symbol_value(sym) == unbound) {
    Node* value = has_form ? evaluate(form) : NIL;
    set_symbol_value(sym, value);
  }
  set_symbol_flags(sym, SYM_SPECIAL);
  keep_documentation(sym, doc);
  return sym;
}

}  // namespace vorle
