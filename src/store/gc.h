// The collector.
#pragma once

#include "store/node.h"

namespace vorle {

// One full collection: mark from the roots, sweep, report and call the hook.
void collect();

// The steps around the collector proper (store/memory.cpp): the first half
// of the *GC-FLAG* report, answering whether this collection reports; and,
// after the sweep, the *GC-HOOK* call and the rest of the report.
bool gc_report_start();
void gc_after_collection(bool reported);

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
