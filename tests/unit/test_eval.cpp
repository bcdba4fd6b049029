// The parts of the evaluator and the break loop that the Lisp level cannot
// show exactly: the back trace (whose functions print with addresses in a
// real session), the back trace on entering a break loop, and the reports
// of severe errors raised with a stack used up.
#include "kernel/args.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "toplevel/init_env.h"
#include "reader/reader.h"
#include "toplevel/breakloop.h"

#include <gtest/gtest.h>

#include <cstdint>

#include <string>

using namespace vorle;
using vorle::test::drain;
using vorle::test::eval_text;

namespace {

class Eval : public vorle::test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    set_symbol_value(sv_error_output, new_unnamed_stream());
    set_symbol_value(sv_debug_io, new_unnamed_stream());
  }
  void TearDown() override { native_stack_base = nullptr; }

  static std::string error_output() { return drain(symbol_value(sv_error_output)); }

  // Pushes a frame for fn (a symbol, so that it prints without an address)
  // with the given arguments; it stays on the stack until popped.
  static void push_frame(const char* fn, std::initializer_list<Node*> args) {
    Node** frame = begin_frame(enter_symbol(fn));
    for (Node* a : args) arg_push(a);
    finish_frame(frame, static_cast<int>(args.size()));
  }

  // Runs f under an errset frame that prints reports; true when an error
  // landed there.
  static bool caught(void (*f)()) {
    Context cx(CX_ERRSET, s_t);
    try {
      f();
    } catch (Jump& j) {
      if (j.target != &cx) throw;
      cx.restore();
      return true;
    }
    return false;
  }
};

// The statements of a tagbody or block body push their frames as any
// evaluation does, also when they are IF, WHEN or UNLESS forms whose
// branches leave the body.
TEST_F(Eval, StatementsOfBodiesKeepTheirFramesInTheBackTrace) {
  const char* cases[][2] = {
      {"(tagbody (if (baktrace 2) (go a)) a)", "#<FSubr-IF"},
      {"(tagbody (when (baktrace 2) (go a)) a)", "#<FSubr-WHEN"},
      {"(block b (unless (not (baktrace 2)) (return-from b 1)) 2)", "#<FSubr-UNLESS"},
      {"(prog () (if (baktrace 2) (return 1)))", "#<FSubr-IF"},
  };
  for (auto& c : cases) {
    eval_text(c[0]);
    std::string out = drain(symbol_value(sv_debug_io)) + error_output();
    EXPECT_NE(out.find(c[1]), std::string::npos) << c[0] << "\n" << out;
  }
}

TEST_F(Eval, BacktraceListsFramesNewestFirst) {
  Node** base = arg_sp;
  // The string is protected while the frame's function symbol is made.
  Node* a = make_string("a");
  Protect guard{a};
  push_frame("OUTER", {make_fixnum(1), a});
  push_frame("INNER", {});
  push_frame("LAST", {enter_symbol("X")});
  print_backtrace(-1);
  EXPECT_EQ(error_output(),
            "Function: LAST\nArguments:\n  X\n"
            "Function: INNER\n"
            "Function: OUTER\nArguments:\n  1\n  \"a\"\n");
  print_backtrace(2);
  EXPECT_EQ(error_output(), "Function: LAST\nArguments:\n  X\nFunction: INNER\n");
  print_backtrace(0);
  EXPECT_EQ(error_output(), "");
  pop_frame();
  pop_frame();
  pop_frame();
  EXPECT_EQ(arg_sp, base);
}

