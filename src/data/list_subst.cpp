// Replacement in trees: SUBST and SUBLIS build a new tree that shares every
// unchanged part with the argument; NSUBST, NSUBST-IF, NSUBST-IF-NOT and
// NSUBLIS change the tree in place.
//
// The walkers recurse on CARs only (checking the native stack at each level)
// and go along each chain of CDRs in a loop under the cycle bound, so long
// lists cost no native stack.  The tests they make and the order of those
// tests are those of a walk that visits a cons, then its CAR, then its CDR.
#include "data/list_util.h"
#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "eval/test_calls.h"

namespace vorle {

namespace {

// What a node of the tree is matched against.  The function values come from
// the built-in's argument frame, which keeps them alive.
struct TreeMatch {
  enum Kind { OLD, ALIST, PREDICATE } kind;
  Node* target;     // old, the alist or the predicate
  Node* new_value;  // the replacement for OLD and PREDICATE
  Node* fn;
  Node* key;
  bool expected;

  // Whether node matches; on a match, replacement is what replaces it.
  bool match(Node* node, Node*& replacement) const {
    switch (kind) {
      case OLD:
        if (!test_two(target, node, fn, key, expected)) return false;
        replacement = new_value;
        return true;
      case PREDICATE:
        if (!test_one(node, target, key, expected)) return false;
        replacement = new_value;
        return true;
      case ALIST:
        return match_alist(node, replacement);
    }
    return false;
  }

