// Hash tables: STRUCT nodes of type HASH-TABLE holding a test function and a
// fixed number of buckets of (key . value) entries.
#pragma once

#include "store/node.h"

namespace vorle {

// The store operation behind (SETF (GETHASH key table) value): the entry for
// the key is found as GETHASH finds it and its value replaced, or a new entry
// (key . value) goes to the front of the key's bucket.  A table argument that
// is not a hash table signals "bad argument type" showing it.
void hash_table_store(Node* key, Node* table, Node* value);

}  // namespace vorle
