// Times the collector on a heap of about ten million live nodes and prints
// the nanoseconds per live node of marking and of sweeping: a list of five
// million conses holding fresh fixnums (the long CDR chain), and a tree of
// conses nested a million deep through the CAR, each layer with a vector.
// The best of five collections counts.
//
//   gc_timing [conses]
#include "eval/stacks.h"
#include "host/host.h"
#include "store/gc.h"
#include "store/store.h"

#include <cstdio>
#include <cstdlib>

using namespace vorle;

int main(int argc, char** argv) {
  int64_t conses = argc > 1 ? std::atoll(argv[1]) : 5000000;
  host_files_init();
  store_init();
  std::printf("VORLE collector, %lld-node segments\n", static_cast<long long>(store.nodes_per_segment));
  Node* list = NIL;
  Node* deep = NIL;
  Protect guard{list, deep};
  for (int64_t i = 0; i < conses; ++i) list = cons(new_fixnum(i), list);
  for (int64_t i = 0; i < conses / 10; ++i) deep = cons(cons(deep, new_vector(2)), NIL);
  double best_mark = 1e18, best_sweep = 1e18;
  int64_t live = 0;
  for (int round = 0; round < 5; ++round) {
    collect();
    live = gc_last_times.live_nodes;
    double mark = static_cast<double>(gc_last_times.mark_ns) / static_cast<double>(live);
    double sweep = static_cast<double>(gc_last_times.sweep_ns) / static_cast<double>(live);
    if (mark < best_mark) best_mark = mark;
    if (sweep < best_sweep) best_sweep = sweep;
  }
  std::printf("live nodes %lld of %lld: mark %.2f ns, sweep %.2f ns per live node (%.1f ms, %.1f ms)\n",
              static_cast<long long>(live), static_cast<long long>(store.total_nodes), best_mark, best_sweep,
              best_mark * static_cast<double>(live) / 1e6, best_sweep * static_cast<double>(live) / 1e6);
  return 0;
}