TEST_F(Eval, BreakLoopPrintsABacktraceOfTraceLimitFrames) {
  push_frame("A", {});
  push_frame("B", {});
  push_frame("C", {});
  set_symbol_value(sv_tracenable, s_t);
  set_symbol_value(sv_tracelimit, make_fixnum(2));
  // The loop reads its input from *DEBUG-IO*.
  stream_put_string(symbol_value(sv_debug_io), "(continue)");
  signal_break("stop", unbound);
  EXPECT_EQ(error_output(), "break: stop\nif continued: return from BREAK\nFunction: C\nFunction: B\n");
  EXPECT_EQ(drain(symbol_value(sv_debug_io)), "1> [ continue from break loop ]\n");
  EXPECT_EQ(break_level, 0);

  // Anything but a FIXNUM as the limit means every frame.
  set_symbol_value(sv_tracelimit, s_t);
  stream_put_string(symbol_value(sv_debug_io), "(continue)");
  signal_break("again", unbound);
  EXPECT_EQ(error_output(),
            "break: again\nif continued: return from BREAK\nFunction: C\nFunction: B\nFunction: A\n");
}

// Protects one more location at every level until the evaluation stack is
// full (far sooner than the bound).
void fill_to(int depth) {
  Node* x = NIL;
  Protect guard{x};
  if (depth > 0) fill_to(depth - 1);
}
// The stack is first filled to 100 slots below its end with the address of
// one NIL location, then filled by protecting.
Node* filler = NIL;
void fill_evaluation_stack() {
  while (eval_end - eval_top > 100) *eval_top++ = &filler;
  fill_to(200);
}

TEST_F(Eval, AFullEvaluationStackIsReportedAndUnwound) {
  Node*** top = eval_top;
  EXPECT_TRUE(caught(fill_evaluation_stack));
  EXPECT_EQ(error_output(), "error: evaluation stack overflow\n");
  EXPECT_EQ(eval_top, top);
  // The stack works again.
  Node* cell = cons(NIL, NIL);
  Protect guard{cell};
  EXPECT_TRUE(consp(cell));
}

void exhaust_native_stack() {
  // The budget ends 100 bytes below this frame.
  char probe;
  native_stack_base = reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(&probe) + native_stack_budget - 100);
  check_system_stack();
}

TEST_F(Eval, AnExhaustedNativeStackIsReported) {
  stack_full_flag = false;
  EXPECT_TRUE(caught(exhaust_native_stack));
  EXPECT_EQ(error_output(), "error: system stack overflow\n");
  stack_full_flag = false;
}

}  // namespace

namespace vorle_jump_test {

int destructors_run = 0;
struct Counted {
  std::string text = std::string(100, 'x');  // a heap block the jump must free
  ~Counted() { ++destructors_run; }
};

// A built-in that holds a destructible local while it evaluates its form.
Node* bi_hold_and_evaluate() {
  Node* form = next_argument();
  Counted held;
  return evaluate(form);
}

}  // namespace vorle_jump_test

// A jump out of Lisp code that a built-in called runs the built-in's
// destructors (it travels as an exception there), while the Lisp frames
// around keep their cleanups, bindings and values.
TEST_F(Eval, JumpsThroughBuiltinsRunTheirDestructors) {
  using namespace vorle_jump_test;
  Node* sym = enter_symbol("HOLD-AND-EVALUATE");
  set_symbol_function(sym, new_subr(bi_hold_and_evaluate, SUBR, 0));
  destructors_run = 0;
  Node* v = eval_text(
      "(defvar *z* 0)"
      "(catch 'x (let ((*z* 1)) (unwind-protect (hold-and-evaluate '(throw 'x (values 7 8))) (setq *u* *z*))))");
  EXPECT_EQ(fixnum_value(v), 7);
  EXPECT_EQ(mv_count, 2);
  EXPECT_EQ(destructors_run, 1);
  EXPECT_EQ(fixnum_value(eval_text("*u*")), 1);
  EXPECT_EQ(fixnum_value(eval_text("*z*")), 0);
  // The same through two built-ins and a RETURN-FROM, and an error to ERRSET.
  eval_text("(defun f () (hold-and-evaluate '(hold-and-evaluate '(return-from f 3))))");
  EXPECT_EQ(fixnum_value(eval_text("(f)")), 3);
  EXPECT_EQ(destructors_run, 3);
  EXPECT_EQ(eval_text("(errset (hold-and-evaluate 'no-such-variable) nil)"), NIL);
  EXPECT_EQ(destructors_run, 4);
  EXPECT_EQ(native_calls, 0);
}
