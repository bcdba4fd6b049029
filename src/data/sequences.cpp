// The sequence functions that build, copy or walk whole sequences: ELT,
// SUBSEQ, REVERSE, NREVERSE, CONCATENATE, MAP, MAP-INTO, EVERY, SOME, NOTANY,
// NOTEVERY and REDUCE, and the shared argument helpers of sequence_util.h.
#include "data/sequence_util.h"

#include "data/types.h"
#include "eval/eval.h"
#include "kernel/code_writes.h"
#include "kernel/errors.h"
#include "kernel/list_builder.h"
#include "kernel/messages.h"

#include <algorithm>
#include <cstring>

namespace vorle {

void too_long_to_process() { signal_error(msg::too_long_to_process); }

// ---------------------------------------------------------------------------
// Shared argument helpers.

void read_range(Node* start_key, Node* end_key, SeqRange& r) {
  Node* v = NIL;
  if (get_keyword_argument(start_key, v)) {
    if (!fixnump(v)) bad_argument(v);
    r.start = fixnum_value(v);
    r.start_arg = v;
  }
  v = NIL;
  if (get_keyword_argument(end_key, v) && v != NIL) {
    if (!fixnump(v)) bad_argument(v);
    r.end = fixnum_value(v);
    r.end_arg = v;
  }
}

void check_range(SeqRange& r, int64_t n) {
  if (r.start < 0 || r.start > n) signal_error(seqmsg::range_error, r.start_arg);
  if (r.end_arg == NIL) {
    r.end = n;
  } else if (r.end < r.start || r.end > n) {
    signal_error(seqmsg::range_error, r.end_arg);
  }
}

int64_t read_count() {
  Node* v = NIL;
  if (!get_keyword_argument(k_count, v) || v == NIL) return NO_COUNT_LIMIT;
  if (!fixnump(v)) bad_argument(v);
  return std::max<int64_t>(0, fixnum_value(v));
}

bool read_from_end() {
  Node* v = NIL;
  return get_keyword_argument(k_from_end, v) && v != NIL;
}

void Matcher::take_positional(MatchForm form) {
  if (form == MatchForm::Item) {
    item = next_argument();
  } else {
    fn = next_argument();
    with_item = false;
    expected = form == MatchForm::If;
  }
}

void Matcher::read_keywords(MatchForm form) {
  if (form == MatchForm::Item) get_test_arguments(fn, expected);
  key = get_key_argument();
  eql_direct = with_item && key == NIL && fn == symbol_function(s_eql);
}

Node* fresh_list_of(Node* seq, int64_t n) {
  Node* p = seq;
  Protect guard{seq, p};
  ListBuilder list;
  for (int64_t i = 0; i < n; ++i) {
    Node* x;
    if (consp(seq)) {
      if (!consp(p)) break;
      x = p->car;
      p = p->cdr;
    } else {
      x = indexed_element(seq, i);
    }
    list.add(x);
  }
  return list.list();
}

namespace {

// ---------------------------------------------------------------------------
// Result types of CONCATENATE and MAP.

enum class ResultKind { None, List, String, Vector };

// The result type is looked up in the table of type names; of the types it
// names, only lists, strings and vectors can be built.
ResultKind result_kind(Node* type) {
  switch (type_code_of_symbol(type)) {
    case CONS:
      return ResultKind::List;
    case STRING:
      return ResultKind::String;
    case ARRAY:
      return ResultKind::Vector;
    default:
      signal_error(seqmsg::invalid_result_type, type);
  }
}

// Restores the argument stack's top, for built-ins that keep temporary
// values above their own frame.
struct ArgStackMark {
  Node** saved = arg_sp;
  ~ArgStackMark() { arg_sp = saved; }
};

Node* call_two(Node* fn, Node* a, Node* b) {
  Node** frame = begin_frame(fn);
  arg_push(a);
  arg_push(b);
  finish_frame(frame, 2);
  return apply_frame(2);
}

Node* call_none(Node* fn) {
  Node** frame = begin_frame(fn);
  finish_frame(frame, 0);
  return apply_frame(0);
}

// The walk of MAP, MAP-INTO and the four predicates over sequences that lie
// in the caller's argument frame.  A cursor per sequence is kept above the
// frame on the argument stack, where the collector sees it: for a list it is
// the cons whose CAR is the next element.
class ParallelWalk {
 public:
  ParallelWalk(Node** seqs, int count) : seqs_(seqs), count_(count) {
    cursors_ = arg_sp;
    for (int k = 0; k < count; ++k) arg_push(seqs[k]);
  }

