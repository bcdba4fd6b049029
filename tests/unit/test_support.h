// Shared helpers and the base fixture of the unit tests.
#pragma once

#include "eval/eval.h"
#include "host/host.h"
#include "kernel/context.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "reader/reader.h"
#include "streams/stream.h"
#include "temp_dir.h"
#include "toplevel/init_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vorle::test {

// A fresh store and the initial environment, where every test of the Lisp
// level starts.  In the stress build the stress collections apply to the
// operations under test, not to building the environment: a collection
// there finds *GC-HOOK* still unbound.
inline void start_environment() {
  host_files_init();
  store_init();
#ifdef VORLE_GC_STRESS
  int64_t interval = gc_stress_interval;
  gc_stress_interval = 0;
  build_initial_environment();
  gc_stress_interval = interval;
#else
  build_initial_environment();
#endif
}

// The fixture of the tests that start from the initial environment.
class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { start_environment(); }
};

// Everything a string stream holds, taken out of it.
inline std::string drain(Node* stream) {
  std::string s;
  for (int c; (c = stream_get_char(stream)) != END_OF_INPUT;) s += static_cast<char>(c);
  return s;
}

// Reads and evaluates each form of text in turn; the last value.
inline Node* eval_text(const std::string& text) {
  Node* in = new_unnamed_stream();
  Node* form = NIL;
  Node* v = NIL;
  Protect guard{in, form, v};
  stream_put_string(in, text.c_str());
  while (read_object(in, false, false, form)) v = evaluate(form);
  return v;
}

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
