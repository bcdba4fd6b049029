// The interpreter at a terminal as a person uses it: input after an error,
// pastes, type-ahead during a computation, long lines, the status key at
// the prompt, history across sessions and the terminal's mode at the end.
#include "pty_session.h"

namespace {

using namespace pty_test;

class Session : public ::testing::Test {
 protected:
  void SetUp() override { start(); }

  void start(unsigned short columns = 80) {
    PtySession::Options o = interpreter(dir.path());
    o.columns = columns;
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for("> ")) << s.rest();
  }

  // Types a line and expects the output it leads to, up to the next prompt.
  void expect(const std::string& keys, const std::string& output, const std::string& prompt = "> ") {
    s.send(keys);
    EXPECT_TRUE(s.wait_for(output + prompt)) << "keys " << testing::PrintToString(keys) << "\noutput " << s.rest();
  }

  TempDir dir;
  PtySession s;
};

TEST_F(Session, AnErrorDiscardsTheCharacterReadAhead) {
  // The reader looked at the quote after X before the error.
  expect("x'y\r", "error: unbound variable - X\n");
  expect("(+ 1 2)\r", "(+ 1 2)\n3\n");
  // ...and at the parenthesis after FOO.
  expect("foo(+ 1 2)\r", "error: unbound variable - FOO\n");
  expect("7\r", "7\n7\n");
  // The same at a break loop's prompt.
  expect("(setq *breakenable* t)\r", "T\n");
  expect("x'y\r", "error: unbound variable - X\nif continued: try evaluating symbol again\n", "1> ");
  expect("(+ 1 2)\r", "(+ 1 2)\n3\n", "1> ");
  expect("z'w\r", "error: unbound variable - Z\nif continued: try evaluating symbol again\n", "2> ");
  expect("(+ 4 5)\r", "(+ 4 5)\n9\n", "2> ");
}

TEST_F(Session, APasteOfSeveralLinesRunsEveryForm) {
  s.send("(setq a 1)\r(setq b\r 2)\r(+ a\r b)\r(list a b)\r");
  EXPECT_TRUE(s.wait_for("(1 2)\n> ")) << s.rest();
  const std::string& out = s.output();
  EXPECT_NE(out.find("\n1\n> "), std::string::npos);
  EXPECT_NE(out.find("\n2\n> "), std::string::npos);
  EXPECT_NE(out.find("\n3\n> "), std::string::npos);
  EXPECT_EQ(out.find("error"), std::string::npos) << testing::PrintToString(out);
}

TEST_F(Session, KeysTypedDuringAComputationAreKept) {
  expect("(defun pause (ms) (let ((end (+ (get-internal-real-time) ms)))\r"
         "(loop (if (> (get-internal-real-time) end) (return 'done)))))\r",
         "PAUSE\n");
  const std::string form = "(pause 700)";
  s.send(form + "\r");
  ASSERT_TRUE(s.wait_for(form + "\n")) << s.rest();
  s.send("(+ 40 2)\r");
  EXPECT_TRUE(s.wait_for("DONE\n> (+ 40 2)\n42\n> ")) << s.rest();
}

TEST_F(Session, LongFormsAreReadWhole) {
  std::string text(290, 'v');
  expect("(length \"" + text + "\")\r", "\n290\n");
  // The form of the report, 84 characters at a terminal 100 wide.
  s.stop();
  start(100);
  std::string form = "(list 'alpha 'beta 'gamma 'delta 'epsilon 'zeta 'eta 'theta 'iota 'kappa 'lambd 'mu)";
  ASSERT_EQ(form.size(), 84u);
  expect(form + "\r", "(ALPHA BETA GAMMA DELTA EPSILON ZETA ETA THETA IOTA KAPPA LAMBD MU)\n");
}

TEST_F(Session, Utf8ReachesTheReaderAsTyped) {
  // Edited by character (Backspace takes the whole euro sign back), read as
  // the bytes typed: five of them.
  expect("(length \"\xc3\xa9\xe2\x82\xac\xe2\x82\xac\b\")\r", "\n5\n");
  s.send("\"caf\xc3\xa9\"" + HOME + "'");
  EXPECT_TRUE(s.wait_until([&] { return s.screen().cursor_row() == "> '\"caf\xc3\xa9\""; })) << s.screen().cursor_row();
  EXPECT_EQ(s.screen().cursor_column(), 3);
  expect("\r", "\n\"caf\xc3\xa9\"\n");
}

TEST_F(Session, ControlKeysAtThePrompt) {
  s.send("(car\x14");
  EXPECT_TRUE(s.wait_for(" ]\n> ")) << s.rest();  // Ctrl-T: the prompt again
  expect("(+ 1 1)\r", "\n2\n");
  expect("(car\x03", "\n[ back to top level ]\n");  // Ctrl-C
  expect("(setq *breakenable* t)\r", "T\n");
  expect("(car 1)\r", "error: bad argument type - 1\n", "1> ");
  expect("(cdr\x07", "\n[ back to previous break level ]\n");  // Ctrl-G
  expect("(+ 2 2)\r", "\n4\n");
}

TEST_F(Session, HistoryReachesTheNextSession) {
  expect("(* 6 7)\r", "\n42\n");
  s.kill_hard();
  start();
  expect(UP + "\r", "(* 6 7)\n42\n");
}

TEST_F(Session, TheTerminalModeIsGivenBack) {
  EXPECT_TRUE(s.mode_is_raw());
  s.send("(exit)\r");
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
  // Ctrl-D on an empty line ends the session too.
  start();
  s.send(ctrl('d'));
  status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
}

}  // namespace
