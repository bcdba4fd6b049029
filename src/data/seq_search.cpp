// The sequence functions that look for elements: the COUNT, FIND and
// POSITION families and SEARCH.
#include "data/sequence_util.h"

#include "eval/eval.h"
#include "kernel/errors.h"
#include "eval/test_calls.h"

#include <string_view>

namespace vorle {

namespace {

enum class Scan { Count, Find, Position };

// One scan of the range; with :FROM-END a string or vector is scanned from
// the back, a list forward with the last match remembered.
Node* scan(Scan what, MatchForm form) {
  Matcher m;
  m.take_positional(form);
  Node* seq = next_sequence_argument();
  m.read_keywords(form);
  SeqRange r;
  read_range(k_start, k_end, r);
  bool from_end = read_from_end();
  check_no_other_keywords();
  if (seq == NIL) return what == Scan::Count ? small_fixnum(0) : NIL;
  check_range(r, sequence_length(seq));
  const int64_t start = r.start, end = r.end;

  Node* p = seq;
  Node* x = NIL;
  Node* found = NIL;
  Protect guard{m.item, m.fn, m.key, p, x, found};
  int64_t hits = 0;
  int64_t at = -1;
  const bool first_only = what != Scan::Count && !from_end;
  if (consp(seq)) {
    for (int64_t i = 0; i < start && consp(p); ++i) p = p->cdr;
    for (int64_t i = start; i < end && consp(p); ++i) {
      x = p->car;
      if (m.matches(x)) {
        ++hits;
        at = i;
        found = x;
        if (first_only) break;
      }
      p = p->cdr;
    }
  } else if (!from_end) {
    for (int64_t i = start; i < end; ++i) {
      x = indexed_element(seq, i);
      if (m.matches(x)) {
        ++hits;
        at = i;
        found = x;
        if (first_only) break;
      }
    }
  } else {
    for (int64_t i = end - 1; i >= start; --i) {
      x = indexed_element(seq, i);
      if (m.matches(x)) {
        ++hits;
        at = i;
        found = x;
        if (what != Scan::Count) break;
      }
    }
  }
  switch (what) {
    case Scan::Count:
      return make_fixnum(hits);
    case Scan::Find:
      return found;
    case Scan::Position:
      return at < 0 ? NIL : make_fixnum(at);
  }
  return NIL;
}

// The cons at index i of a list (i within its length).
Node* cell_at(Node* list, int64_t i) {
  for (; i > 0 && consp(list); --i) list = list->cdr;
  return list;
}

}  // namespace

Node* bi_count() { return scan(Scan::Count, MatchForm::Item); }
Node* bi_count_if() { return scan(Scan::Count, MatchForm::If); }
Node* bi_count_if_not() { return scan(Scan::Count, MatchForm::IfNot); }
Node* bi_find() { return scan(Scan::Find, MatchForm::Item); }
Node* bi_find_if() { return scan(Scan::Find, MatchForm::If); }
Node* bi_find_if_not() { return scan(Scan::Find, MatchForm::IfNot); }
Node* bi_position() { return scan(Scan::Position, MatchForm::Item); }
Node* bi_position_if() { return scan(Scan::Position, MatchForm::If); }
Node* bi_position_if_not() { return scan(Scan::Position, MatchForm::IfNot); }

// SEARCH: the first index of sequence2 from which the range of sequence1
// matches element by element under the symmetric test (the key on both).
Node* bi_search() {
  Node* s1 = next_sequence_argument();
  Node* s2 = next_sequence_argument();
  Node* fn = NIL;
  bool expected = true;
  get_test_arguments(fn, expected);
  Node* key = get_key_argument();
  SeqRange r1, r2;
  read_range(k_start1, k_end1, r1);
  read_range(k_start2, k_end2, r2);
  check_no_other_keywords();
  check_range(r1, sequence_length(s1));
  check_range(r2, sequence_length(s2));
  const int64_t len1 = r1.end - r1.start;
  const int64_t len2 = r2.end - r2.start;
  if (len2 == 0 || len2 < len1) return NIL;

  // Two strings under plain EQL compare their bytes.
  if (stringp(s1) && stringp(s2) && key == NIL && expected && fn == symbol_function(s_eql)) {
    std::string_view hay(s2->chars + r2.start, static_cast<size_t>(len2));
    std::string_view needle(s1->chars + r1.start, static_cast<size_t>(len1));
    size_t at = hay.find(needle);
    return at == std::string_view::npos ? NIL : make_fixnum(r2.start + static_cast<int64_t>(at));
  }

  Node* first1 = consp(s1) ? cell_at(s1, r1.start) : NIL;  // the cons of element start1
  Node* candidate = consp(s2) ? cell_at(s2, r2.start) : NIL;
  Node* p1 = NIL;
  Node* p2 = NIL;
  Protect guard{fn, key, first1, candidate, p1, p2};
  PollCounter poll;
  for (int64_t i = r2.start; i <= r2.end - len1; ++i) {
    bool ok = true;
    p1 = first1;
    p2 = candidate;
    for (int64_t k = 0; k < len1; ++k) {
      poll.tick();
      if ((consp(s1) && !consp(p1)) || (consp(s2) && !consp(p2))) return NIL;  // cut short
      Node* a = consp(s1) ? p1->car : indexed_element(s1, r1.start + k);
      Node* b = consp(s2) ? p2->car : indexed_element(s2, i + k);
      if (!test_two_symmetric(a, b, fn, key, expected)) {
        ok = false;
        break;
      }
      if (consp(s1)) p1 = p1->cdr;
      if (consp(s2)) p2 = p2->cdr;
    }
    if (ok) return make_fixnum(i);
    if (consp(s2)) {
      candidate = candidate->cdr;
      if (!consp(candidate)) return NIL;
    }
  }
  return NIL;
}

}  // namespace vorle
