// The interrupt keys during evaluation, through a pseudo-terminal: the
// interpreter runs on a terminal, a loop is started, and Ctrl-C or Ctrl-B is
// typed while it runs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

class Interrupts : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    std::string slave_name = ptsname(master_);
    char dir[] = "/tmp/vorle-intr-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    pid_ = fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setsid();
      int fd = open(slave_name.c_str(), O_RDWR);
      if (fd < 0) _exit(126);
      ioctl(fd, TIOCSCTTY, 0);
      dup2(fd, 0);
      dup2(fd, 1);
      dup2(fd, 2);
      if (fd > 2) close(fd);
      close(master_);
      // A directory of its own, so that no init.lsp is found.
      if (chdir(dir_.c_str()) != 0) _exit(125);
      execl(VORLE_BINARY, VORLE_BINARY, "-w", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(wait_for("> ")) << output_;
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    rmdir(dir_.c_str());
  }

  void send(const std::string& keys) {
    size_t done = 0;
    while (done < keys.size()) {
      ssize_t n = write(master_, keys.data() + done, keys.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }

  // Reads the terminal output until it holds text after the part already
  // matched; the next search starts behind the match.  Keys typed while the
  // interpreter prints are taken by its break check, so a test sends a line
  // only after the prompt has come.
  bool wait_for(const std::string& text, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      // Line ends come as CR LF (and the terminal may add a CR of its
      // own); only the LF is kept.
      for (ssize_t i = 0; i < n; ++i)
        if (buf[i] != '\r') output_ += buf[i];
    }
  }

  // Starts a form that runs until it is interrupted, and gives it time to
  // get going.
  void start_loop(const std::string& form) {
    send(form + "\r");
    ASSERT_TRUE(wait_for(form + "\n")) << output_;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }

  std::string rest() const { return output_.substr(seen_); }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string dir_;
  std::string output_;
  size_t seen_ = 0;
};

TEST_F(Interrupts, CtrlCStopsALoopAndReturnsToTheTopLevel) {
  start_loop("(loop (+ 1 2))");
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]")) << output_;
  ASSERT_TRUE(wait_for("> ")) << output_;
  send("(+ 40 2)\r");
  EXPECT_TRUE(wait_for("42")) << rest();
}

TEST_F(Interrupts, CtrlCStopsARecursionDeepInsideCalls) {
  // Exponential, but never deeper than 40 calls.
  send("(defun spin (n) (if (> n 0) (+ (spin (- n 1)) (spin (- n 1))) 0))\r");
  ASSERT_TRUE(wait_for("SPIN\n> ")) << output_;
  start_loop("(spin 40)");
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ")) << output_;
  send("(+ 1 2)\r");
  EXPECT_TRUE(wait_for("3")) << rest();
}

TEST_F(Interrupts, CtrlBBreaksAndTheLoopCanContinue) {
  send("(setq n 0)\r");
  ASSERT_TRUE(wait_for("0\n> ")) << output_;
  start_loop("(loop (setq n (+ n 1)))");
  send("\x02");
  ASSERT_TRUE(wait_for("break: **BREAK**")) << output_;
  ASSERT_TRUE(wait_for("if continued: return from BREAK")) << output_;
  ASSERT_TRUE(wait_for("1> ")) << output_;
  // The loop's variable can be looked at from the break loop.
  send("(> n 0)\r");
  ASSERT_TRUE(wait_for("T\n1> ")) << rest();
  send("(continue)\r");
  ASSERT_TRUE(wait_for("[ continue from break loop ]")) << output_;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]")) << output_;
  ASSERT_TRUE(wait_for("> ")) << output_;
  send("(+ 2 3)\r");
  EXPECT_TRUE(wait_for("5")) << rest();
}

TEST_F(Interrupts, CtrlBThenCleanUpAbandonsTheLoop) {
  start_loop("(loop (+ 1 2))");
  send("\x02");
  ASSERT_TRUE(wait_for("1> ")) << output_;
  send("(clean-up)\r");
  ASSERT_TRUE(wait_for("[ back to previous break level ]")) << output_;
  ASSERT_TRUE(wait_for("> ")) << output_;
  send("(+ 3 4)\r");
  ASSERT_TRUE(wait_for("7\n> ")) << rest();
  send("(exit)\r");
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(Interrupts, ThePromptShowsTheBreakLevel) {
  send("(setq *breakenable* t)\r");
  ASSERT_TRUE(wait_for("T\n> ")) << output_;
  send("(+ 'a 1)\r");
  ASSERT_TRUE(wait_for("error: bad argument type - A")) << output_;
  ASSERT_TRUE(wait_for("1> ")) << output_;
  send("(+ 'b 1)\r");
  ASSERT_TRUE(wait_for("2> ")) << output_;
  send("(clean-up)\r");
  ASSERT_TRUE(wait_for("1> ")) << output_;
  send("(top-level)\r");
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ")) << output_;
  // Outside USER the prompts carry the package name.
  send("(make-package \"PK\" :use '(\"VORLE\"))\r");
  ASSERT_TRUE(wait_for("#<Package PK>\n> ")) << output_;
  send("(in-package \"PK\")\r");
  ASSERT_TRUE(wait_for("#<Package PK>\nPK> ")) << output_;
  send("(+ 'c 1)\r");
  ASSERT_TRUE(wait_for("PK 1> ")) << output_;
  send("(in-package \"USER\")\r");
  EXPECT_TRUE(wait_for("#<Package USER>\n1> ")) << rest();
}

}  // namespace

TEST_F(Interrupts, CtrlCStopsALongComparisonInsideABuiltIn) {
  // Distinct elements compared pair by pair with a built-in test: billions
  // of comparisons without a single evaluation.
  send("(setq v (make-array 300000) w 'ok)\r");
  ASSERT_TRUE(wait_for("OK\n> ")) << output_;
  send("(dotimes (i 300000) (setf (aref v i) i))\r");
  ASSERT_TRUE(wait_for("NIL\n> ")) << output_;
  start_loop("(length (remove-duplicates v :test (function equal)))");
  send("\x03");
  ASSERT_TRUE(wait_for("[ back to top level ]\n> ")) << output_;
  send("(+ 1 2)\r");
  EXPECT_TRUE(wait_for("3")) << rest();
}
