// Times the collector and prints the nanoseconds per live node of marking
// and of sweeping, the best of five collections, on two heaps of some ten
// million live nodes:
//  - list: a list of five million conses holding fresh fixnums (a long CDR
//    chain laid out in allocation order), and a cons nested half a million
//    deep through the CAR, each layer with a vector;
//  - tree: binary trees of conses built bottom-up with a garbage cons made
//    between every two nodes, so that live nodes lie scattered in the heap.
//
//   gc_timing [scale]     (scale 1 is the size above; 0.1 a tenth of it)
#include "kernel/stacks.h"
#include "host/host.h"
#include "store/gc.h"
#include "kernel/store.h"

#include <cstdio>
#include <cstdlib>

using namespace vorle;

namespace {

Node* garbage = NIL;

Node* make_tree(int depth) {
  garbage = cons(NIL, NIL);
  if (depth == 0) return cons(NIL, NIL);
  Node* left = make_tree(depth - 1);
  Protect guard{left};
  Node* right = make_tree(depth - 1);
  return cons(left, right);
}

void report(const char* name) {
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
  std::printf("%-5s live nodes %9lld of %9lld: mark %5.2f ns, sweep %5.2f ns per live node (%.1f ms, %.1f ms)\n",
              name, static_cast<long long>(live), static_cast<long long>(store.total_nodes), best_mark, best_sweep,
              best_mark * static_cast<double>(live) / 1e6, best_sweep * static_cast<double>(live) / 1e6);
}

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  host_files_init();
  store_init();
  std::printf("VORLE collector, %lld-node segments\n", static_cast<long long>(store.nodes_per_segment));
  Node* list = NIL;
  Node* deep = NIL;
  Protect guard{list, deep};
  const int64_t conses = static_cast<int64_t>(5000000 * scale);
  for (int64_t i = 0; i < conses; ++i) list = cons(new_fixnum(i), list);
  for (int64_t i = 0; i < conses / 10; ++i) deep = cons(cons(deep, new_vector(2)), NIL);
  report("list");
  list = deep = NIL;
  Node* trees = NIL;
  Protect tree_guard{trees};
  const int64_t trees_wanted = static_cast<int64_t>(10000000 * scale) / ((int64_t{1} << 21) - 1) + 1;
  for (int64_t i = 0; i < trees_wanted; ++i) {
    Node* t = make_tree(20);
    trees = cons(t, trees);
  }
  garbage = NIL;
  report("tree");
  return 0;
}
