// The calls of the :TEST/:TEST-NOT/:KEY protocol: applying the functions a
// list or sequence function was given to the elements it walks.
#include "eval/test_calls.h"

#include "eval/equality.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "kernel/symbols.h"
#include "kernel/roots.h"

namespace vorle {

// Both arguments sit on the argument stack as soon as they are pushed, so the
// frame protects them from there on; nothing before the pushes allocates.
Node* apply_one(Node* fn, Node* x) {
  Node** frame = begin_frame(fn);
  arg_push(x);
  finish_frame(frame, 1);
  return apply_frame(1);
}

namespace {

Node* apply_two(Node* fn, Node* a, Node* b) {
  Node** frame = begin_frame(fn);
  arg_push(a);
  arg_push(b);
  finish_frame(frame, 2);
  return apply_frame(2);
}

// The default test: the function that EQL has right now.
inline bool is_eql_function(const Node* fn) { return s_eql != NIL && fn == symbol_function(s_eql); }

}  // namespace

bool test_one(Node* x, Node* fn, Node* key, bool expected) {
  if (key != NIL) {
    Protect guard{fn};
    x = apply_one(key, x);
  }
  return (apply_one(fn, x) != NIL) == expected;
}

bool test_two(Node* a, Node* b, Node* fn, Node* key, bool expected) {
  if (key != NIL) {
    Protect guard{a, fn};
    b = apply_one(key, b);
  }
  if (is_eql_function(fn)) return eql_values(a, b) == expected;
  return (apply_two(fn, a, b) != NIL) == expected;
}

bool test_two_symmetric(Node* a, Node* b, Node* fn, Node* key, bool expected) {
  if (key != NIL) {
    Protect guard{a, b, fn, key};
    a = apply_one(key, a);
    b = apply_one(key, b);
  }
  return test_two(a, b, fn, NIL, expected);
}

}  // namespace vorle
