// The sequence functions that drop or replace matching elements: the
// REMOVE, DELETE, SUBSTITUTE and NSUBSTITUTE families and REMOVE-DUPLICATES.
//
// Each walk keeps the cons it stands on and the element it tests in
// protected locals and reads the next cons only after the test returned, so
// a test or key function that changes the sequence, or that signals, leaves
// every node it can still reach sound.  A list cut short ends the walk.
#include "data/sequence_util.h"

#include "eval/eval.h"
#include "kernel/code_writes.h"
#include "kernel/errors.h"
#include "kernel/list_builder.h"
#include "eval/test_calls.h"

#include <cstring>
#include <unordered_map>
#include <vector>

namespace vorle {

namespace {

// The arguments of the four families, read in the order the functions take
// them: [new] item-or-predicate sequence, then the keywords.
struct FilterArgs {
  Matcher m;
  Node* seq = NIL;
  Node* replacement = NIL;
  SeqRange r;
  int64_t count = NO_COUNT_LIMIT;
  int64_t n = 0;
  bool backward = false;  // :FROM-END with a positive :COUNT
};

// Reads everything; answers false for a NIL sequence (after the keywords).
bool read_filter_args(MatchForm form, bool substitute, FilterArgs& a) {
  if (substitute) a.replacement = next_argument();
  a.m.take_positional(form);
  a.seq = next_sequence_argument();
  a.m.read_keywords(form);
  read_range(k_start, k_end, a.r);
  a.count = read_count();
  bool from_end = read_from_end();
  check_no_other_keywords();
  if (a.seq == NIL) return false;
  a.n = sequence_length(a.seq);
  check_range(a.r, a.n);
  a.backward = from_end && a.count != NO_COUNT_LIMIT && a.count > 0;
  if (substitute && stringp(a.seq) && !characterp(a.replacement))
    signal_error(seqmsg::substitution_invalid_for_string, a.replacement);
  return true;
}

// Stores x as element i of a string (its code) or a vector.
inline void store_element(Node* s, int64_t i, Node* x) {
  if (stringp(s)) {
    note_string_write(s);
    s->chars[i] = static_cast<char>(char_code(x));
  }
  else s->slots[i] = x;
}

// A new string or vector like s (same kind) of n elements, copied from
// element `from` of src.
Node* indexed_copy(Node* src, int64_t from, int64_t n) {
  if (stringp(src)) return make_string(src->chars + from, n);
  Node* v = new_vector(n);
  for (int64_t i = 0; i < n; ++i) v->slots[i] = src->slots[from + i];
  return v;
}

// A new uninitialised string or vector of n elements of the kind of s.
Node* indexed_like(Node* s, int64_t n) {
  if (stringp(s)) {
    Node* r = new_string(n);
    r->chars[n] = '\0';
    return r;
  }
  return new_vector(n);
}

// A temporary vector of the first n elements (conses=false) or of the first
// n conses (conses=true) of a list, for the walks that go from the end.
Node* list_to_vector(Node* list, int64_t n, bool conses) {
  Protect guard{list};
  Node* v = new_vector(n);
  Node* p = list;
  for (int64_t i = 0; i < n && consp(p); ++i, p = p->cdr) v->slots[i] = conses ? p : p->car;
  return v;
}

// ---------------------------------------------------------------------------
// REMOVE: always a new sequence.

Node* remove_elements(FilterArgs& a) {
  Matcher& m = a.m;
  Node* seq = a.seq;
  const int64_t n = a.n, start = a.r.start, end = a.r.end, count = a.count;
  Node* result = NIL;
  Node* p = seq;
  Node* x = NIL;
  Node* temp = NIL;
  Protect guard{m.item, m.fn, m.key, result, p, x, temp};
  int64_t dropped = 0;
  auto drop = [&](int64_t i) {
    if (i < start || i >= end || dropped >= count || !m.matches(x)) return false;
    ++dropped;
    return true;
  };

  if (consp(seq)) {
    if (!a.backward) {
      ListBuilder kept;
      for (int64_t i = 0; i < n && consp(p); ++i) {
        x = p->car;
        bool dropping = drop(i);
        p = p->cdr;
        if (!dropping) kept.add(x);
      }
      return kept.list();
    }
    // From the end: the elements go into a temporary vector and the result
    // is built from the back.
    temp = list_to_vector(seq, n, false);
    for (int64_t i = n - 1; i >= 0; --i) {
      x = temp->slots[i];
      if (!drop(i)) result = cons(x, result);
    }
    return result;
  }

  // A string or vector: built at full length, then copied to the length
  // actually kept if anything was dropped.
  result = indexed_like(seq, n);
  int64_t lo = 0;
  if (!a.backward) {
    int64_t w = 0;
    for (int64_t i = 0; i < n; ++i) {
      x = indexed_element(seq, i);
      if (!drop(i)) store_element(result, w++, x);
    }
  } else {
    int64_t w = n;
    for (int64_t i = n - 1; i >= 0; --i) {
      x = indexed_element(seq, i);
      if (!drop(i)) store_element(result, --w, x);
    }
    lo = w;
  }
  if (dropped == 0) return result;
  return indexed_copy(result, lo, n - dropped);
}

// ---------------------------------------------------------------------------
// DELETE: the argument is reused.

Node* delete_elements(FilterArgs& a) {
  Matcher& m = a.m;
  Node* seq = a.seq;
  const int64_t n = a.n, start = a.r.start, end = a.r.end, count = a.count;
  Node* head = seq;
  Node* prev = NIL;
  Node* p = seq;
  Node* x = NIL;
  Node* cells = NIL;
  Protect guard{m.item, m.fn, m.key, head, prev, p, x, cells};
  int64_t dropped = 0;

  if (consp(seq)) {
    if (!a.backward) {
      for (int64_t i = 0; i < end && dropped < count && consp(p); ++i) {
        if (i < start) {
          prev = p;
          p = p->cdr;
          continue;
        }
        x = p->car;
        bool dropping = m.matches(x);
        Node* next = p->cdr;
        if (dropping) {
          ++dropped;
          if (prev == NIL) {
            head = next;
          } else {
            note_code_write(prev);
            prev->cdr = next;
          }
        } else {
          prev = p;
        }
        p = next;
      }
      return head;
    }
    // From the end: the conses up to the end of the range go into a
    // temporary vector; a dropped cons is unlinked from its predecessor,
    // which is examined later and so is still in place.
    cells = list_to_vector(seq, end, true);
    for (int64_t i = end - 1; i >= start && dropped < count; --i) {
      Node* c = cells->slots[i];
      if (!consp(c)) continue;
      x = c->car;
      if (!m.matches(x)) continue;
      ++dropped;
      if (i == 0) head = c->cdr;
      else if (consp(cells->slots[i - 1])) {
        note_code_write(cells->slots[i - 1]);
        cells->slots[i - 1]->cdr = c->cdr;
      }
    }
    return head;
  }

  // A string or vector: the kept elements move down in place; the result is
  // a new sequence of the kept length when anything was dropped.
  int64_t w = start;
  if (!a.backward) {
    for (int64_t i = start; i < end; ++i) {
      x = indexed_element(seq, i);
      if (dropped < count && m.matches(x)) ++dropped;
      else store_element(seq, w++, x);
    }
  } else {
    std::vector<char> dropping(static_cast<size_t>(end - start), 0);
    for (int64_t i = end - 1; i >= start && dropped < count; --i) {
      x = indexed_element(seq, i);
      if (m.matches(x)) {
        dropping[static_cast<size_t>(i - start)] = 1;
        ++dropped;
      }
    }
    for (int64_t i = start; i < end; ++i)
      if (!dropping[static_cast<size_t>(i - start)]) store_element(seq, w++, indexed_element(seq, i));
  }
  if (dropped == 0) return seq;
  for (int64_t i = end; i < n; ++i) store_element(seq, w++, indexed_element(seq, i));
  return indexed_copy(seq, 0, n - dropped);
}

// ---------------------------------------------------------------------------
// NSUBSTITUTE stores into its argument; SUBSTITUTE does the same to a copy.

Node* substitute_elements(FilterArgs& a) {
  Matcher& m = a.m;
  Node* seq = a.seq;
  const int64_t start = a.r.start, end = a.r.end, count = a.count;
  Node* p = seq;
  Node* x = NIL;
  Node* cells = NIL;
  Protect guard{m.item, m.fn, m.key, a.replacement, seq, p, x, cells};
  int64_t replaced = 0;

  if (consp(seq)) {
    if (!a.backward) {
      for (int64_t i = 0; i < end && replaced < count && consp(p); ++i) {
        if (i >= start) {
          x = p->car;
          if (m.matches(x)) {
            note_code_write(p);
            p->car = a.replacement;
            ++replaced;
          }
        }
        p = p->cdr;
      }
      return seq;
    }
    cells = list_to_vector(seq, end, true);
    for (int64_t i = end - 1; i >= start && replaced < count; --i) {
      Node* c = cells->slots[i];
      if (!consp(c)) continue;
      x = c->car;
      if (m.matches(x)) {
        note_code_write(c);
        c->car = a.replacement;
        ++replaced;
      }
    }
    return seq;
  }

  auto visit = [&](int64_t i) {
    x = indexed_element(seq, i);
    if (m.matches(x)) {
      store_element(seq, i, a.replacement);
      ++replaced;
    }
  };
  if (!a.backward) {
    for (int64_t i = start; i < end && replaced < count; ++i) visit(i);
  } else {
    for (int64_t i = end - 1; i >= start && replaced < count; --i) visit(i);
  }
  return seq;
}

Node* copy_sequence(Node* seq, int64_t n) {
  if (consp(seq)) return fresh_list_of(seq, n);
  return indexed_copy(seq, 0, n);
}

enum class Filter { Remove, Delete, Substitute, NSubstitute };

Node* filter(Filter kind, MatchForm form) {
  FilterArgs a;
  bool substitute = kind == Filter::Substitute || kind == Filter::NSubstitute;
  if (!read_filter_args(form, substitute, a)) return NIL;
  switch (kind) {
    case Filter::Remove:
      return remove_elements(a);
    case Filter::Delete:
      return delete_elements(a);
    case Filter::Substitute:
      a.seq = copy_sequence(a.seq, a.n);
      return substitute_elements(a);
    case Filter::NSubstitute:
      return substitute_elements(a);
  }
  return NIL;
}

// The class of a node under EQL as a key for hashing: fixnums and flonums
// by value (the two zeros together), every other node but a bignum, ratio or
// complex number by identity.  Answers false for those three.
struct EqlKey {
  uint64_t bits;
  int kind;
  bool operator==(const EqlKey& o) const { return bits == o.bits && kind == o.kind; }
};

struct EqlKeyHash {
  size_t operator()(const EqlKey& k) const { return std::hash<uint64_t>()(k.bits * 31 + static_cast<uint64_t>(k.kind)); }
};

bool eql_key(const Node* x, EqlKey& k) {
  switch (type_of(x)) {
    case FIXNUM:
      k = {static_cast<uint64_t>(x->fixnum), 1};
      return true;
    case FLONUM: {
      double d = flonum_value(x);
      if (d != d) break;  // NaN: only the node itself
      if (d == 0) d = 0.0;
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      k = {bits, 2};
      return true;
    }
    case BIGNUM:
    case RATIO:
    case COMPLEX:
      return false;
    default:
      break;
  }
  k = {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(x)), 0};
  return true;
}

// REMOVE-DUPLICATES under plain EQL on a long list or vector range: the
// elements of each class are counted, and an element survives when it is the
// last one left of its class.  No Lisp code runs, so nothing can change the
// sequence meanwhile.  Answers NIL, having done nothing, when some element
// has no key; then the caller compares pair by pair.
Node* remove_duplicates_hashed(Node* seq, int64_t n, int64_t start, int64_t end, bool& done) {
  done = false;
  std::unordered_map<EqlKey, int64_t, EqlKeyHash> left;
  left.reserve(static_cast<size_t>(end - start));
  EqlKey k;
  Node* p = seq;
  for (int64_t i = 0; i < end; ++i) {
    Node* x = consp(seq) ? p->car : seq->slots[i];
    if (consp(seq)) p = p->cdr;
    if (i < start) continue;
    if (!eql_key(x, k)) return NIL;
    ++left[k];
  }
  done = true;
  Node* result = NIL;
  Protect guard{seq, result};
  ListBuilder kept;
  if (!consp(seq)) result = new_vector(n);
  int64_t w = 0;
  p = seq;
  for (int64_t i = 0; i < n; ++i) {
    Node* x = consp(seq) ? p->car : seq->slots[i];
    if (consp(seq)) p = p->cdr;
    if (i >= start && i < end) {
      eql_key(x, k);
      if (--left[k] != 0) continue;
    }
    if (consp(seq)) kept.add(x);
    else result->slots[w++] = x;
  }
  if (consp(seq)) return kept.list();
  if (w == n) return result;
  return indexed_copy(result, 0, w);
}

}  // namespace