  // The first pair of the alist whose CAR passes the test against key(node)
  // (the key is not applied to the CAR).
  bool match_alist(Node* node, Node*& replacement) const {
    Node* v = key == NIL ? node : apply_one(key, node);
    Node* p = target;
    Node* pair = NIL;
    Protect guard{v, p, pair};
    const int64_t bound = list_cycle_bound();
    int64_t n = 0;
    for (; consp(p); p = cdr_or_nil(p)) {
      pair = p->car;
      if (consp(pair) && test_two(v, pair->car, fn, NIL, expected)) {
        replacement = pair->cdr;
        return true;
      }
      if (++n > bound) signal_circular_list();
    }
    return false;
  }
};

// The copying walk.  Along a chain of CDRs, the conses whose CAR came out
// unchanged are held back as a run; when a later part changes, the run is
// copied, and what follows the last change is shared with the argument.  So a
// cons is rebuilt exactly when its CAR or anything after it changed.
Node* subst_tree(const TreeMatch& m, Node* tree) {
  check_system_stack();
  // tree is protected by the caller.  Only four locations are protected per
  // level of CAR nesting: the rebuilt front (head; tail is reachable from
  // it, and no Lisp code can see those conses), the run held back, the
  // current cons and the part being worked on.
  Node* head = NIL;
  Node* tail = NIL;
  Node* run = NIL;
  int64_t run_length = 0;
  Node* c = tree;
  Node* x = NIL;
  Protect guard{head, run, c, x};
  if (m.match(tree, x)) return x;
  if (!consp(tree)) return tree;

  auto add = [&](Node* part) {
    Node* n = cons(part, NIL);
    if (head == NIL)
      head = n;
    else
      set_cdr(tail, n);
    tail = n;
  };
  // Copies the run; the conses of the run are not changed meanwhile, as no
  // Lisp code runs while it is copied.
  auto flush_run = [&]() {
    Node* p = run;
    for (int64_t i = 0; i < run_length && consp(p); ++i, p = p->cdr) add(p->car);
    run = NIL;
    run_length = 0;
  };

  const int64_t bound = list_cycle_bound();
  int64_t steps = 0;
  bool tail_replaced = false;
  for (;;) {
    // x keeps the original CAR alive during the walk below it, so the new
    // part, made while it was alive, is never mistaken for it.
    x = c->car;
    const Node* original = x;
    x = subst_tree(m, x);
    if (x != original) {
      flush_run();
      add(x);
    } else {
      if (run_length == 0) run = c;
      ++run_length;
    }
    x = c->cdr;
    Node* next = x;
    if (m.match(next, x)) {
      tail_replaced = true;
      break;
    }
    if (!consp(next)) break;
    c = next;
    if (++steps > bound) signal_circular_list();
  }
  // x holds the final tail: the replacement, or the original atom.
  if (tail_replaced) {
    flush_run();
  } else {
    if (head == NIL) return tree;
    if (run_length > 0) x = run;
  }
  set_cdr(tail, x);
  return head;
}

// The destructive walk over the places of the chain that starts at cell: the
// CAR field of each cons (recursively), then its CDR field.
// A replacement is stored as soon as the match returns it, so it needs no
// protection of its own.
void nsubst_chain(const TreeMatch& m, Node* cell) {
  Node* v = NIL;
  Node* replacement = NIL;
  Protect guard{cell, v};
  const int64_t bound = list_cycle_bound();
  int64_t steps = 0;
  for (;;) {
    check_system_stack();
    v = cell->car;
    if (m.match(v, replacement)) {
      note_code_write(cell);
      set_car(cell, replacement);
    } else if (consp(v))
      nsubst_chain(m, v);
    v = cell->cdr;
    if (m.match(v, replacement)) {
      note_code_write(cell);
      set_cdr(cell, replacement);
      return;
    }
    if (!consp(v)) return;
    cell = v;
    if (++steps > bound) signal_circular_list();
  }
}

// The result is the final content of the outermost place, the tree itself.
Node* nsubst_tree(const TreeMatch& m, Node* tree) {
  Node* replacement = NIL;
  Protect guard{tree};
  if (m.match(tree, replacement)) return replacement;
  if (consp(tree)) nsubst_chain(m, tree);
  return tree;
}

TreeMatch take_old_match() {
  TreeMatch m{};
  m.kind = TreeMatch::OLD;
  m.new_value = next_argument();
  m.target = next_argument();
  return m;
}

TreeMatch take_predicate_match(bool expected) {
  TreeMatch m{};
  m.kind = TreeMatch::PREDICATE;
  m.new_value = next_argument();
  m.target = next_argument();
  m.expected = expected;
  return m;
}

TreeMatch take_alist_match() {
  TreeMatch m{};
  m.kind = TreeMatch::ALIST;
  m.target = next_list_argument();
  return m;
}

// The tree argument, then :TEST or :TEST-NOT and :KEY.
Node* take_tree_and_tests(TreeMatch& m) {
  Node* tree = next_argument();
  get_test_arguments(m.fn, m.expected);
  m.key = get_key_argument();
  check_no_other_keywords();
  return tree;
}

// The tree argument, then :KEY alone.
Node* take_tree_and_key(TreeMatch& m) {
  Node* tree = next_argument();
  m.key = get_key_argument();
  check_no_other_keywords();
  return tree;
}

}  // namespace

Node* bi_subst() {
  TreeMatch m = take_old_match();
  Node* tree = take_tree_and_tests(m);
  return subst_tree(m, tree);
}

Node* bi_sublis() {
  TreeMatch m = take_alist_match();
  Node* tree = take_tree_and_tests(m);
  return subst_tree(m, tree);
}

Node* bi_nsubst() {
  TreeMatch m = take_old_match();
  Node* tree = take_tree_and_tests(m);
  return nsubst_tree(m, tree);
}

Node* bi_nsubst_if() {
  TreeMatch m = take_predicate_match(true);
  Node* tree = take_tree_and_key(m);
  return nsubst_tree(m, tree);
}

Node* bi_nsubst_if_not() {
  TreeMatch m = take_predicate_match(false);
  Node* tree = take_tree_and_key(m);
  return nsubst_tree(m, tree);
}

Node* bi_nsublis() {
  TreeMatch m = take_alist_match();
  Node* tree = take_tree_and_tests(m);
  return nsubst_tree(m, tree);
}

}  // namespace vorle
