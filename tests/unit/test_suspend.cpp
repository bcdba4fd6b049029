// Ctrl-Z at a terminal, through a pseudo-terminal with the interpreter run
// as a shell runs a job: the process stops with the terminal's mode given
// back, and SIGCONT brings back the program's mode and the line.
#include "pty_session.h"

namespace {

using namespace pty_test;

class Suspend : public ::testing::Test {
 protected:
  void SetUp() override {
    PtySession::Options o = interpreter(dir.path());
    o.job_control = true;
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for("> ")) << s.rest();
  }

  // Waits, reading the output meanwhile, for the program's process state.
  bool wait_state(char state) {
    return s.wait_until([&] { return s.program_state() == state; });
  }

  TempDir dir;
  PtySession s;
};

TEST_F(Suspend, CtrlZStopsAndSigcontBringsTheLineBack) {
  ASSERT_TRUE(s.wait_until([&] { return s.mode_is_raw() && s.paste_mode(); }));
  s.send("(+ 1 2");
  ASSERT_TRUE(s.wait_for("(+ 1 2")) << s.rest();
  s.send("\x1a");
  ASSERT_TRUE(wait_state('T')) << "state " << s.program_state() << " " << s.rest();
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
  // Before it stopped it left the line's row and turned bracketed paste off.
  EXPECT_TRUE(s.wait_until([&] { return !s.paste_mode() && s.screen().cursor_row().empty(); })) << s.rest();
  // What a shell's "fg" does: the line is drawn again, prompt first.
  kill(s.program_pid(), SIGCONT);
  ASSERT_TRUE(s.wait_until([&] { return s.screen().cursor_row() == "> (+ 1 2"; })) << s.rest();
  EXPECT_TRUE(s.mode_is_raw());
  EXPECT_TRUE(s.paste_mode());
  s.send(" 4)\r");
  EXPECT_TRUE(s.wait_for("\n7\n> ")) << s.rest();
}

TEST_F(Suspend, CtrlZDuringAComputationStopsItUntilContinued) {
  s.send("(setq n 0)\r");
  ASSERT_TRUE(s.wait_for("0\n> ")) << s.rest();
  s.send("(loop (setq n (+ n 1)))\r");
  ASSERT_TRUE(s.wait_for("(loop (setq n (+ n 1)))\n")) << s.rest();
  s.send("\x1a");
  ASSERT_TRUE(wait_state('T')) << s.rest();
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
  kill(s.program_pid(), SIGCONT);
  ASSERT_TRUE(s.wait_until([&] { return s.program_state() != 'T' && s.mode_is_raw(); })) << s.rest();
  // The loop runs on, and Ctrl-C still stops it.
  s.send("\x03");
  ASSERT_TRUE(s.wait_for("[ back to top level ]\n> ")) << s.rest();
  s.send("(> n 0)\r");
  EXPECT_TRUE(s.wait_for("\nT\n> ")) << s.rest();
}

// Without a shell to continue it (the program leads its session) the stop
// cannot happen: the bell rings and the line stays.
TEST(SuspendWithoutJobControl, RingsTheBell) {
  TempDir dir;
  PtySession s;
  ASSERT_TRUE(s.start(interpreter(dir.path())));
  ASSERT_TRUE(s.wait_for("> ")) << s.rest();
  s.send("(+ 1 2");
  ASSERT_TRUE(s.wait_for("(+ 1 2")) << s.rest();
  s.send("\x1a");
  EXPECT_TRUE(s.wait_for("\a")) << s.rest();
  EXPECT_TRUE(s.mode_is_raw());
  s.send(")\r");
  EXPECT_TRUE(s.wait_for(")\n3\n> ")) << s.rest();
}

}  // namespace