Node* bi_remove() { return filter(Filter::Remove, MatchForm::Item); }
Node* bi_remove_if() { return filter(Filter::Remove, MatchForm::If); }
Node* bi_remove_if_not() { return filter(Filter::Remove, MatchForm::IfNot); }
Node* bi_delete() { return filter(Filter::Delete, MatchForm::Item); }
Node* bi_delete_if() { return filter(Filter::Delete, MatchForm::If); }
Node* bi_delete_if_not() { return filter(Filter::Delete, MatchForm::IfNot); }
Node* bi_substitute() { return filter(Filter::Substitute, MatchForm::Item); }
Node* bi_substitute_if() { return filter(Filter::Substitute, MatchForm::If); }
Node* bi_substitute_if_not() { return filter(Filter::Substitute, MatchForm::IfNot); }
Node* bi_nsubstitute() { return filter(Filter::NSubstitute, MatchForm::Item); }
Node* bi_nsubstitute_if() { return filter(Filter::NSubstitute, MatchForm::If); }
Node* bi_nsubstitute_if_not() { return filter(Filter::NSubstitute, MatchForm::IfNot); }

// ---------------------------------------------------------------------------
// REMOVE-DUPLICATES: element i of the range survives when no later element
// of the range matches it, so the last of each group of duplicates stays.

