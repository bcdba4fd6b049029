// The collector.
#pragma once

#include "store/node.h"

namespace vorle {

// One full collection: mark from the roots, sweep, report and call the hook.
void collect();

// Forgets *GC-FLAG* and *GC-HOOK* (and every other built-in symbol reference)
// until the initial environment creates them.
void gc_forget_symbols();

// Checks that every pointer slot of every live node points at a live node;
// for tests and the stress build.
bool store_verify();

// Failure injection for tests: at most n more segments may be obtained
// (n < 0: no limit).
void store_set_segment_budget(int64_t n);

}  // namespace vorle
