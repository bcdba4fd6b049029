// Helpers shared by the package operations and the package built-ins; not
// for use outside the symbols folder.
#pragma once

#include "kernel/node.h"
#include "symbols/package.h"
#include "symbols/symbol.h"

#include <cstdint>
#include <cstring>

namespace vorle::package_detail {

inline bool name_equal(const Node* str, const char* name, int64_t length) {
  return string_length(str) == length && std::memcmp(string_chars(str), name, static_cast<size_t>(length)) == 0;
}

inline int bucket_of(const char* name, int64_t length) { return string_hash(name, length, PACKAGE_BUCKETS); }

inline Node* bucket(const Node* package, int table, int b) { return vector_ref(package->slots[table], b); }

// Looks a name up in a bucket list; sym is set only when found (NIL itself is
// a symbol that can be found).  PACKAGE-OBARRAY hands the tables to programs,
// so anything may stand in a bucket: elements that are not symbols are
// passed over.
inline bool find_in_bucket(Node* list, const char* name, int64_t length, Node*& sym) {
  for (; consp(list); list = list->cdr) {
    if (symbolp(list->car) && name_equal(symbol_pname(list->car), name, length)) {
      sym = list->car;
      return true;
    }
  }
  return false;
}

// The print name of a symbol as (bytes, length).
struct Name {
  const char* bytes;
  int64_t length;
};
inline Name name_of(const Node* sym) {
  const Node* pname = symbol_pname(sym);
  return {string_chars(pname), string_length(pname)};
}

// list := (x . list); list is a protected location or a slot of a protected
// node.
void push_front(Node*& list, Node* x);
// The list without its first occurrence of x (unlinked in place).
Node* remove_first(Node* list, Node* x);
bool member(Node* list, Node* x);

// Pushes sym on the front of its bucket in one table; removes it from there.
void bucket_push(Node* package, int table, Node* sym);
void bucket_remove(Node* package, int table, Node* sym);

// Whether a symbol of that name is on the package's shadowing list.
bool shadowed(Node* package, const char* name, int64_t length);

// Writes a conflict report on the value of *DEBUG-IO* (nothing when that is
// not a stream).
void report_conflict(const char* control, Node* a, Node* b, Node* c, Node* d);

// The export-conflict check of sym against the users of the package: reports
// each conflict and answers whether there was any.
bool export_conflicts(Node* sym, Node* package);
// Makes an accessible sym external ("symbol not accessible" otherwise).
void export_one(Node* sym, Node* package);
// The import check of one symbol: reports and answers a conflict.
bool import_conflict(Node* sym, Node* package);
// Makes sym present (internal) unless it is present already.
void import_one(Node* sym, Node* package);

// A new list of STRING copies: the name, then the nicknames (STRINGs or
// SYMBOLs) each inserted right after it, so they stand in reverse order.
Node* names_list(Node* name, Node* nicknames);

}  // namespace vorle::package_detail
