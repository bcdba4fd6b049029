// The collector's roots outside the heap: the evaluation stack of protected
// locations and the registry of the C++ globals that hold nodes.
//
// The evaluation stack holds addresses of node-pointer variables that the
// collector treats as roots.  Protect is the only way code pushes on it:
//
//     Node* list = NIL;
//     Protect guard{list, item};
//
// The guard pushes the addresses in its constructor and resets the top to
// the level it found in its destructor.  A non-local exit resets the top to
// the level saved in the context frame it lands in.
//
// A global variable that holds a node is registered once with register_root;
// the collector marks every registered location, and the image writer can
// find them all in one place.
#pragma once

#include <cassert>

#include "kernel/node.h"

namespace vorle {

// The limits of the evaluation and argument stacks, in slots, as multiples
// of their classic sizes of 7,812 and 10,416 slots.  The evaluation stack
// gets the smaller multiple: a plain recursion such as
// (defun d (n) (if (= n 0) 0 (+ 1 (d (- n 1))))) needs about 8 protected
// locations and 14 argument slots a level, so with these sizes it runs some
// 190,000 levels deep, a runaway one fills the evaluation stack before the
// native stack budget is used up, and a runaway FUNCALL loop fills the
// argument stack first, as with the classic sizes.  The GC-stress build,
// where every allocation collects and marks both stacks, keeps the classic
// sizes so that its runaway recursions end in reasonable time.
#ifdef VORLE_GC_STRESS
constexpr int EVAL_STACK_SCALE = 1;
constexpr int ARG_STACK_SCALE = 1;
#else
constexpr int EVAL_STACK_SCALE = 200;
constexpr int ARG_STACK_SCALE = 256;
#endif
constexpr int EVAL_STACK_SLOTS = 7812 * EVAL_STACK_SCALE;

extern Node** eval_stack[EVAL_STACK_SLOTS];
extern Node*** eval_top;                 // next free slot (grows upwards)
extern Node*** const eval_end;

// Signals the severe error "evaluation stack overflow" (defined with the
// evaluator's stacks).
[[noreturn]] void eval_stack_overflow();

template <int N>
class Protect {
 public:
  template <typename... T>
  explicit Protect(T&... vars) : saved_(eval_top) {
    static_assert(sizeof...(T) == N);
    if (eval_end - eval_top < static_cast<long>(N)) [[unlikely]] eval_stack_overflow();
    ((*eval_top++ = &vars), ...);
  }
  // Guards are released in the reverse order of their making: whatever was
  // protected after this one is gone again.
  ~Protect() {
    assert(eval_top == saved_ + N);
    eval_top = saved_;
  }
  Protect(const Protect&) = delete;
  Protect& operator=(const Protect&) = delete;

 private:
  Node*** saved_;
};
template <typename... T>
Protect(T&...) -> Protect<sizeof...(T)>;

// The registry of global node locations.
struct RootEntry {
  Node** location;
  const char* name;
};
constexpr int ROOT_LIMIT = 64;

// Registers a location (again registering one that is already there does
// nothing).  The location must hold a node or NIL whenever a collection can
// run.
void register_root(Node** location, const char* name);
// The registered locations, count of them in count.
const RootEntry* registered_roots(int& count);

// Registers locations from a module's static initialisation:
//     const RootRegistration roots[] = {{&a, "a"}, {&b, "b"}};
struct RootRegistration {
  RootRegistration(Node** location, const char* name) { register_root(location, name); }
};

}  // namespace vorle
