// The collector.
#pragma once

#include "kernel/node.h"
#include "kernel/context.h"

namespace vorle {

// One full collection: mark from the roots, sweep, report and call the hook.
void collect();

// Functions called by every collection once marking is over and before the
// sweep: native indexes drop what refers to nodes about to be freed (test
// with gc_marked).  They must not allocate.
using GcSweepHook = void (*)();
void gc_add_sweep_hook(GcSweepHook hook);
inline bool gc_marked(const Node* n) { return (n->type & MARK_BIT) != 0 || n == NIL; }

// The wall-clock time of the last collection's marking and sweeping, in
// nanoseconds, and the nodes it found live (for the collector's benchmark).
struct GcTimes {
  int64_t mark_ns = 0;
  int64_t sweep_ns = 0;
  int64_t live_nodes = 0;
};
extern GcTimes gc_last_times;

// The steps around the collector proper (system/memory_builtins.cpp): the first half
// of the *GC-FLAG* report, answering whether this collection reports; and,
// after the sweep, the *GC-HOOK* call and the rest of the report.
// While one of these is alive, collections neither report nor call
// *GC-HOOK* (an image restore renews the symbols that name them before the
// rest of the environment is sound).
struct GcQuiet : RestoringGuard {
  GcQuiet();
  ~GcQuiet();
  GcQuiet(const GcQuiet&) = delete;
  GcQuiet& operator=(const GcQuiet&) = delete;
};
bool gc_report_start();
void gc_after_collection(bool reported);

// Releases the string, bignum or slot block of a node, or closes the file of
// a FILE-STREAM above the standard handles; the sweep calls it for every node
// it frees.
void release_node_blocks(Node* n);

// With poisoning on (the stress build), free nodes are poisoned between
// collections.  A walk over whole segments lifts the poison first and puts
// it back on the free list after; HeapWalk does both for a scope.
void store_unpoison_segments();
void store_poison_free_list();
struct HeapWalk : RestoringGuard {
  HeapWalk() { store_unpoison_segments(); }
  ~HeapWalk() { store_poison_free_list(); }
  HeapWalk(const HeapWalk&) = delete;
  HeapWalk& operator=(const HeapWalk&) = delete;
};

// Forgets *GC-FLAG* and *GC-HOOK* (and every other built-in symbol reference)
// until the initial environment creates them.
void gc_forget_symbols();

// Checks that every pointer slot of every live node points at a live node;
// for tests and the stress build.
bool store_verify();

// Gives the collector's work lists back to the C++ heap, so that the next
// collection grows them anew (for the tests of a heap that refuses).
void gc_release_work_lists();

// Failure injection for tests: at most n more segments may be obtained
// (n < 0: no limit).
void store_set_segment_budget(int64_t n);

}  // namespace vorle
