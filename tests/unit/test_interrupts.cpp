// The interrupt keys during evaluation, through a pseudo-terminal: the
// interpreter runs on a terminal, a loop is started, and Ctrl-C or Ctrl-B is
// typed while it runs.
#include "pty_session.h"

#include <thread>

namespace {

using namespace pty_test;

// Each test runs its own interpreter on a pseudo-terminal, types forms at it and waits for pieces
// of its output in the order they appear. SetUp returns once the first prompt is there, and
// start_loop leaves an evaluation running for an interrupt key to hit. After the interrupt, most
// tests enter a small sum, which shows that the session still reads and evaluates.
class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(s.start(interpreter(dir.path())));
    ASSERT_TRUE(wait_for("> ")) << s.rest();
  }

  void send(const std::string& keys) { s.send(keys); }
  bool wait_for(const std::string& text, int timeout_ms = 10000) { return s.wait_for(text, timeout_ms); }
  std::string rest() const { return s.rest(); }

  // Starts a form that runs until it is interrupted, and gives it time to
  // get going.
  void start_loop(const std::string& form) {
    send(form + "\r");
    // The echoed form with its line end shows that the line was entered, so a key sent after the
    // pause meets the evaluation and not the line editor.
    ASSERT_TRUE(wait_for(form + "\n")) << rest();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  // Declared before the session, so it is destroyed after it: the interpreter's folder outlives
  // the PtySession object.
  TempDir dir;
  PtySession s;
};

TEST_F(Interrupts, CtrlCStopsALoopAndReturnsToTheTopLevel) {
  start_loop("(loop (+ 1 2))");
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]")) << rest();
  ASSERT_TRUE(wait_for("> ")) << rest();
  send("(+ 40 2)\r");
  // The typed form contains no "42", so its echo cannot satisfy this wait.
  EXPECT_TRUE(wait_for("42")) << rest();
}

TEST_F(Interrupts, CtrlCStopsARecursionDeepInsideCalls) {
  // Exponential, but never deeper than 40 calls.
  send("(defun spin (n) (if (> n 0) (+ (spin (- n 1)) (spin (- n 1))) 0))\r");
  ASSERT_TRUE(wait_for("SPIN\n> ")) << rest();
  // A call with n makes 2^(n+1) - 1 calls in all, here about 2.2 trillion, so the form cannot
  // finish before the key arrives.
  start_loop("(spin 40)");
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ")) << rest();
  send("(+ 1 2)\r");
  EXPECT_TRUE(wait_for("3")) << rest();
}

TEST_F(Interrupts, CtrlBBreaksAndTheLoopCanContinue) {
  send("(setq n 0)\r");
  ASSERT_TRUE(wait_for("0\n> ")) << rest();
  start_loop("(loop (setq n (+ n 1)))");
  send("\x02");
  ASSERT_TRUE(wait_for("break: **BREAK**")) << rest();
  ASSERT_TRUE(wait_for("if continued: return from BREAK")) << rest();
  ASSERT_TRUE(wait_for("1> ")) << rest();
  // The loop's variable can be looked at from the break loop.
  send("(> n 0)\r");
  // T also proves that the loop had counted at least once before the break.
  ASSERT_TRUE(wait_for("T\n1> ")) << rest();
  send("(continue)\r");
  ASSERT_TRUE(wait_for("[ continue from break loop ]")) << rest();
  // Lets the resumed loop run again, so that Ctrl-C interrupts it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]")) << rest();
  ASSERT_TRUE(wait_for("> ")) << rest();
  send("(+ 2 3)\r");
  EXPECT_TRUE(wait_for("5")) << rest();
}

TEST_F(Interrupts, CtrlBThenCleanUpAbandonsTheLoop) {
  start_loop("(loop (+ 1 2))");
  send("\x02");
  ASSERT_TRUE(wait_for("1> ")) << rest();
  send("(clean-up)\r");
  ASSERT_TRUE(wait_for("[ back to previous break level ]")) << rest();
  ASSERT_TRUE(wait_for("> ")) << rest();
  send("(+ 3 4)\r");
  ASSERT_TRUE(wait_for("7\n> ")) << rest();
  send("(exit)\r");
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Interrupts, ThePromptShowsTheBreakLevel) {
  // With this set, an error enters a break loop, so the two bad additions below reach level 2.
  send("(setq *breakenable* t)\r");
  ASSERT_TRUE(wait_for("T\n> ")) << rest();
  send("(+ 'a 1)\r");
  ASSERT_TRUE(wait_for("error: bad argument type - A")) << rest();
  ASSERT_TRUE(wait_for("1> ")) << rest();
  send("(+ 'b 1)\r");
  ASSERT_TRUE(wait_for("2> ")) << rest();
  send("(clean-up)\r");
  // CLEAN-UP leaves one level, 2 to 1; TOP-LEVEL then leaves the rest.
  ASSERT_TRUE(wait_for("1> ")) << rest();
  send("(top-level)\r");
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ")) << rest();
  // Outside USER the prompts carry the package name.
  send("(make-package \"PK\" :use '(\"VORLE\"))\r");
  ASSERT_TRUE(wait_for("#<Package PK>\n> ")) << rest();
  send("(in-package \"PK\")\r");
  ASSERT_TRUE(wait_for("#<Package PK>\nPK> ")) << rest();
  send("(+ 'c 1)\r");
  ASSERT_TRUE(wait_for("PK 1> ")) << rest();
  send("(in-package \"USER\")\r");
  // Changing the package drops the prefix but keeps the break level.
  EXPECT_TRUE(wait_for("#<Package USER>\n1> ")) << rest();
}

}  // namespace

TEST_F(Interrupts, CtrlCStopsAReadLineThatNeverEnds) {
  // /dev/zero supplies neither a newline nor an end of file.
  start_loop("(read-line (open \"/dev/zero\"))");
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ")) << rest();
  send("(+ 1 2)\r");
  EXPECT_TRUE(wait_for("3")) << rest();
}

TEST_F(Interrupts, CtrlCStopsTheGcdOfHugeIntegers) {
  // The final t keeps the numbers, of some 700,000 and 600,001 digits, from being printed.
  send("(progn (setq a (expt 6 900000) b (expt 10 600000)) t)\r");
  ASSERT_TRUE(wait_for("T\n> ")) << rest();
  start_loop("(gcd a b)");
  send("\x03");
  // Three seconds instead of the default ten, so a slow reaction fails.
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ", 3000)) << rest();
  send("(+ 1 2)\r");
  EXPECT_TRUE(wait_for("3")) << rest();
}

TEST_F(Interrupts, CtrlCStopsALongComparisonInsideABuiltIn) {
  // Distinct elements compared pair by pair with a built-in test: billions
  // of comparisons without a single evaluation.
  send("(setq v (make-array 300000) w 'ok)\r");
  ASSERT_TRUE(wait_for("OK\n> ")) << rest();
  send("(dotimes (i 300000) (setf (aref v i) i))\r");
  ASSERT_TRUE(wait_for("NIL\n> ")) << rest();
  // 300,000 distinct elements make about 45 billion pairs.
  start_loop("(length (remove-duplicates v :test (function equal)))");
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ")) << rest();
  send("(+ 1 2)\r");
  EXPECT_TRUE(wait_for("3")) << rest();
}
