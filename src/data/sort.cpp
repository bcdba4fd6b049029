// SORT and STABLE-SORT: one stable merge sort that relinks the conses of a
// list in place.  A string or a vector is sorted as a fresh list of its
// elements and comes back as a new string or vector; the argument is left
// unchanged.
//
// The predicate and the key are Lisp code that may change the conses being
// sorted.  Each merge takes at most as many conses from each half as the
// split found there, so no change can make the sort run for ever, and every
// cons the sort still holds is protected.
#include "data/list_util.h"
#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "eval/test_calls.h"
#include "eval/eval.h"

namespace vorle {

namespace {

// The split walk adds 2 per step and gives up past this count.
constexpr int64_t SORT_LIMIT = 1000000;

struct SortCall {
  Node* predicate;  // both come from the argument frame, which keeps them alive
  Node* key;
};

bool ordered(const SortCall& s, Node* a, Node* b) {
  Node** frame = begin_frame(s.predicate);
  arg_push(a);
  arg_push(b);
  finish_frame(frame, 2);
  return apply_frame(2) != NIL;
}

Node* key_of(const SortCall& s, Node* x) { return s.key == NIL ? x : apply_one(s.key, x); }

// Merges the sorted chains a (at most na conses) and b (at most nb).  The head
// of a goes first when (predicate ka kb) is true or (predicate kb ka) is
// false, so equal keys keep their order.  A key is computed when its element
// becomes the head of its chain.
Node* merge(const SortCall& s, Node* a, int64_t na, Node* b, int64_t nb) {
  Node* head = NIL;
  Node* tail = NIL;
  Node* ka = NIL;
  Node* kb = NIL;
  Protect guard{a, b, head, tail, ka, kb};
  const bool keyed = s.key != NIL;
  auto live = [](Node* x, int64_t n) { return n > 0 && consp(x); };
  auto take = [&](Node* c) {
    if (head == NIL)
      head = c;
    else {
      note_code_write(tail);
      set_cdr(tail, c);
    }
    tail = c;
  };
  if (keyed && live(a, na)) ka = key_of(s, a->car);
  if (keyed && live(b, nb)) kb = key_of(s, b->car);
  while (live(a, na) && live(b, nb)) {
    if (!keyed) {
      ka = a->car;
      kb = b->car;
    }
    if (ordered(s, ka, kb) || !ordered(s, kb, ka)) {
      take(a);
      a = a->cdr;
      if (--na > 0 && keyed && consp(a)) ka = key_of(s, a->car);
    } else {
      take(b);
      b = b->cdr;
      if (--nb > 0 && keyed && consp(b)) kb = key_of(s, b->car);
    }
  }
  Node* rest = live(a, na) ? a : live(b, nb) ? b : NIL;
  if (head == NIL) return rest;
  note_code_write(tail);
  set_cdr(tail, rest);
  return head;
}

// Sorts the chain starting at list and returns its new first cons.
Node* sort_chain(const SortCall& s, Node* list) {
  if (!consp(list) || !consp(list->cdr)) return list;
  // Two-speed split: the first half gets floor(n/2) conses.
  Node* slow = list;
  Node* before = list;
  Node* fast = list;
  int64_t counter = 0;
  int64_t first_length = 0;
  while (consp(fast) && consp(fast->cdr)) {
    before = slow;
    slow = slow->cdr;
    fast = fast->cdr->cdr;
    ++first_length;
    counter += 2;
    if (counter > SORT_LIMIT) signal_error(msg::too_long_to_process);
  }
  int64_t second_length = first_length + (consp(fast) ? 1 : 0);
  note_code_write(before);
  set_cdr(before, NIL);
  Node* a = list;
  Node* b = slow;
  Protect guard{a, b};
  a = sort_chain(s, a);
  b = sort_chain(s, b);
  return merge(s, a, first_length, b, second_length);
}

// The elements of a vector or string as a fresh list.
Node* elements_to_list(Node* seq) {
  Node* result = NIL;
  Protect guard{seq, result};
  if (stringp(seq)) {
    for (int64_t i = string_length(seq) - 1; i >= 0; --i)
      result = cons(char_node(static_cast<unsigned char>(string_chars(seq)[i])), result);
  } else {
    for (int64_t i = vector_size(seq) - 1; i >= 0; --i) result = cons(vector_ref(seq, i), result);
  }
  return result;
}

// A new string or vector of the n elements of list.  The list was made by
// elements_to_list and only relinked by the sort: the key and the predicate
// see its elements, never its conses, so it still holds exactly the n
// elements of the argument.
Node* list_to_elements(bool string, int64_t n, Node* list) {
  Protect guard{list};
  if (string) {
    Node* str = new_string(n);
    char* chars = string_chars(str);
    for (int64_t i = 0; i < n; ++i, list = list->cdr) chars[i] = static_cast<char>(char_code(list->car));
    chars[n] = '\0';
    return str;
  }
  Node* vec = new_vector(n);
  for (int64_t i = 0; i < n; ++i, list = list->cdr) vector_set(vec, i, list->car);
  return vec;
}

Node* sort_sequence() {
  Node* seq = next_argument();
  if (seq != NIL && !consp(seq) && !stringp(seq) && !arrayp(seq)) bad_argument(seq);
  SortCall s{};
  s.predicate = next_argument();
  s.key = get_key_argument();
  check_no_other_keywords();
  if (seq == NIL) return NIL;
  if (consp(seq)) return sort_chain(s, seq);
  const bool string = stringp(seq);
  const int64_t n = string ? string_length(seq) : vector_size(seq);
  Node* list = elements_to_list(seq);
  Protect guard{list};
  list = sort_chain(s, list);
  return list_to_elements(string, n, list);
}

}  // namespace

Node* bi_sort() { return sort_sequence(); }
Node* bi_stable_sort() { return sort_sequence(); }

}  // namespace vorle
