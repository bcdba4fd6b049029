// Hash tables: STRUCT nodes of type HASH-TABLE holding a test function and a
// fixed number of buckets of (key . value) entries.
//
// A table of size s has s + 2 slots: slot 0 the symbol HASH-TABLE, slot 1 the
// test (any function designator), slots 2 .. s + 1 the buckets, each a list
// of entries, newest first.  A key lives in bucket value_hash(key, s); tables
// never grow or rehash.
#pragma once

#include "kernel/node.h"

namespace vorle {

constexpr int HASH_TABLE_TEST = 1;
constexpr int HASH_TABLE_FIRST_BUCKET = 2;
constexpr int HASH_TABLE_DEFAULT_SIZE = 31;

// A STRUCT whose slot 0 is HASH-TABLE and that has at least one bucket.
bool is_hash_table(const Node* x);

// The store operation behind (SETF (GETHASH key table) value): the entry for
// the key is found as GETHASH finds it and its value replaced, or a new entry
// (key . value) goes to the front of the key's bucket.  A table argument that
// is not a hash table signals "bad argument type" showing it.
void hash_table_store(Node* key, Node* table, Node* value);

}  // namespace vorle
