// Shared set-up of the fuzz targets: the native stack allowance, and a
// snapshot of the standard packages' symbol tables, so that the symbols an
// input interns are dropped again afterwards (the heap and the bucket lists
// do not grow over a long run).
#pragma once

#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "symbols/package_index.h"
#include "kernel/symbols.h"

#include <sys/resource.h>

#include <cstdint>

namespace fuzz_support {

using namespace vorle;


// The bucket heads of the standard packages after start-up: slot 2k holds a
// copy of the internal table of package k, slot 2k+1 of its external table.
inline Node* snapshot = NIL;
inline Node* packages[3];

// The native stack the reader may use: the check of runaway recursion counts
// against this much of the real stack, leaving the rest for the error path.
inline intptr_t stack_allowance() {
  rlimit rl{};
  intptr_t real = 8L * 1024 * 1024;
  if (getrlimit(RLIMIT_STACK, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) real = static_cast<intptr_t>(rl.rlim_cur);
  intptr_t allowance = real / 2;
  return allowance < native_stack_budget ? allowance : native_stack_budget;
}

inline Node* copy_table(Node* table) {
  Protect guard{table};
  Node* copy = new_vector(vector_size(table));
  for (int64_t i = 0; i < vector_size(table); ++i) vector_set(copy, i, vector_ref(table, i));
  return copy;
}

inline void take_snapshot() {
  packages[0] = pkg_vorle;
  packages[1] = pkg_keyword;
  packages[2] = pkg_user;
  snapshot = new_vector(6);
  // The snapshot stays protected for the whole run: this guard is never
  // destroyed, so its slot is the bottom of the evaluation stack.
  new Protect{snapshot};
  for (int k = 0; k < 3; ++k) {
    Node* internals = copy_table(package_slot(packages[k], PKG_INTERNALS));
    vector_set(snapshot, 2 * k, internals);
    Node* externals = copy_table(package_slot(packages[k], PKG_EXTERNALS));
    vector_set(snapshot, 2 * k + 1, externals);
  }
}

inline void restore_snapshot() {
  for (int k = 0; k < 3; ++k) {
    for (int t = 0; t < 2; ++t) {
      Node* table = package_slot(packages[k], t == 0 ? PKG_INTERNALS : PKG_EXTERNALS);
      Node* saved = vector_ref(snapshot, 2 * k + t);
      for (int64_t i = 0; i < vector_size(table); ++i) {
        // Symbols made since start-up are pushed on the front of their
        // bucket; everything behind them is the saved list.
        for (Node* p = vector_ref(table, i); consp(p) && p != vector_ref(saved, i); p = cdr(p))
          if (symbolp(car(p)) && symbol_package(car(p)) == packages[k]) set_symbol_package(car(p), NIL);
        vector_set(table, i, vector_ref(saved, i));
      }
    }
    // The buckets were set behind the name index's back: it is rebuilt.
    package_index_drop(packages[k]);
  }
}

inline void drain(Node* stream) {
  while (stream_get_char(stream) != END_OF_INPUT) {
  }
}


}  // namespace fuzz_support
