// The evaluator's interface: evaluation, application of argument frames,
// closure calls, macro expansion, method calls and the hook entry points.
//
// Every operation here may allocate and may signal.  The multiple values of
// the last evaluation are in mv_count / mv_buffer (kernel/env.h); the primary
// value is also the return value.
#pragma once

#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/node.h"

namespace vorle {

// Full evaluation: counts down the evaluation counter (polling the keyboard
// every 1000 evaluations) and hands the form to *EVALHOOK* when it is set.
Node* evaluate(Node* expr);
// The same without the counter and without the evaluation hook (EVALHOOK).
Node* evaluate_unhooked(Node* expr);
// Evaluation of a cons form.
Node* evaluate_call(Node* form);

// Evaluates the forms of a body in order as a closure body does: count 1 and
// NIL first, then each form with evaluate; the last one's values are the
// result (NIL for an empty body).  A non-list tail ends the body.
Node* evaluate_body(Node* body);

// Applies the function in slot 1 of the current argument frame to its argc
// arguments and pops the frame.  A symbol means its global definition.
Node* apply_frame(int argc);
// Runs a LAMBDA closure on argc arguments starting at args (which lie on the
// argument stack and stay there during the call).
Node* call_closure(Node* closure, int argc, Node** args);

// Pushes an argument frame for function whose arguments are the values of the
// forms of arglist; the frame becomes current.  Returns the count.
int push_evaluated_arguments(Node* function, Node* arglist);
// The same with the elements of arglist themselves as arguments.
int push_arguments(Node* function, Node* arglist);
// A fresh list of argc values copied from args.
Node* arguments_to_list(int argc, Node** args);

// One expansion step: when function is a MACRO closure, calls it on the
// unevaluated args, stores the expansion in form and answers true; otherwise
// answers false and leaves form alone.  form must be a protected location.
bool expand_macro_once(Node* function, Node* args, Node*& form);
// Expands the leading macro of form repeatedly (visible functions, so local
// MACROLET macros count).
Node* expand_macros(Node* form);

// The method call of the object system: entry is (selector . closure), the
// argument cursor addresses the method's arguments (the object first).
Node* run_method(Node* object, Node* klass, Node* entry);

// Hand an evaluation or a call to *EVALHOOK* / *APPLYHOOK*.
Node* hook_eval(Node* expr);
Node* hook_apply(Node* function, Node* arglist);

// The trace entry points (eval/trace.cpp): the entry line of a traced call
// after its arguments are evaluated, the exit line after it returned.
void trace_entering(Node* entry, int argc, Node** args);
void trace_exiting(Node* entry);
// Traced calls entered and not yet exited; the top level resets it.
extern int trace_depth;
// Writes one trace line on *TRACE-OUTPUT*, indented by depth blanks: the
// entry line of entry with its argc arguments, or its exit line with its
// values.  Installed by the top level; while null no lines are written.
using TraceLineWriter = void (*)(bool entering, int depth, Node* entry, int count, Node** values);
extern TraceLineWriter trace_line_writer;

// The evaluating steps over the form list of a special form (the others are
// in kernel/args.h): the next form's value, and the same checked for type.
inline Node* take_evaluated(Node*& list) {
  if (!consp(list)) [[unlikely]] too_few_forms(list);
  Node* form = list->car;
  list = list->cdr;
  return evaluate(form);
}

inline Node* take_evaluated_of_type(int type, Node*& list) {
  Node* v = take_evaluated(list);
  if (!form_has_type(v, type)) [[unlikely]] bad_argument(v);
  return v;
}

// (SETF (GETHASH key table) value) stores through this hook, which the top
// level installs (the hash tables sit above the evaluator).
using HashStoreHook = void (*)(Node* key, Node* table, Node* value);
extern HashStoreHook hash_store_hook;

}  // namespace vorle
