// Taking the arguments of a built-in through the argument cursor.
//
// A built-in takes its positional arguments in order, checking the type of
// each as it takes it, then its optional ones, then its keyword arguments,
// and ends with last_argument() or check_no_other_keywords().
//
// The native stack guard (check_system_stack, kernel/stackcheck.h) comes with
// this header.  The calls of the :TEST/:KEY protocol are in eval/test_calls.h,
// the evaluating form-list steps in eval/eval.h, and the equality predicates
// in eval/equality.h.
#pragma once

#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

namespace vorle {

[[noreturn]] void too_few_arguments();
[[noreturn]] void too_many_arguments();
[[noreturn]] void bad_argument(Node* arg);

inline bool more_arguments() { return arg_count > 0; }

inline Node* next_argument() {
  if (arg_count <= 0) [[unlikely]] too_few_arguments();
  --arg_count;
  return *arg_ptr++;
}

inline Node* next_argument_of_type(int type) {
  if (arg_count <= 0) [[unlikely]] too_few_arguments();
  Node* a = *arg_ptr;
  if (type_of(a) != type) [[unlikely]] bad_argument(a);
  --arg_count;
  ++arg_ptr;
  return a;
}

// NIL or a cons.
inline Node* next_list_argument() {
  if (arg_count <= 0) [[unlikely]] too_few_arguments();
  Node* a = *arg_ptr;
  if (a != NIL && !consp(a)) [[unlikely]] bad_argument(a);
  --arg_count;
  ++arg_ptr;
  return a;
}

inline Node* next_symbol_argument() { return next_argument_of_type(SYMBOL); }
inline Node* next_string_argument() { return next_argument_of_type(STRING); }
inline Node* next_fixnum_argument() { return next_argument_of_type(FIXNUM); }

inline void last_argument() {
  if (arg_count != 0) [[unlikely]] too_many_arguments();
}

// Keyword arguments.  The unread arguments must be keyword/value pairs.
//
// get_keyword_argument finds key among the pairs: the leftmost occurrence
// gives the value, every occurrence is consumed, and the pairs left over keep
// their order for the next lookup.  The pairs are reordered in place on the
// argument stack (the matching ones are moved to the front and skipped), so
// nothing is allocated.  An odd number of unread arguments signals "keyword
// value missing".
bool get_keyword_argument(Node* key, Node*& value);
// As above; a value that is not a FIXNUM signals "bad argument type".
bool get_keyword_fixnum(Node* key, int32_t& value);
// Ends the argument list of a built-in that takes keywords: nothing may be
// left unless the first :ALLOW-OTHER-KEYS pair among the rest has a non-NIL
// value, which accepts (and skips) everything left.
void check_no_other_keywords();

// The :TEST / :TEST-NOT / :KEY keywords of the list and sequence functions.
// :TEST gives the function and expected = true, else :TEST-NOT gives it with
// expected = false, else the function cell of EQL with expected = true.
void get_test_arguments(Node*& fn, bool& expected);
// The :KEY function, or NIL when it is absent, NIL or the symbol IDENTITY.
Node* get_key_argument();

// Form lists of special forms.  Each routine takes the next element of the
// list variable and advances it; the caller protects the variable.  The type
// is a node type, FORM_LIST (NIL or a cons) or FORM_ANY (no check).  NIL
// passes FORM_LIST, FORM_ANY and SYMBOL, never another node type; whether a
// value may be assigned to it is the assignment's own check.
constexpr int FORM_LIST = -1;
constexpr int FORM_ANY = -2;

// NIL is a list and a symbol, and of no other type.
inline bool form_has_type(const Node* x, int type) {
  if (type == FORM_ANY) return true;
  if (type == FORM_LIST) return x == NIL || consp(x);
  return type_of(x) == type && (x != NIL || type == SYMBOL);
}

// "too few arguments" / "too many arguments" showing the rest of a form list.
[[noreturn]] void too_few_forms(Node* list);
[[noreturn]] void too_many_forms(Node* list);

inline Node* take_form(int type, Node*& list) {
  if (!consp(list)) [[unlikely]] too_few_forms(list);
  Node* x = list->car;
  if (!form_has_type(x, type)) [[unlikely]] bad_argument(x);
  list = list->cdr;
  return x;
}

// A special form with no more forms allowed: leftover elements signal "too
// many arguments" showing them.
inline void no_more_forms(Node* list) {
  if (consp(list)) [[unlikely]] too_many_forms(list);
}

}  // namespace vorle