  // The smallest length among the sequences (each must be one).
  int64_t shortest(int64_t limit) const {
    int64_t n = limit;
    for (int k = 0; k < count_; ++k) n = std::min(n, sequence_length(seqs_[k]));
    return n;
  }

  // Applies fn to element i of every sequence (the walk goes in order, one
  // step per call).  Answers false, without a call, when a list was cut
  // short behind the walk's back.
  bool apply(Node* fn, int64_t i, Node*& value) {
    for (int k = 0; k < count_; ++k)
      if (consp(seqs_[k]) && !consp(cursors_[k])) return false;
    Node** frame = begin_frame(fn);
    for (int k = 0; k < count_; ++k) {
      Node* s = seqs_[k];
      if (consp(s)) {
        Node* c = cursors_[k];
        arg_push(c->car);
        cursors_[k] = c->cdr;
      } else {
        arg_push(indexed_element(s, i));
      }
    }
    finish_frame(frame, count_);
    value = apply_frame(count_);
    return true;
  }

 private:
  ArgStackMark mark_;
  Node** seqs_;
  int count_;
  Node** cursors_;
};

// Takes every remaining argument as the sequences of a walk.
Node** take_rest(int& count) {
  Node** seqs = arg_ptr;
  count = arg_count;
  arg_ptr += arg_count;
  arg_count = 0;
  return seqs;
}

enum class Quantifier { Every, Some, NotAny, NotEvery };

Node* quantify(Quantifier q) {
  Node* fn = next_argument();
  if (!more_arguments()) too_few_arguments();
  int count = 0;
  Node** seqs = take_rest(count);
  Node* value = NIL;
  Node* last = s_t;
  Protect guard{value, last};
  ParallelWalk walk(seqs, count);
  int64_t n = walk.shortest(NO_COUNT_LIMIT);
  for (int64_t i = 0; i < n; ++i) {
    if (!walk.apply(fn, i, value)) break;
    if (q == Quantifier::Some || q == Quantifier::NotAny) {
      if (value != NIL) return q == Quantifier::Some ? value : NIL;
    } else {
      if (value == NIL) return q == Quantifier::Every ? NIL : s_t;
      last = value;
    }
  }
  switch (q) {
    case Quantifier::Every:
      return last;
    case Quantifier::NotAny:
      return s_t;
    default:
      return NIL;
  }
}

// The common part of MAP and MAP-INTO once the result is known: n calls,
// each value stored as element i of result (kind tells how; a list result of
// MAP is extended at the end).
Node* map_into_result(Node* fn, Node** seqs, int count, Node* result, ResultKind kind, bool extend,
                      int64_t n) {
  Node* value = NIL;
  Node* tail = NIL;     // MAP: the last cons; MAP-INTO: the cons to fill next
  Node* head = result;
  Protect guard{fn, value, tail, head};
  if (!extend) tail = result;
  ParallelWalk walk(seqs, count);
  for (int64_t i = 0; i < n; ++i) {
    if (!walk.apply(fn, i, value)) break;
    switch (kind) {
      case ResultKind::Vector:
        head->slots[i] = value;
        break;
      case ResultKind::String:
        if (!characterp(value)) signal_error(seqmsg::map_non_character, value);
        note_string_write(head);
        head->chars[i] = static_cast<char>(char_code(value));
        break;
      case ResultKind::List:
        if (extend) {
          Node* c = cons(value, NIL);
          if (tail == NIL) head = c;
          else tail->cdr = c;
          tail = c;
        } else {
          if (!consp(tail)) return head;
          note_code_write(tail);
          tail->car = value;
          tail = tail->cdr;
        }
        break;
      case ResultKind::None:
        break;
    }
  }
  return head;
}

// A new string of n bytes, all NUL (so that a walk cut short leaves no
// garbage in it).
Node* zeroed_string(int64_t n) {
  Node* s = new_string(n);
  std::memset(s->chars, 0, static_cast<size_t>(n) + 1);
  return s;
}

// The list cell at index i (i within the list's counted length).
Node* nth_cell(Node* list, int64_t i) {
  for (; i > 0; --i) list = list->cdr;
  return list;
}

}  // namespace

// ---------------------------------------------------------------------------
// Access and copying.

Node* bi_elt() {
  Node* seq = next_sequence_argument();
  Node* index = next_fixnum_argument();
  last_argument();
  int64_t i = fixnum_value(index);
  if (i < 0) signal_error(seqmsg::index_out_of_bounds, index);
  if (consp(seq)) {
    // No list has more conses than the store has nodes, so a walk that goes
    // further is going round a cycle.
    Node* p = seq;
    for (int64_t k = 0; k < i; ++k) {
      p = p->cdr;
      if (!consp(p)) signal_error(seqmsg::index_out_of_bounds, index);
      if (k > store.total_nodes) signal_error(msg::circular_list);
    }
    return p->car;
  }
  if (seq == NIL || i >= sequence_length(seq)) signal_error(seqmsg::index_out_of_bounds, index);
  return indexed_element(seq, i);
}

Node* bi_subseq() {
  Node* seq = next_sequence_argument();
  Node* start_arg = next_fixnum_argument();
  Node* end_arg = NIL;
  if (more_arguments()) {
    end_arg = next_argument();
    if (end_arg != NIL && !fixnump(end_arg)) bad_argument(end_arg);
  }
  last_argument();
  int64_t n = sequence_length(seq);
  int64_t start = fixnum_value(start_arg);
  if (start < 0 || start > n) signal_error(seqmsg::sequence_index_out_of_bounds, start_arg);
  int64_t end = n;
  if (end_arg != NIL) {
    end = fixnum_value(end_arg);
    if (end < start || end > n) signal_error(seqmsg::sequence_index_out_of_bounds, end_arg);
  }
  int64_t len = end - start;
  if (seq == NIL) return NIL;
  if (consp(seq)) return fresh_list_of(nth_cell(seq, start), len);
  if (stringp(seq)) return make_string(seq->chars + start, len);
  Node* v = new_vector(len);
  for (int64_t i = 0; i < len; ++i) v->slots[i] = seq->slots[start + i];
  return v;
}

Node* bi_reverse() {
  Node* seq = next_sequence_argument();
  last_argument();
  if (seq == NIL) return NIL;
  if (consp(seq)) {
    // Counted first, so that a circular list is refused before a million
    // conses are made for nothing.
    list_length_limited(seq);
    Node* result = NIL;
    Protect guard{result};
    for (Node* p = seq; consp(p); p = p->cdr) result = cons(p->car, result);
    return result;
  }
  int64_t n = sequence_length(seq);
  if (stringp(seq)) {
    Node* s = new_string(n);
    for (int64_t i = 0; i < n; ++i) s->chars[i] = seq->chars[n - 1 - i];
    s->chars[n] = '\0';
    return s;
  }
  Node* v = new_vector(n);
  for (int64_t i = 0; i < n; ++i) v->slots[i] = seq->slots[n - 1 - i];
  return v;
}

Node* bi_nreverse() {
  Node* seq = next_sequence_argument();
  last_argument();
  if (seq == NIL) return NIL;
  if (consp(seq)) {
    // Counted first, so that a circular list is refused before it is touched.
    list_length_limited(seq);
    Node* prev = NIL;
    Node* p = seq;
    while (consp(p)) {
      Node* next = p->cdr;
      note_code_write(p);
      p->cdr = prev;
      prev = p;
      p = next;
    }
    return prev;
  }
  int64_t n = sequence_length(seq);
  if (stringp(seq)) {
    note_string_write(seq);
    std::reverse(seq->chars, seq->chars + n);
  } else {
    std::reverse(seq->slots, seq->slots + n);
  }
  return seq;
}

Node* bi_concatenate() {
  Node* type = next_argument();
  ResultKind kind = result_kind(type);
  int count = 0;
  Node** seqs = take_rest(count);
  int64_t total = 0;
  for (int k = 0; k < count; ++k) {
    total += sequence_length(seqs[k]);
    if (total > MAX_SEQUENCE_LENGTH) too_long_to_process();
  }
  Node* result = NIL;
  Protect guard{result};
  ListBuilder list;
  if (kind == ResultKind::String) result = new_string(total);
  else if (kind == ResultKind::Vector) result = new_vector(total);
  int64_t w = 0;
  for (int k = 0; k < count; ++k) {
    Node* s = seqs[k];
    if (kind == ResultKind::String && stringp(s)) {
      std::memcpy(result->chars + w, s->chars, static_cast<size_t>(string_length(s)));
      w += string_length(s);
      continue;
    }
    int64_t n = consp(s) ? MAX_SEQUENCE_LENGTH : sequence_length(s);
    Node* p = s;
    for (int64_t i = 0; i < n && (!consp(s) || consp(p)); ++i) {
      Node* x;
      if (consp(s)) {
        x = p->car;
        p = p->cdr;
      } else {
        x = indexed_element(s, i);
      }
      if (kind == ResultKind::String) {
        if (!characterp(x)) signal_error(seqmsg::cant_make_into_string, s);
        result->chars[w++] = static_cast<char>(char_code(x));
      } else if (kind == ResultKind::Vector) {
        result->slots[w++] = x;
      } else {
        list.add(x);
      }
    }
  }
  if (kind == ResultKind::String) result->chars[total] = '\0';
  return kind == ResultKind::String || kind == ResultKind::Vector ? result : list.list();
}

// ---------------------------------------------------------------------------
// Mapping.

Node* bi_map() {
  Node* type = next_argument();
  ResultKind kind = type == NIL ? ResultKind::None : result_kind(type);
  Node* fn = next_argument();
  if (!more_arguments()) too_few_arguments();
  int count = 0;
  Node** seqs = take_rest(count);
  int64_t n = NO_COUNT_LIMIT;  // a string may be longer than any list
  for (int k = 0; k < count; ++k) n = std::min(n, sequence_length(seqs[k]));
  Node* result = NIL;
  if (kind == ResultKind::String) result = zeroed_string(n);
  else if (kind == ResultKind::Vector) result = new_vector(n);
  result = map_into_result(fn, seqs, count, result, kind, true, n);
  return kind == ResultKind::None ? NIL : result;
}

Node* bi_map_into() {
  Node* result = next_argument();
  if (!sequencep(result)) signal_error(seqmsg::invalid_result_type, result);
  Node* fn = next_argument();
  int count = 0;
  Node** seqs = take_rest(count);
  int64_t n = sequence_length(result);
  for (int k = 0; k < count; ++k) n = std::min(n, sequence_length(seqs[k]));
  ResultKind kind = consp(result)     ? ResultKind::List
                    : stringp(result) ? ResultKind::String
                    : arrayp(result)  ? ResultKind::Vector
                                      : ResultKind::None;
  map_into_result(fn, seqs, count, result, kind, false, n);
  return result;
}

Node* bi_every() { return quantify(Quantifier::Every); }
Node* bi_some() { return quantify(Quantifier::Some); }
Node* bi_notany() { return quantify(Quantifier::NotAny); }
Node* bi_notevery() { return quantify(Quantifier::NotEvery); }

// ---------------------------------------------------------------------------
// Reduction.

Node* bi_reduce() {
  Node* fn = next_argument();
  Node* seq = next_sequence_argument();
  Node* initial = NIL;
  bool has_initial = get_keyword_argument(k_initial_value, initial);
  SeqRange r;
  read_range(k_start, k_end, r);
  check_no_other_keywords();
  if (seq != NIL) check_range(r, sequence_length(seq));
  if (seq == NIL || r.start == r.end) return has_initial ? initial : call_none(fn);

  Node* acc = initial;
  Node* p = consp(seq) ? nth_cell(seq, r.start) : NIL;
  Node* x = NIL;
  Protect guard{acc, p, x};
  int64_t i = r.start;
  auto next_element = [&](Node*& out) {
    if (consp(seq)) {
      if (!consp(p)) return false;  // cut short by the function
      out = p->car;
      p = p->cdr;
    } else {
      out = indexed_element(seq, i);
    }
    ++i;
    return true;
  };
  if (!has_initial) next_element(acc);
  while (i < r.end && next_element(x)) acc = call_two(fn, acc, x);
  return acc;
}

}  // namespace vorle
