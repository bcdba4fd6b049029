// The steps around a collection and the memory built-ins.
//
// The collector proper (store/gc.cpp) marks and sweeps.  Around it, a
// collection reports itself on *DEBUG-IO* when *GC-FLAG* is set and, after
// the sweep, calls the function in *GC-HOOK* with the total and the free node
// counts.  GC, EXPAND, ALLOC and ROOM are here too.
#include "store/gc.h"

#include "kernel/args.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "printer/print.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/context.h"

#include <cinttypes>
#include <cstdio>

namespace vorle {

namespace {

// A variable that exists but has no value yet (during start-up) counts as NIL.
bool variable_set(Node* sym) {
  if (sym == NIL) return false;
  Node* v = symbol_value(sym);
  return v != NIL && v != unbound;
}

bool flag_set() { return variable_set(sv_gc_flag); }

void report(const char* text) {
  Node* stream = symbol_value(sv_debug_io);
  stream_put_string(stream, text);
}

// True while the hook's binding is being set up, so that collections run by
// those few allocations do not call the hook again.
bool hook_setup = false;

// Depth of GcQuiet scopes: collections inside one neither report nor call
// the hook.
int quiet_depth = 0;

void call_hook() {
  if (hook_setup || quiet_depth > 0 || !variable_set(sv_gc_hook)) return;
  Node* f = symbol_value(sv_gc_hook);
  struct Setup : RestoringGuard {
    Setup() { hook_setup = true; }
    ~Setup() { hook_setup = false; }
  };
  Node* old_dyn = dyn_env;
  Protect guard{f, old_dyn};
  {
    Setup setup;
    Node* entry = cons(sv_gc_hook, f);
    dyn_env = cons(entry, dyn_env);
    set_symbol_value(sv_gc_hook, NIL);
  }
  // The hook runs inside an allocation: the multiple values and the value
  // of a jump that the interrupted code has recorded must survive it.  They
  // wait on the argument stack, above every frame.
  Node* saved_jump_value = jump_value;
  Protect jump_guard{saved_jump_value};
  const int saved_count = mv_count;
  Node** saved_values = arg_sp;
  for (int i = 0; i < saved_count; ++i) arg_push(mv_buffer[i]);
  Node** frame = begin_frame(f);
  arg_push(make_fixnum(store.total_nodes));
  arg_push(make_fixnum(store.free_nodes));
  finish_frame(frame, 2);
  {
    NativeSection native;
    apply_frame(2);
  }
  for (int i = 0; i < saved_count; ++i) mv_buffer[i] = saved_values[i];
  mv_count = saved_count;
  arg_sp = saved_values;
  jump_value = saved_jump_value;
  unbind_to(old_dyn);
}

// Set while a collection writes its report.  Writing to a string stream
// allocates, and an allocation that finds no free node collects again: such a
// nested collection neither reports nor calls the hook, or it would recurse
// without end.
bool reporting = false;

struct ReportScope : RestoringGuard {
  bool was = reporting;
  ReportScope() { reporting = true; }
  ~ReportScope() { reporting = was; }
};

}  // namespace

// Whether the collection about to run reports itself; if so the first half
// of the report is written.
GcQuiet::GcQuiet() { ++quiet_depth; }
GcQuiet::~GcQuiet() { --quiet_depth; }

// Both run inside an allocation, where a jump would otherwise be a longjmp
// over ReportScope and the hook's Setup: each opens a native section, so a
// report or a hook that signals leaves them as an exception that restores
// them.
bool gc_report_start() {
  if (reporting || quiet_depth > 0 || !flag_set()) return false;
  NativeSection native;
  ReportScope scope;
  Node* stream = symbol_value(sv_debug_io);
  stream_fresh_line(stream);
  char buf[64];
  std::snprintf(buf, sizeof buf, "[ gc: total %" PRId64 ", ", store.total_nodes);
  report(buf);
  return true;
}

// After the sweep: the hook, then the rest of the report.  A collection
// nested in the writing of a report does neither.
void gc_after_collection(bool reported) {
  if (reporting && !reported) return;
  NativeSection native;
  // The hook may print in the middle of a print that allocates: the
  // printer's counters come back as they were.
  PrintLimitsSave limits;
  if (!reporting) call_hook();
  if (reported) {
    ReportScope scope;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRId64 " free ]\n", store.free_nodes);
    report(buf);
  }
}

// GC: one collection.
Node* bi_gc() {
  last_argument();
  collect();
  return NIL;
}

// EXPAND [n]: adds up to n segments; returns how many were added.
Node* bi_expand() {
  int64_t n = 1;
  if (more_arguments()) n = fixnum_value(next_fixnum_argument());
  last_argument();
  int64_t added = 0;
  for (; added < n; ++added)
    if (!add_segment()) break;
  return make_fixnum(added);
}

// ALLOC n: the size of later segments; returns the previous setting.
Node* bi_alloc() {
  int32_t n = fixnum_value(next_fixnum_argument());
  if (more_arguments()) next_argument();
  last_argument();
  int64_t previous = store.nodes_per_segment;
  uint32_t u = static_cast<uint32_t>(n);
  if (u > 83331)
    store.nodes_per_segment = 83331;
  else if (u < 1000)
    store.nodes_per_segment = 1000;
  else
    store.nodes_per_segment = n;
  return make_fixnum(previous);
}

// ROOM: the memory statistics on *STANDARD-OUTPUT*.
Node* bi_room() {
  if (more_arguments()) next_argument();
  last_argument();
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "Nodes:       %7ld  Free nodes:  %7ld  Segments:  %4d\n"
                "Allocate:    %7d  Total:       %7ld\n"
                "Collections: %7ld  Time (sec):   %6ld\n",
                static_cast<long>(store.total_nodes), static_cast<long>(store.free_nodes),
                static_cast<int>(store.segment_count), static_cast<int>(store.nodes_per_segment),
                static_cast<long>(store.total_bytes), static_cast<long>(store.collections),
                static_cast<long>(store.collection_time / 1000));
  stream_put_string(symbol_value(sv_standard_output), buf);
  return NIL;
}

}  // namespace vorle
