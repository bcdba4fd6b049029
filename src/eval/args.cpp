// Argument errors, keyword arguments, the :TEST/:KEY protocol and the form
// lists of special forms.
#include "eval/args.h"

#include "eval/equality.h"
#include "eval/eval.h"
#include "symbols/symbols.h"

namespace vorle {

void too_few_arguments() { signal_error(msg::too_few_arguments); }
void too_many_arguments() { signal_error(msg::too_many_arguments); }
void bad_argument(Node* arg) { signal_error(msg::bad_argument_type, arg); }

void too_few_forms(Node* list) { signal_error(msg::too_few_arguments, list); }
void too_many_forms(Node* list) { signal_error(msg::too_many_arguments, list); }

bool get_keyword_argument(Node* key, Node*& value) {
  if (arg_count & 1) signal_error(msg::keyword_value_missing);
  // The matching pairs gather at the front of the unread arguments in the
  // order they were found; the pairs passed over shift up to make room.
  Node** args = arg_ptr;
  int pairs = arg_count / 2;
  int moved = 0;
  for (int i = 0; i < pairs; ++i) {
    if (args[2 * i] != key) continue;
    Node* v = args[2 * i + 1];
    if (moved == 0) value = v;
    for (int j = 2 * i - 1; j >= 2 * moved; --j) args[j + 2] = args[j];
    args[2 * moved] = key;
    args[2 * moved + 1] = v;
    ++moved;
  }
  arg_ptr += 2 * moved;
  arg_count -= 2 * moved;
  return moved > 0;
}

bool get_keyword_fixnum(Node* key, int32_t& value) {
  Node* v = NIL;
  if (!get_keyword_argument(key, v)) return false;
  if (!fixnump(v)) bad_argument(v);
  value = fixnum_value(v);
  return true;
}

void check_no_other_keywords() {
  if (arg_count == 0) return;
  // Only the first :ALLOW-OTHER-KEYS pair counts; a later one is not looked at.
  for (int i = 0; i + 1 < arg_count; i += 2) {
    if (arg_ptr[i] != k_allow_other_keys) continue;
    if (arg_ptr[i + 1] == NIL) break;
    arg_ptr += arg_count;
    arg_count = 0;
    return;
  }
  too_many_arguments();
}

void get_test_arguments(Node*& fn, bool& expected) {
  if (get_keyword_argument(k_test, fn)) {
    expected = true;
  } else if (get_keyword_argument(k_test_not, fn)) {
    expected = false;
  } else {
    fn = symbol_function(s_eql);
    expected = true;
  }
}

Node* get_key_argument() {
  Node* fn = NIL;
  if (!get_keyword_argument(k_key, fn) || fn == s_identity) return NIL;
  return fn;
}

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
