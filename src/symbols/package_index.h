// The hidden name index of the package tables.
//
// Beside its two tables of 199 buckets, each package may have a native index
// per table: an open-addressing map from a name to the symbol that the bucket
// walk of that table finds first for the name.  It makes find_symbol (and so
// INTERN, the reader and the printer) take constant time however many symbols
// a package holds, while the buckets stay what programs see.
//
// The index is exact as long as every change of a bucket goes through
// bucket_push and bucket_remove (which report here) or drops the index.  It
// is given up for good for a package whose tables PACKAGE-OBARRAY handed to a
// program, which may then change them in any way; such a package is searched
// by walking its buckets.  A print name written in place (its STRING is
// watched) makes every index rebuild from the buckets at its next use.  The
// index holds only symbols that stand in the buckets of a package the
// collector finds live; an index whose package is about to be freed is
// dropped before the sweep, and a restored heap starts with no index at all.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

enum class IndexAnswer { NoIndex, Found, Missing };

// Looks a name up in one table (PKG_INTERNALS or PKG_EXTERNALS) of a
// PACKAGE.  NoIndex: the caller walks the bucket itself.  Never allocates a
// node.
IndexAnswer package_index_find(Node* package, int table, const char* name, int64_t length, Node*& sym);

// Reports that sym was pushed on the front of its bucket of one table, or
// that it was unlinked from there.
void package_index_pushed(Node* package, int table, Node* sym);
void package_index_removed(Node* package, int table, Node* sym);

// DELETE-PACKAGE emptied the tables.
void package_index_drop(Node* package);
// PACKAGE-OBARRAY handed one of the tables to a program.
void package_index_expose(Node* package);
// The heap is about to be replaced by a restored image: every index goes,
// and the next use looks through the new heap for tables that a program
// holds (handed out by PACKAGE-OBARRAY in the session that saved it).
void package_index_forget_all();

// For tests: whether the package is searched through an index.
bool package_index_active(Node* package);

}  // namespace vorle