Node* bi_remove_duplicates() {
  Node* seq = next_sequence_argument();
  Node* fn = NIL;
  bool expected = true;
  get_test_arguments(fn, expected);
  Node* key = get_key_argument();
  SeqRange r;
  read_range(k_start, k_end, r);
  check_no_other_keywords();
  if (seq == NIL) return NIL;
  const int64_t n = sequence_length(seq);
  check_range(r, n);
  const int64_t start = r.start, end = r.end;

  // The plain EQL test on a string needs no test calls: counting the codes
  // of the range tells which occurrence is the last.
  if (stringp(seq) && key == NIL && expected && fn == symbol_function(s_eql)) {
    int64_t left[256] = {};
    for (int64_t i = start; i < end; ++i) ++left[static_cast<unsigned char>(seq->chars[i])];
    Node* s = indexed_like(seq, n);
    int64_t w = 0;
    for (int64_t i = 0; i < n; ++i) {
      unsigned char c = static_cast<unsigned char>(seq->chars[i]);
      if (i < start || i >= end || --left[c] == 0) s->chars[w++] = static_cast<char>(c);
    }
    if (w == n) return s;
    Protect guard{s};
    return make_string(s->chars, w);
  }

  if (key == NIL && expected && fn == symbol_function(s_eql) && end - start > 16) {
    bool done = false;
    Node* r = remove_duplicates_hashed(seq, n, start, end, done);
    if (done) return r;
  }

  Node* result = NIL;
  Node* p = seq;
  Node* q = NIL;
  Node* x = NIL;
  Node* k = NIL;
  Protect guard{fn, key, result, p, q, x, k};
  PollCounter poll;
  // The test of element i against the later elements of the range.
  auto duplicated = [&](int64_t i) {
    if (i < start || i >= end) return false;
    k = key != NIL ? apply_one(key, x) : x;
    if (consp(seq)) {
      q = p->cdr;
      for (int64_t j = i + 1; j < end && consp(q); ++j, q = q->cdr) {
        poll.tick();
        if (test_two(k, q->car, fn, key, expected)) return true;
      }
    } else {
      for (int64_t j = i + 1; j < end; ++j) {
        poll.tick();
        if (test_two(k, indexed_element(seq, j), fn, key, expected)) return true;
      }
    }
    return false;
  };

  if (consp(seq)) {
    ListBuilder kept;
    for (int64_t i = 0; i < n && consp(p); ++i) {
      x = p->car;
      bool dup = duplicated(i);
      p = p->cdr;
      if (!dup) kept.add(x);
    }
    return kept.list();
  }
  result = indexed_like(seq, n);
  int64_t w = 0;
  for (int64_t i = 0; i < n; ++i) {
    x = indexed_element(seq, i);
    if (!duplicated(i)) store_element(result, w++, x);
  }
  if (w == n) return result;
  return indexed_copy(result, 0, w);
}

}  // namespace vorle
