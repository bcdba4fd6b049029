// The hidden index of the hash tables.
//
// A hash table keeps the number of buckets it was made with, so its buckets
// grow long as it fills.  Beside them, a table whose test is EQ, EQL or
// EQUAL has a native open-addressing index that maps (bucket, key) to the
// entry that the walk of that bucket finds first for the key, which makes
// GETHASH, the store of SETF of GETHASH and REMHASH find their entry in
// constant time.  The buckets, MAPHASH's order, the printed form, the count
// and the image layout are untouched.
//
// The index is keyed by the bucket an entry stands in and by the key's
// identity under the test: the node for EQ; the value for the numbers under
// EQL; and under EQUAL also the bytes of a string.  A lookup takes the bucket
// of its key's present contents, as the walk would, so a key changed after
// it was entered is found or lost exactly as the walk decides.  A string key
// is watched: a write into one makes the EQUAL indexes rebuild from the
// buckets at their next use.  A cons key under EQUAL (whose contents are
// compared) is not indexed: its bucket is walked.
//
// A table whose slots a program has been handed (%STRUCT-REF, %STRUCT-SET,
// %COPY-STRUCT, GENERIC) may have its buckets changed behind the index, and
// is searched by walking from then on.  The index holds only entries that
// stand in the buckets of a table the collector finds live; the index of a
// table about to be freed is dropped before the sweep, and a restored heap
// starts with no index at all.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

enum class HashTest { Eq, Eql, Equal };
enum class HashAnswer { NoIndex, Found, Missing };

// The first entry for the key in bucket b (0-based) of the table, by the
// index.  NoIndex: walk the bucket.  Never allocates a node.
HashAnswer hash_index_find(Node* table, HashTest test, Node* key, int64_t b, Node*& entry);

// The entry was pushed on the front of bucket b; it was unlinked from there;
// every bucket was emptied.
void hash_index_pushed(Node* table, HashTest test, Node* entry, int64_t b);
void hash_index_removed(Node* table, HashTest test, Node* entry, int64_t b);
void hash_index_cleared(Node* table);

// A program has been handed the table's slots.
void hash_index_expose(Node* table);

// The heap is about to be replaced by a restored image.
void hash_index_forget_all();

}  // namespace vorle
