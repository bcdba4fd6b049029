// Closures, lambda-list parsing, parameter binding, LET-style binding lists
// and the local functions of FLET, LABELS and MACROLET.
#include "eval/binding.h"

#include "kernel/args.h"
#include "eval/eval.h"
#include "eval/eval_messages.h"
#include "kernel/stacks.h"
#include "eval/walk.h"
#include "kernel/list_builder.h"
#include "kernel/store.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

namespace vorle {

namespace {

// Does not return, so the branches of make_closure that call it can leave s, x, keyword and var
// unset.
[[noreturn]] void bad_lambda_list() { signal_error(evmsg::bad_formal_argument_list); }

// A fresh list of the given elements (all reachable by the caller).
Node* list3(Node* a, Node* b, Node* c) {
  Node* l = cons(c, NIL);
  Protect g{l};
  l = cons(b, l);
  return cons(a, l);
}

// The caller must keep all four elements reachable, because list3 allocates before a is linked in.
Node* list4(Node* a, Node* b, Node* c, Node* d) {
  Node* l = list3(b, c, d);
  return cons(a, l);
}

// NIL counts as a stop word: in (A NIL B) the required loop halts at NIL, no section accepts it,
// and the last test of make_closure rejects the list. &ALLOW-OTHER-KEYS is not included, so the
// loops test for it themselves.
inline bool stop_word(const Node* x) {
  return x == NIL || x == s_amp_optional || x == s_amp_rest || x == s_amp_key || x == s_amp_aux;
}

// The init form and supplied symbol of an optional or key parameter entry
// (s . more): more is NIL or (init [supplied ...]).
void parse_init(Node* more, Node*& init, Node*& supplied) {
  init = NIL;
  supplied = NIL;
  if (more == NIL) return;
  if (!consp(more)) bad_lambda_list();
  init = more->car;
  Node* rest = more->cdr;
  if (rest == NIL) return;
  // A supplied symbol of NIL passes and means that there is none. Elements after it are not looked
  // at.
  if (!consp(rest) || !symbolp(rest->car)) bad_lambda_list();
  supplied = rest->car;
}

// The keyword of the same print name as the symbol.
Node* keyword_for(Node* sym) {
  Node* pname = symbol_pname(sym);
  return intern_symbol(string_chars(pname), string_length(pname), pkg_keyword);
}

inline bool keywordp(const Node* x) { return symbolp(x) && x != NIL && symbol_package(x) == pkg_keyword; }

}  // namespace

void check_not_constant(Node* symbol) {
  if (symbol_constant(symbol)) [[unlikely]] signal_error(evmsg::cant_bind_constant, symbol);
}

void add_lexical_entry(Node* frame, Node* symbol, Node* value) {
  Node* entry = cons(symbol, value);
  // The frame cell is changed in place, so a closure that captured it earlier, for instance in an
  // init form, also sees entries added later.
  frame->car = cons(entry, frame->car);
}

void bind_special_in(Node** dyn_cell, Node* symbol, Node* value) {
  Protect guard{symbol, value};
  // The entry saves the value from before the binding, so it must be made before set_symbol_value.
  // Binding X to 2 while it is 1 puts (X . 1) on the cell and then sets X to 2.
  Node* entry = cons(symbol, symbol_value(symbol));
  *dyn_cell = cons(entry, *dyn_cell);
  set_symbol_value(symbol, value);
}

void bind_special(Node* symbol, Node* value) { bind_special_in(&dyn_env, symbol, value); }

void bind_one(Node* frame, Node** dyn_cell, Node* symbol, Node* value) {
  if (symbol_special(symbol))
    bind_special_in(dyn_cell, symbol, value);
  else
    add_lexical_entry(frame, symbol, value);
}

// A single cursor, l, passes once through the sections in fixed order: required, &OPTIONAL, &REST,
// &KEY, &AUX. Each section takes what belongs to it and leaves l at the first element it can't
// use. (A &OPTIONAL (B 2) &KEY C) gives required (A), optional ((B 2 NIL)) and keys ((:C C NIL
// NIL)).
Node* make_closure(Node* name, Node* type, Node* lambda_list, Node* body, Node* env, Node* fenv) {
  Protect guard{lambda_list, body};
  Node* c = new_closure(name, type, env, fenv);
  Protect closure_guard{c};
  c->slots[CL_LAMBDA_LIST] = lambda_list;
  c->slots[CL_BODY] = body;

  Node* l = lambda_list;  // reachable from the closure
  // A circular lambda list is malformed like any other.
  ListWalk walk(evmsg::bad_formal_argument_list);
  // Every advance of l goes through here, so one walk covers all the sections together.
  auto next = [&walk](Node* cell) {
    walk.step(cell);
    return cell->cdr;
  };
  {
    ListBuilder required;
    while (consp(l) && !stop_word(l->car)) {
      Node* x = l->car;
      if (x == s_amp_allow_other_keys) break;
      if (!symbolp(x)) bad_lambda_list();
      required.add(x);
      l = next(l);
    }
    c->slots[CL_REQUIRED] = required.list();
  }

  if (consp(l) && l->car == s_amp_optional) {
    l = next(l);
    ListBuilder optional;
    while (consp(l) && !stop_word(l->car) && l->car != s_amp_allow_other_keys) {
      Node* spec = l->car;
      Node* s;
      Node* init = NIL;
      Node* supplied = NIL;
      if (symbolp(spec)) {
        s = spec;
      } else if (consp(spec)) {
        s = spec->car;
        parse_init(spec->cdr, init, supplied);
      } else {
        bad_lambda_list();
      }
      if (!symbolp(s)) bad_lambda_list();
      // Entries have all three elements even when the source gives only a symbol, so
      // bind_all_arguments can take them apart without testing for conses.
      optional.add(list3(s, init, supplied));
      l = next(l);
    }
    c->slots[CL_OPTIONAL] = optional.list();
  }

  if (consp(l) && l->car == s_amp_rest) {
    l = next(l);
    if (!consp(l)) bad_lambda_list();
    Node* r = l->car;
    // Exactly one variable may follow &REST. A second one is left at l and fails the last test.
    if (!symbolp(r) || stop_word(r) || r == s_amp_allow_other_keys) bad_lambda_list();
    c->slots[CL_REST] = r;
    l = next(l);
  }

  {
    ListBuilder keys;
    if (consp(l) && l->car == s_amp_key) {
      l = next(l);
      while (consp(l) && !stop_word(l->car) && l->car != s_amp_allow_other_keys) {
        Node* spec = l->car;
        Node* x;
        Node* init = NIL;
        Node* supplied = NIL;
        if (symbolp(spec)) {
          x = spec;
        } else if (consp(spec)) {
          x = spec->car;
          parse_init(spec->cdr, init, supplied);
        } else {
          bad_lambda_list();
        }
        Node* keyword;
        Node* var;
        if (symbolp(x)) {
          var = x;
          keyword = keyword_for(x);
        } else if (consp(x)) {
          // The form ((keyword variable) init supplied) names the keyword separately from the
          // variable: ((:SIZE N) 10) is stored as (:SIZE N 10 NIL), so a call with :SIZE 3 binds N
          // to 3.
          keyword = x->car;
          if (!keywordp(keyword)) bad_lambda_list();
          var = consp(x->cdr) ? x->cdr->car : NIL;
        } else {
          bad_lambda_list();
        }
        if (!symbolp(var)) bad_lambda_list();
        // The other three elements are reachable through the lambda list held by the closure, but
        // the keyword may come from keyword_for and not be part of that list.
        Protect kg{keyword};
        keys.add(list4(keyword, var, init, supplied));
        l = next(l);
      }
    }
    Node* key_list = keys.list();
    // This test stands outside the &KEY section, so (A &ALLOW-OTHER-KEYS) is accepted too. The
    // marker goes to the front of CL_KEYS, where binding finds it with one look.
    if (consp(l) && l->car == s_amp_allow_other_keys) {
      key_list = cons(s_amp_allow_other_keys, key_list);
      l = next(l);
    }
    c->slots[CL_KEYS] = key_list;
  }

  if (consp(l) && l->car == s_amp_aux) {
    l = next(l);
    ListBuilder aux;
    while (consp(l) && !stop_word(l->car)) {
      Node* spec = l->car;
      if (spec == s_amp_allow_other_keys) break;
      Node* s;
      Node* init = NIL;
      if (symbolp(spec)) {
        s = spec;
      } else if (consp(spec)) {
        s = spec->car;
        Node* more = spec->cdr;
        if (more != NIL) {
          if (!consp(more)) bad_lambda_list();
          init = more->car;
        }
      } else {
        bad_lambda_list();
      }
      if (!symbolp(s)) bad_lambda_list();
      Node* pair = cons(init, NIL);
      Protect pg{pair};
      aux.add(cons(s, pair));
      l = next(l);
    }
    c->slots[CL_AUX] = aux.list();
  }

  // Whatever no section took is malformed: a dotted tail, a repeated section word, or one out of
  // order as in (&KEY A &OPTIONAL B).
  if (l != NIL) bad_lambda_list();
  return c;
}

void check_other_keys(Node** ap, int k, bool allow, int unmatched) {
  // The count can fall below zero when two parameters name the same keyword, since each of them
  // subtracts the same pair. The loop below reads in pairs and needs k to be even.
  if (allow || unmatched <= 0) return;
  for (int i = 0; i < k; i += 2)
    if (ap[i] == k_allow_other_keys && ap[i + 1] != NIL) return;
  too_many_arguments();
}

// ap and left advance together over required and optional parameters. &REST and &KEY read what
// remains without moving ap, so both see the same arguments: (A &REST R &KEY K) called with 1 :K 2
// binds R to (:K 2) and K to 2.
void bind_all_arguments(Node* closure, int argc, Node** args) {
  // lex_env is the parameter frame cell; entries go to its CAR.  Every init
  // form is evaluated with the parameters bound so far in place.
  int left = argc;
  Node** ap = args;


  for (Node* r = closure->slots[CL_REQUIRED]; consp(r); r = r->cdr) {
    if (left <= 0) too_few_arguments();
    Node* s = r->car;
    check_not_constant(s);
    bind_one(lex_env, &dyn_env, s, *ap);
    ++ap;
    --left;
  }

  for (Node* o = closure->slots[CL_OPTIONAL]; consp(o); o = o->cdr) {
    Node* spec = o->car;
    Node* s = spec->car;
    Node* init = spec->cdr->car;
    Node* supplied = spec->cdr->cdr->car;
    // Both constant tests come before the init form, so a rejected binding is reported before that
    // form can have side effects.
    check_not_constant(s);
    if (supplied != NIL) check_not_constant(supplied);
    if (left > 0) {
      bind_one(lex_env, &dyn_env, s, *ap);
      ++ap;
      --left;
      if (supplied != NIL) bind_one(lex_env, &dyn_env, supplied, s_t);
    } else {
      Node* v = init == NIL ? NIL : evaluate(init);
      bind_one(lex_env, &dyn_env, s, v);
      if (supplied != NIL) bind_one(lex_env, &dyn_env, supplied, NIL);
    }
  }

  Node* rest = closure->slots[CL_REST];
  if (rest != NIL) {
    check_not_constant(rest);
    Node* list = arguments_to_list(left, ap);
    bind_one(lex_env, &dyn_env, rest, list);
  }

  Node* keys = closure->slots[CL_KEYS];
  if (keys != NIL) {
    int k = left;
    // An odd remainder is reported before any key parameter is bound or its init form evaluated.
    // It also keeps the reads of ap[i + 1] within the arguments.
    if (k & 1) signal_error(msg::keyword_value_missing);
    bool allow = false;
    if (keys->car == s_amp_allow_other_keys) {
      allow = true;
      keys = keys->cdr;
    }
    int unmatched = k / 2;
    for (; consp(keys); keys = keys->cdr) {
      Node* spec = keys->car;
      Node* keyword = spec->car;
      Node* var = spec->cdr->car;
      Node* init = spec->cdr->cdr->car;
      Node* supplied = spec->cdr->cdr->cdr->car;
      check_not_constant(var);
      if (supplied != NIL) check_not_constant(supplied);
      int found = -1;
      // The scan goes on after a match so that duplicates are counted too, while the first value
      // wins. With :K 1 :K 2, unmatched falls from 2 to 0 and K is bound to 1.
      for (int i = 0; i < k; i += 2) {
        if (ap[i] == keyword) {
          if (found < 0) found = i;
          --unmatched;
        }
      }
      if (found >= 0) {
        bind_one(lex_env, &dyn_env, var, ap[found + 1]);
        if (supplied != NIL) bind_one(lex_env, &dyn_env, supplied, s_t);
      } else {
        Node* v = init == NIL ? NIL : evaluate(init);
        bind_one(lex_env, &dyn_env, var, v);
        if (supplied != NIL) bind_one(lex_env, &dyn_env, supplied, NIL);
      }
    }
    // Unknown keywords are reported after the key init forms have run but before any &AUX form
    // does.
    check_other_keys(ap, k, allow, unmatched);
    left = 0;
  } else if (rest != NIL) {
    left = 0;
  }

  for (Node* a = closure->slots[CL_AUX]; consp(a); a = a->cdr) {
    Node* spec = a->car;
    Node* s = spec->car;
    Node* init = spec->cdr->car;
    check_not_constant(s);
    Node* v = init == NIL ? NIL : evaluate(init);
    bind_one(lex_env, &dyn_env, s, v);
  }

  // Surplus positional arguments are noticed only here, after the optional and &AUX init forms
  // have been evaluated.
  if (left > 0) too_many_arguments();
}

void bind_variables(Node* bindings, Node* frame, Node** dyn_cell, bool sequential) {
  // In parallel mode the specials wait as (variable, value) pairs on the
  // argument stack above its top at entry, where the collector sees them,
  // until every value is computed.
  Node** pending = arg_sp;
  Node* var = NIL;
  Node* val = NIL;
  Protect guard{bindings, frame, var, val};
  ListWalk walk;
  for (; consp(bindings); bindings = bindings->cdr) {
    walk.step(bindings);
    Node* b = bindings->car;
    // Cleared for each binding, so a bare symbol or (VAR) binds to NIL and not to the previous
    // value.
    val = NIL;
    if (symbolp(b)) {
      var = b;
    } else if (consp(b)) {
      var = b->car;
      if (!symbolp(var)) bad_argument(var);
      Node* rest = b->cdr;
      if (rest != NIL) val = take_evaluated(rest);
    } else {
      signal_error(evmsg::bad_binding);
    }
    check_not_constant(var);
    // In parallel mode a special bound at once would be visible to later init forms, so it waits
    // on the stack. A lexical entry can go straight in, because the frame is not yet part of
    // lex_env. In sequential mode both take effect at once, as later init forms expect.
    if (symbol_special(var)) {
      if (sequential) {
        bind_special_in(dyn_cell, var, val);
      } else {
        arg_push(var);
        arg_push(val);
      }
    } else {
      add_lexical_entry(frame, var, val);
    }
  }
  // The specials are bound newest first: the reverse of their order.  The
  // pairs stay on the stack (and protected) until all are bound.
  for (Node** p = arg_sp; p > pending; p -= 2) bind_special_in(dyn_cell, p[-2], p[-1]);
  // In sequential mode nothing was pushed, so the loop above does not run and this changes
  // nothing.
  arg_sp = pending;
}

Node* local_functions(Node* type, bool sees_itself) {
  Node* defs = next_argument();
  if (!listp(defs)) bad_argument(defs);
  Node* old_fun = fun_env;
  Node* cell = NIL;
  Protect guard{type, defs, old_fun, cell};
  cell = cons(NIL, fun_env);
  fun_env = cell;
  // LABELS closures capture the new cell itself, whose CAR is filled below, so each function can
  // call itself and those defined after it. FLET and MACROLET closures get the environment outside
  // the cell and don't see one another.
  Node* closure_fenv = sees_itself ? cell : old_fun;
  ListWalk walk;
  for (; consp(defs); defs = defs->cdr) {
    walk.step(defs);
    Node* d = defs->car;
    Node* name = take_form(SYMBOL, d);
    Node* lambda_list = take_form(FORM_LIST, d);
    // take_form has moved d past the name and the lambda list, so what is left of it is the body.
    Node* closure = make_closure(name, type, lambda_list, d, lex_env, closure_fenv);
    Node* entry = cons(name, closure);
    cell->car = cons(entry, cell->car);
  }
  // The result when no body forms follow the definitions.
  Node* v = one_value(NIL);
  while (arg_count > 0) v = evaluate(next_argument());
  fun_env = old_fun;
  return v;
}

Node* bi_flet() { return local_functions(s_lambda, false); }
Node* bi_labels() { return local_functions(s_lambda, true); }
// The MACRO type makes evaluate_call expand these closures on unevaluated arguments and evaluate
// the expansion.
Node* bi_macrolet() { return local_functions(s_macro, false); }

}  // namespace vorle
