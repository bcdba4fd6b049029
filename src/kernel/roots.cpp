// The evaluation stack and the registry of global roots.
#include "kernel/roots.h"

#include <cstdio>
#include <cstdlib>

namespace vorle {

Node** eval_stack[EVAL_STACK_SLOTS];
Node*** eval_top = eval_stack;
Node*** const eval_end = eval_stack + EVAL_STACK_SLOTS;

namespace {
RootEntry roots[ROOT_LIMIT];
int root_count = 0;
}  // namespace

void register_root(Node** location, const char* name) {
  for (int i = 0; i < root_count; ++i)
    if (roots[i].location == location) return;
  if (root_count == ROOT_LIMIT) {
    // A fixed table that is too small is a fault of the program itself.
    std::fprintf(stderr, "error: too many registered roots (%s)\n", name);
    std::abort();
  }
  roots[root_count++] = RootEntry{location, name};
}

const RootEntry* registered_roots(int& count) {
  count = root_count;
  return roots;
}

}  // namespace vorle
