// Searching lists with the :TEST / :TEST-NOT / :KEY protocol: MEMBER, ASSOC,
// ADJOIN and the set functions UNION, INTERSECTION, SET-DIFFERENCE and
// SUBSETP.
//
// A test function may run Lisp code that changes the list being walked, so
// every walking pointer is protected: a cons cut out of the list stays alive
// while the walk still holds it.
#include "data/list_messages.h"
#include "data/list_util.h"
#include "kernel/args.h"
#include "eval/equality.h"
#include "kernel/symbols.h"
#include "eval/test_calls.h"

namespace vorle {

namespace {

struct TestArgs {
  Node* fn;
  Node* key;
  bool expected;
};

// Reads :TEST or :TEST-NOT and :KEY, then allows no other keyword.  The
// function values stay in the caller's argument frame, which keeps them alive.
TestArgs take_test_keywords() {
  TestArgs t{};
  get_test_arguments(t.fn, t.expected);
  t.key = get_key_argument();
  check_no_other_keywords();
  return t;
}

// The default test with no key never leaves native code.
bool plain_eql(const TestArgs& t) { return t.key == NIL && t.fn == symbol_function(s_eql); }

// Membership for ADJOIN and the set functions: item (already passed through
// the key by the caller, and protected by it) against key(element) for each
// element of list from its front.
bool set_member(Node* item, Node* list, const TestArgs& t) {
  const int64_t bound = list_cycle_bound();
  int64_t n = 0;
  if (plain_eql(t)) {
    for (; consp(list); list = list->cdr) {
      if (eql_values(item, list->car) == t.expected) return true;
      if (++n > bound) signal_circular_list();
    }
    return false;
  }
  Node* p = list;
  Protect guard{p};
  while (consp(p)) {
    if (test_two(item, p->car, t.fn, t.key, t.expected)) return true;
    p = p->cdr;
    if (++n > bound) signal_circular_list();
  }
  return false;
}

// key(x), or x itself without a key.
Node* key_of(Node* x, const TestArgs& t) { return t.key == NIL ? x : apply_one(t.key, x); }

// The walk shared by UNION, INTERSECTION and SET-DIFFERENCE: each element of
// walked whose membership in other equals keep_members is pushed onto result.
Node* collect_by_membership(Node* result, Node* walked, Node* other, const TestArgs& t, bool keep_members) {
  Node* p = walked;
  Node* e = NIL;
  Node* k = NIL;
  Protect guard{result, p, e, k};
  const int64_t bound = list_cycle_bound();
  int64_t n = 0;
  while (consp(p)) {
    e = p->car;
    k = key_of(e, t);
    if (set_member(k, other, t) == keep_members) result = cons(e, result);
    p = cdr_or_nil(p);
    if (++n > bound) signal_circular_list();
  }
  return result;
}

}  // namespace

// Two pointers walk the list, the fast one testing every element; a dotted
// tail, or the fast pointer catching up with the slow one, is not a proper
// list.
Node* bi_member() {
  Node* item = next_argument();
  Node* list = next_list_argument();
  TestArgs t = take_test_keywords();
  Node* p = list;
  Node* slow = list;
  Protect guard{p, slow};
  const bool fast_path = plain_eql(t);
  for (;;) {
    for (int half = 0; half < 2; ++half) {
      if (p == NIL) return NIL;
      if (!consp(p)) signal_error(lmsg::not_a_proper_list, p);
      if (fast_path ? eql_values(item, p->car) == t.expected : test_two(item, p->car, t.fn, t.key, t.expected)) return p;
      p = p->cdr;
    }
    slow = cdr_or_nil(slow);
    if (p == slow && consp(p)) signal_error(lmsg::not_a_proper_list, p->car);
  }
}

// Elements that are not conses are skipped; a dotted tail or a cycle ends
// the search with NIL.
Node* bi_assoc() {
  Node* item = next_argument();
  Node* alist = next_list_argument();
  TestArgs t = take_test_keywords();
  Node* p = alist;
  Node* slow = alist;
  Node* e = NIL;
  Protect guard{p, slow, e};
  const bool fast_path = plain_eql(t);
  for (;;) {
    for (int half = 0; half < 2; ++half) {
      if (!consp(p)) return NIL;
      e = p->car;
      if (consp(e) && (fast_path ? eql_values(item, e->car) == t.expected : test_two(item, e->car, t.fn, t.key, t.expected)))
        return e;
      p = p->cdr;
    }
    slow = cdr_or_nil(slow);
    if (p == slow) return NIL;
  }
}

Node* bi_adjoin() {
  Node* item = next_argument();
  Node* list = next_list_argument();
  TestArgs t = take_test_keywords();
  Node* k = key_of(item, t);
  Protect guard{k};
  if (set_member(k, list, t)) return list;
  return cons(item, list);
}

// The result starts as list1 itself; the elements of list2 not in list1 are
// pushed onto its front.
Node* bi_union() {
  Node* list1 = next_list_argument();
  Node* list2 = next_list_argument();
  TestArgs t = take_test_keywords();
  return collect_by_membership(list1, list2, list1, t, false);
}

Node* bi_intersection() {
  Node* list1 = next_list_argument();
  Node* list2 = next_list_argument();
  TestArgs t = take_test_keywords();
  return collect_by_membership(NIL, list2, list1, t, true);
}

Node* bi_set_difference() {
  Node* list1 = next_list_argument();
  Node* list2 = next_list_argument();
  TestArgs t = take_test_keywords();
  return collect_by_membership(NIL, list1, list2, t, false);
}

Node* bi_subsetp() {
  Node* list1 = next_list_argument();
  Node* list2 = next_list_argument();
  TestArgs t = take_test_keywords();
  Node* p = list1;
  Node* k = NIL;
  Protect guard{p, k};
  const int64_t bound = list_cycle_bound();
  int64_t n = 0;
  while (consp(p)) {
    k = key_of(p->car, t);
    if (!set_member(k, list2, t)) return NIL;
    p = cdr_or_nil(p);
    if (++n > bound) signal_circular_list();
  }
  return s_t;
}

}  // namespace vorle
