// Shared pieces of the sequence functions: lengths under the length limit,
// element access, the bounding keywords :START/:END and :COUNT, and the
// element matcher behind the item, -IF and -IF-NOT forms.
//
// A sequence is NIL, a list, a STRING or an ARRAY.  Elements of a string are
// its bytes as character nodes; elements of a list are the CARs of its
// conses, and a dotted tail's atom is not an element.
#pragma once

#include "data/sequence_messages.h"
#include "kernel/args.h"
#include "eval/equality.h"
#include "host/console.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "eval/test_calls.h"

#include <cstdint>
#include <limits>

namespace vorle {

// The longest list a sequence function takes, and the longest result of
// CONCATENATE.  It also bounds a walk over a circular list.
constexpr int64_t MAX_SEQUENCE_LENGTH = 1000000;
constexpr int64_t NO_COUNT_LIMIT = std::numeric_limits<int64_t>::max();

[[noreturn]] void too_long_to_process();

inline bool sequencep(const Node* s) {
  return s == NIL || consp(s) || stringp(s) || arrayp(s);
}

// The number of conses of a list; more than the limit signals "too long to
// process".
inline int64_t list_length_limited(const Node* list) {
  int64_t n = 0;
  for (const Node* p = list; consp(p); p = p->cdr)
    if (++n > MAX_SEQUENCE_LENGTH) [[unlikely]] too_long_to_process();
  return n;
}

// The length of a sequence; anything else signals "bad argument type".
inline int64_t sequence_length(Node* s) {
  switch (type_of(s)) {
    case CONS:
      return list_length_limited(s);
    case STRING:
      return string_length(s);
    case ARRAY:
      return vector_size(s);
    default:
      if (s == NIL) return 0;
      bad_argument(s);
  }
}

// Element i of a string or a vector (no bounds check).
inline Node* indexed_element(const Node* s, int64_t i) {
  if (stringp(s)) return char_node(static_cast<unsigned char>(s->chars[i]));
  return s->slots[i];
}

// The next argument, which must be a sequence.
inline Node* next_sequence_argument() {
  if (!more_arguments()) too_few_arguments();
  if (!sequencep(*arg_ptr)) bad_argument(*arg_ptr);
  return next_argument();
}

// A bounding range [start, end) read from a pair of keywords.  read_range
// takes the keywords and checks their types; check_range then checks them
// against the sequence's length n, which is only known later.
struct SeqRange {
  int64_t start = 0;
  int64_t end = -1;        // -1: absent or NIL, meaning the length
  Node* start_arg = NIL;   // the values, shown by "range error"
  Node* end_arg = NIL;
};

void read_range(Node* start_key, Node* end_key, SeqRange& r);
void check_range(SeqRange& r, int64_t n);

// :COUNT: absent or NIL is no limit, a negative fixnum counts as 0.
int64_t read_count();
// :FROM-END given with a non-NIL value.
bool read_from_end();

// The matcher of one element.  The item forms test (item, key(element))
// with the two-argument test; the -IF forms call the predicate on
// key(element) and want a true value, the -IF-NOT forms a false one.
enum class MatchForm { Item, If, IfNot };

struct Matcher {
  Node* item = NIL;
  Node* fn = NIL;
  Node* key = NIL;
  bool expected = true;
  bool with_item = true;
  bool eql_direct = false;  // EQL without a key: no call at all

  // Takes the item or the predicate from the argument cursor.
  void take_positional(MatchForm form);
  // Reads :TEST/:TEST-NOT (item forms only) and :KEY.
  void read_keywords(MatchForm form);

  bool matches(Node* x) const {
    if (eql_direct) return eql_values(item, x) == expected;
    return with_item ? test_two(item, x, fn, key, expected) : test_one(x, fn, key, expected);
  }
};

// The quadratic walks (REMOVE-DUPLICATES, SEARCH) may compare elements for a
// long time without evaluating anything, so they poll the keyboard for the
// interrupt keys themselves, once every so many comparisons.
class PollCounter {
 public:
  void tick() {
    if (--left_ <= 0) [[unlikely]] {
      left_ = INTERVAL;
      break_check();
    }
  }

 private:
  static constexpr int INTERVAL = 100000;
  int left_ = INTERVAL;
};

// A fresh list of the n elements of a string or vector (or of the first n
// elements of a list).
Node* fresh_list_of(Node* seq, int64_t n);

}  // namespace vorle
