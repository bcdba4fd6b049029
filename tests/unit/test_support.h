// Shared helpers of the unit tests.
#pragma once

#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/context.h"

#include <functional>

namespace vorle::test {

// Runs f under an errset frame that prints nothing; true when f signalled an
// error (or aborted) that landed there.
inline bool signals(const std::function<void()>& f) {
  Context cx(CX_ERRSET, NIL);
  try {
    f();
  } catch (Jump& j) {
    if (j.target != &cx) throw;
    cx.restore();
    return true;
  }
  return false;
}

// Calls a built-in on the given arguments as the evaluator would.
inline Node* call_builtin(Builtin fn, std::initializer_list<Node*> args) {
  Node** frame = begin_frame(NIL);
  for (Node* a : args) arg_push(a);
  finish_frame(frame, static_cast<int>(args.size()));
  CursorSave saved;
  arg_ptr = frame + 3;
  arg_count = static_cast<int>(args.size());
  Node* result = fn();
  pop_frame();
  return result;
}

}  // namespace vorle::test
