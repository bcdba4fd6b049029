// Hash tables: MAKE-HASH-TABLE, GETHASH, REMHASH, CLRHASH,
// HASH-TABLE-COUNT, MAPHASH and the store operation of SETF of GETHASH.
//
// Lookup walks the key's bucket from the front, skips anything that is not a
// (key . value) cons, and compares the sought key with each stored key by
// the table's test.  The tests EQL, EQ and EQUAL are compared natively; any
// other test is applied through an argument frame and may run any Lisp code,
// so the walks that call it keep their place protected and treat the bucket
// as something that may change under them.
#include "data/hashtable.h"

#include "data/hash_index.h"

#include "kernel/args.h"
#include "kernel/env.h"
#include "eval/equality.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "eval/test_calls.h"
#include "eval/eval.h"

namespace vorle {

// The built-ins of eval/equality.cpp, recognised by their entry points.
Node* bi_eq();
Node* bi_eql();
Node* bi_equal();

bool is_hash_table(const Node* x) {
  return type_of(x) == STRUCT && vector_size(x) > HASH_TABLE_FIRST_BUCKET && vector_ref(x, 0) == s_hash_table &&
         s_hash_table != NIL;
}

namespace {

Node* hash_table_argument() {
  Node* t = next_argument();
  if (!is_hash_table(t)) bad_argument(t);
  return t;
}

inline int bucket_count(const Node* table) {
  return static_cast<int>(vector_size(table) - HASH_TABLE_FIRST_BUCKET);
}

// The slot of the table that holds the key's bucket.
inline int64_t bucket_slot(Node* key, const Node* table) {
  return HASH_TABLE_FIRST_BUCKET + value_hash(key, bucket_count(table));
}

enum class Comparison { Eql, Eq, Equal, Call };

// How the test compares: the current function of EQL (also when reached as
// a symbol), EQ and EQUAL are pure built-ins, so comparing natively gives
// what applying them would; anything else is called.
Comparison comparison_of(Node* fn) {
  if (s_eql != NIL && fn == symbol_function(s_eql)) return Comparison::Eql;
  Node* f = symbolp(fn) ? symbol_function(fn) : fn;
  if (type_of(f) == SUBR) {
    if (f->entry == bi_eql) return Comparison::Eql;
    if (f->entry == bi_eq) return Comparison::Eq;
    if (f->entry == bi_equal) return Comparison::Equal;
  }
  return Comparison::Call;
}

inline HashTest hash_test_of(Comparison how) {
  return how == Comparison::Eq ? HashTest::Eq : how == Comparison::Equal ? HashTest::Equal : HashTest::Eql;
}

// One more cons of a bucket walked: a bucket longer than the store has
// nodes must loop.
inline void count_step(int64_t& steps) {
  if (++steps > store.total_nodes) [[unlikely]] signal_error(msg::circular_list);
}

// EQUAL of a string key and a stored key.  Keys made by a program often
// share a prefix and differ at the end, so the bytes are compared from the
// last one back.
inline bool same_string(const Node* key, const Node* stored) {
  if (stored == key) return true;
  if (!stringp(stored) || string_length(stored) != string_length(key)) return false;
  const char* a = string_chars(key);
  const char* b = string_chars(stored);
  for (int64_t i = string_length(key) - 1; i >= 0; --i)
    if (a[i] != b[i]) return false;
  return true;
}

// The entry (key . value) for the key in the table's bucket at slot, or NIL.
Node* find_entry(Node* table, Node* key, int64_t slot) {
  Node* fn = vector_ref(table, HASH_TABLE_TEST);
  Node* p = vector_ref(table, slot);
  int64_t steps = 0;
  Comparison how = comparison_of(fn);
  if (how != Comparison::Call) {
    Node* entry = NIL;
    switch (hash_index_find(table, hash_test_of(how), key, slot - HASH_TABLE_FIRST_BUCKET, entry)) {
      case HashAnswer::Found:
        return entry;
      case HashAnswer::Missing:
        return NIL;
      case HashAnswer::NoIndex:
        break;
    }
  }
  switch (how) {
    case Comparison::Eq:
      for (; consp(p); p = p->cdr) {
        count_step(steps);
        if (consp(p->car) && p->car->car == key) return p->car;
      }
      return NIL;
    case Comparison::Eql:
      for (; consp(p); p = p->cdr) {
        count_step(steps);
        if (consp(p->car) && eql_values(key, p->car->car)) return p->car;
      }
      return NIL;
    case Comparison::Equal:
      if (stringp(key)) {
        for (; consp(p); p = p->cdr) {
          count_step(steps);
          if (consp(p->car) && same_string(key, p->car->car)) return p->car;
        }
        return NIL;
      }
      for (; consp(p); p = p->cdr) {
        count_step(steps);
        if (consp(p->car) && equal_values(key, p->car->car)) return p->car;
      }
      return NIL;
    case Comparison::Call:
      break;
  }
  Node* entry = NIL;
  Protect guard{table, key, fn, p, entry};
  for (; consp(p); p = p->cdr) {
    count_step(steps);
    entry = p->car;
    if (consp(entry) && test_two(key, entry->car, fn, NIL, true)) return entry;
  }
  return NIL;
}

}  // namespace

void hash_table_store(Node* key, Node* table, Node* value) {
  if (!is_hash_table(table)) bad_argument(table);
  Node* entry = NIL;
  Protect guard{key, table, value, entry};
  int64_t slot = bucket_slot(key, table);
  entry = find_entry(table, key, slot);
  if (entry != NIL) {
    entry->cdr = value;
    return;
  }
  entry = cons(key, value);
  // The bucket is read again: a test function may have changed it.
  vector_set(table, slot, cons(entry, vector_ref(table, slot)));
  // A test that is called (a symbol naming EQUAL whose definition was
  // replaced, say) keeps no index: one made before is rebuilt when the test
  // is native again.
  Comparison how = comparison_of(vector_ref(table, HASH_TABLE_TEST));
  if (how != Comparison::Call)
    hash_index_pushed(table, hash_test_of(how), entry, slot - HASH_TABLE_FIRST_BUCKET);
  else
    hash_index_cleared(table);
}

// (MAKE-HASH-TABLE &key :SIZE :TEST)
Node* bi_make_hash_table() {
  Node* size = NIL;
  Node* test = NIL;
  int32_t buckets = HASH_TABLE_DEFAULT_SIZE;
  if (get_keyword_argument(k_size, size)) {
    if (!fixnump(size) || fixnum_value(size) <= 0) bad_argument(size);
    buckets = fixnum_value(size);
  }
  if (!get_keyword_argument(k_test, test)) test = symbol_function(s_eql);
  check_no_other_keywords();
  Protect guard{test};
  Node* table = new_struct(s_hash_table, int64_t{buckets} + 1);
  vector_set(table, HASH_TABLE_TEST, test);
  return table;
}

// (GETHASH key table [default]): the value and T, or the default and NIL.
Node* bi_gethash() {
  Node* key = next_argument();
  Node* table = hash_table_argument();
  Node* dflt = more_arguments() ? next_argument() : NIL;
  last_argument();
  Node* entry = find_entry(table, key, bucket_slot(key, table));
  mv_count = 2;
  if (entry != NIL) {
    mv_buffer[0] = entry->cdr;
    mv_buffer[1] = s_t;
  } else {
    mv_buffer[0] = dflt;
    mv_buffer[1] = NIL;
  }
  return mv_buffer[0];
}

// (REMHASH key table): unlinks the first entry whose key passes the test.
Node* bi_remhash() {
  Node* key = next_argument();
  Node* table = hash_table_argument();
  last_argument();
  int64_t slot = bucket_slot(key, table);
  Node* entry = find_entry(table, key, slot);
  if (entry == NIL) return NIL;
  // The entry is unlinked where it is now: a test function may have changed
  // the bucket, or removed the entry already.
  Node* prev = NIL;
  int64_t steps = 0;
  for (Node* p = vector_ref(table, slot); consp(p); prev = p, p = p->cdr) {
    count_step(steps);
    if (p->car != entry) continue;
    if (prev == NIL)
      vector_set(table, slot, p->cdr);
    else
      prev->cdr = p->cdr;
    Comparison how = comparison_of(vector_ref(table, HASH_TABLE_TEST));
    if (how != Comparison::Call)
      hash_index_removed(table, hash_test_of(how), entry, slot - HASH_TABLE_FIRST_BUCKET);
    else
      hash_index_cleared(table);
    break;
  }
  return s_t;
}

Node* bi_clrhash() {
  Node* table = hash_table_argument();
  last_argument();
  for (int64_t i = HASH_TABLE_FIRST_BUCKET; i < vector_size(table); ++i) vector_set(table, i, NIL);
  hash_index_cleared(table);
  return table;
}

Node* bi_hash_table_count() {
  Node* table = hash_table_argument();
  last_argument();
  int64_t n = 0;
  for (int64_t i = HASH_TABLE_FIRST_BUCKET; i < vector_size(table); ++i) {
    int64_t steps = 0;
    for (Node* p = vector_ref(table, i); consp(p); p = p->cdr) {
      count_step(steps);
      ++n;
    }
  }
  return make_fixnum(n);
}

// (MAPHASH function table): the buckets from the last to the first, each
// from its newest entry.  The next cons is taken before the call, so the
// function may remove the current entry; entries it adds to the bucket being
// walked are not visited.
Node* bi_maphash() {
  Node* fn = next_argument();
  Node* table = hash_table_argument();
  last_argument();
  Node* p = NIL;
  Node* next = NIL;
  Protect guard{fn, table, p, next};
  for (int64_t i = vector_size(table) - 1; i >= HASH_TABLE_FIRST_BUCKET; --i) {
    int64_t steps = 0;
    for (p = vector_ref(table, i); consp(p); p = next) {
      count_step(steps);
      next = p->cdr;
      Node* entry = p->car;
      if (!consp(entry)) continue;
      // p keeps the entry reachable until its parts are on the frame.
      Node** frame = begin_frame(fn);
      arg_push(entry->car);
      arg_push(entry->cdr);
      finish_frame(frame, 2);
      apply_frame(2);
    }
  }
  return NIL;
}

}  // namespace vorle
