// Helpers shared by the list walks.
//
// A walk to the end of a list counts the conses it passes; once the count
// exceeds the node store's total node count the walk must be going round a
// cycle, and it signals "circular list".  The bound is read once per walk,
// before the walk starts.
#pragma once

#include "kernel/store.h"

#include <cstdint>

namespace vorle {

inline int64_t list_cycle_bound() { return store.total_nodes; }

[[noreturn]] void signal_circular_list();

// The number of conses of a list; a dotted tail is not counted.  Never
// allocates except on the way to the error.
int64_t list_length_bounded(const Node* list);

// The last cons of the cons list: the first one whose CDR is not a cons.
Node* last_cons_bounded(Node* list);

}  // namespace vorle
