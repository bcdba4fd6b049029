// Making, copying and filling sequences: MAKE-STRING, COPY-SEQ, FILL and
// REPLACE.
//
// Storing into a list, a string or a vector allocates nothing, so the loops
// that store may hold raw element pointers.
#include "data/sequence_util.h"
#include "data/string_messages.h"
#include "kernel/code_writes.h"
#include "kernel/functable.h"

#include <cstring>
#include <vector>

namespace vorle {

namespace {

// Stores x as element i of a string or vector; a string takes characters only.
void store_element(Node* seq, int64_t i, Node* x) {
  if (stringp(seq)) {
    if (!characterp(x)) bad_argument(x);
    string_chars(seq)[i] = static_cast<char>(char_code(x));
  } else {
    vector_set(seq, i, x);
  }
}

}  // namespace

// (MAKE-STRING size &key :initial-element :element-type): the element
// type is accepted and ignored, since every string holds bytes.
Node* bi_make_string() {
  Node* size = next_fixnum_argument();
  Node* fill = NIL;
  Node* ignored = NIL;
  bool given = get_keyword_argument(k_initial_element, fill);
  get_keyword_argument(k_element_type, ignored);
  check_no_other_keywords();
  int64_t n = fixnum_value(size);
  if (n < 0) bad_argument(size);
  if (given && !characterp(fill)) bad_argument(fill);
  const char c = given ? static_cast<char>(char_code(fill)) : ' ';
  Node* s = new_string(n);
  std::memset(string_chars(s), c, static_cast<size_t>(n));
  string_chars(s)[n] = '\0';
  return s;
}

// A copy of the top level: new conses (a dotted tail's atom is kept as the
// tail), a new string or a new vector.
Node* bi_copy_seq() {
  Node* seq = next_sequence_argument();
  last_argument();
  Protect guard{seq};
  if (stringp(seq)) return make_string(string_chars(seq), string_length(seq));
  if (arrayp(seq)) {
    Node* v = new_vector(vector_size(seq));
    for (int64_t i = 0; i < vector_size(seq); ++i) vector_set(v, i, vector_ref(seq, i));
    return v;
  }
  list_length_limited(seq);
  Node* head = NIL;
  Protect result{head};
  Node* tail = NIL;  // reachable through head
  Node* p = seq;
  for (; consp(p); p = p->cdr) {
    Node* c = cons(p->car, NIL);
    if (tail == NIL) head = c;
    else tail->cdr = c;
    tail = c;
  }
  if (tail != NIL) tail->cdr = p;
  return head;
}

// (FILL sequence item &key :start :end): the sequence itself.
Node* bi_fill() {
  Node* seq = next_sequence_argument();
  Node* item = next_argument();
  SeqRange r;
  read_range(k_start, k_end, r);
  check_no_other_keywords();
  check_range(r, sequence_length(seq));
  if (listp(seq)) {
    Node* p = seq;
    for (int64_t i = 0; i < r.start; ++i) p = p->cdr;
    for (int64_t i = r.start; i < r.end; ++i, p = p->cdr) {
      note_code_write(p);
      p->car = item;
    }
  } else {
    for (int64_t i = r.start; i < r.end; ++i) store_element(seq, i, item);
  }
  return seq;
}

// (REPLACE sequence1 sequence2 &key :start1 :end1 :start2 :end2): copies
// the shorter of the two ranges' lengths from sequence2 into sequence1 and
// returns sequence1.  The source elements are gathered first, so a
// sequence replaced from an overlapping part of itself comes out as if the
// source had been copied before.
Node* bi_replace() {
  Node* dest = next_sequence_argument();
  Node* src = next_sequence_argument();
  SeqRange r1;
  SeqRange r2;
  read_range(k_start1, k_end1, r1);
  read_range(k_start2, k_end2, r2);
  check_no_other_keywords();
  check_range(r1, sequence_length(dest));
  check_range(r2, sequence_length(src));
  const int64_t n = std::min(r1.end - r1.start, r2.end - r2.start);
  std::vector<Node*> items;
  items.reserve(static_cast<size_t>(n));
  if (listp(src)) {
    Node* p = src;
    for (int64_t i = 0; i < r2.start; ++i) p = p->cdr;
    for (int64_t i = 0; i < n; ++i, p = p->cdr) items.push_back(p->car);
  } else {
    for (int64_t i = 0; i < n; ++i) items.push_back(indexed_element(src, r2.start + i));
  }
  // A string destination takes characters only: check before storing any.
  if (stringp(dest))
    for (Node* x : items)
      if (!characterp(x)) bad_argument(x);
  if (listp(dest)) {
    Node* p = dest;
    for (int64_t i = 0; i < r1.start; ++i) p = p->cdr;
    for (int64_t i = 0; i < n; ++i, p = p->cdr) {
      note_code_write(p);
      p->car = items[static_cast<size_t>(i)];
    }
  } else {
    for (int64_t i = 0; i < n; ++i) store_element(dest, r1.start + i, items[static_cast<size_t>(i)]);
  }
  return dest;
}

}  // namespace vorle
