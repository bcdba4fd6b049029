// Closures, lambda lists and the three binding structures.
//
// Lexical environment (lex_env): a list of frames, innermost first.  A frame
// is a list of entries: (symbol . value), a block entry (id . name), a
// tagbody entry (id tags); or an object frame (object . class).  The id is
// the FIXNUM Context::id of the construct's context frame.
//
// A "frame cell" below is the cons of the lexical environment whose CAR is
// the frame: new entries go to the front of that CAR.  The usual one is
// lex_env itself after new_lexical_frame().
//
// Dynamic environment (dyn_env): a list of (symbol . saved value), newest
// first; unbind_to (kernel/env.h) undoes it back to a remembered head.
#pragma once

#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/node.h"
#include "kernel/store.h"
#include "kernel/context.h"

namespace vorle {

// The slots of a closure node.
enum ClosureSlot {
  CL_NAME = 0,         // symbol, or NIL for an anonymous function
  CL_TYPE = 1,         // LAMBDA or MACRO
  CL_REQUIRED = 2,     // (symbol ...)
  CL_OPTIONAL = 3,     // ((symbol init supplied) ...)
  CL_REST = 4,         // symbol or NIL
  CL_KEYS = 5,         // ([&ALLOW-OTHER-KEYS] (keyword variable init supplied) ...)
  CL_AUX = 6,          // ((symbol init) ...)
  CL_BODY = 7,         // (form ...)
  CL_ENV = 8,          // lexical environment of definition
  CL_FENV = 9,         // function environment of definition
  CL_LAMBDA_LIST = 10  // the lambda list as written
};

inline Node* closure_slot(const Node* c, int slot) { return c->slots[slot]; }
inline Node* closure_name(const Node* c) { return c->slots[CL_NAME]; }
inline Node* closure_type(const Node* c) { return c->slots[CL_TYPE]; }
inline Node* closure_body(const Node* c) { return c->slots[CL_BODY]; }
inline Node* closure_env(const Node* c) { return c->slots[CL_ENV]; }
inline Node* closure_fenv(const Node* c) { return c->slots[CL_FENV]; }
inline Node* closure_lambda_list(const Node* c) { return c->slots[CL_LAMBDA_LIST]; }

// Parses the lambda list into a new closure; "bad formal argument list" on
// any malformation.  type is the symbol LAMBDA or MACRO.
Node* make_closure(Node* name, Node* type, Node* lambda_list, Node* body, Node* env, Node* fenv);

// Binds the closure's parameters to argc arguments at args, in the frame at
// the front of the current lexical environment (which the caller has made:
// lex_env = (NIL . closure environment)).  Signals the argument-count and
// keyword errors.
// Lambda lists with more than required parameters go to bind_all_arguments;
// the usual case, required parameters only, is bound in place with the same
// bindings and the same errors in the same order.
void bind_all_arguments(Node* closure, int argc, Node** args);
void check_not_constant(Node* symbol);
void bind_special(Node* symbol, Node* value);
inline void bind_arguments(Node* closure, int argc, Node** args) {
  if (closure->slots[CL_OPTIONAL] != NIL || closure->slots[CL_REST] != NIL || closure->slots[CL_KEYS] != NIL ||
      closure->slots[CL_AUX] != NIL) [[unlikely]] {
    bind_all_arguments(closure, argc, args);
    return;
  }
  int left = argc;
  Node** ap = args;
  for (Node* r = closure->slots[CL_REQUIRED]; consp(r); r = r->cdr) {
    if (left <= 0) [[unlikely]] too_few_arguments();
    Node* s = r->car;
    if ((s->flags & (SYM_SPECIAL | SYM_CONSTANT)) == 0) [[likely]] {
      // The argument stays on the argument stack, the frame in lex_env.
      Node* entry = cons(s, *ap);
      lex_env->car = cons(entry, lex_env->car);
    } else {
      check_not_constant(s);
      bind_special(s, *ap);
    }
    ++ap;
    --left;
  }
  if (left > 0) [[unlikely]] too_many_arguments();
}

// The end of keyword matching: when unmatched keyword pairs are left among
// the k arguments at ap and the lambda list has no &ALLOW-OTHER-KEYS, an
// :ALLOW-OTHER-KEYS pair with a true value must accept them, else "too many
// arguments".
void check_other_keys(Node** ap, int k, bool allow, int unmatched);

// Stores value at index idx (a FIXNUM) of a string or an array, the AREF and
// ELT places; the errors of those places otherwise.
void store_indexed(Node* seq, Node* idx, Node* value);

// Binds a LET-style binding list.  frame is a frame cell (see above);
// dyn_cell addresses the dynamic environment to bind specials on (a protected
// local copy in parallel mode, &dyn_env in sequential mode).
//   parallel (LET, PROG, DO): frame is a new cell not yet in lex_env and
//     *dyn_cell a copy of dyn_env; install both after the call.
//   sequential (LET*, PROG*, DO*): frame is lex_env, dyn_cell is &dyn_env.
void bind_variables(Node* bindings, Node* frame, Node** dyn_cell, bool sequential);

// The body of FLET (LAMBDA, false), LABELS (LAMBDA, true) and MACROLET
// (MACRO, false), on the forms at the argument cursor.
Node* local_functions(Node* type, bool sees_itself);

// Puts a new empty frame in front of the lexical environment.
inline void new_lexical_frame() { lex_env = cons(NIL, lex_env); }

// Adds (symbol . value) to the front of a frame cell's frame.
void add_lexical_entry(Node* frame, Node* symbol, Node* value);

// Binds one variable: dynamically when it is special (on *dyn_cell),
// otherwise with an entry in the frame cell.  The caller has made the
// constant test.
void bind_one(Node* frame, Node** dyn_cell, Node* symbol, Node* value);

// Binds a special symbol dynamically on the global dynamic environment.
void bind_special(Node* symbol, Node* value);
// The same on a given dynamic-environment cell.
void bind_special_in(Node** dyn_cell, Node* symbol, Node* value);

// Signals "can't assign/bind to constant" when the symbol is a constant.
void check_not_constant(Node* symbol);

}  // namespace vorle
