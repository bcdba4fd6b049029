// The console line editor, driven through a pseudo-terminal: the driver
// program runs the editor alone and prints each accepted line as
// "LINE: ...", a jump out of the editor as "JUMP <code>", and "EOF".
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string driver = std::string(VORLE_TOOLS_DIR) + "/editor_driver";

const std::string UP = "\x1b[A", DOWN = "\x1b[B", RIGHT = "\x1b[C", LEFT = "\x1b[D";
const std::string HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~";

class LineEditor : public ::testing::Test {
 protected:
  void SetUp() override { start(nullptr); }

  void start(const char* argument) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    std::string slave_name = ptsname(master_);
    // The test keeps the slave open too, so the terminal settings can be read
    // after the driver is gone.
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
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
      close(slave_);
      execl(driver.c_str(), driver.c_str(), argument, static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_TRUE(wait_for("editor driver ready")) << output_;
    ASSERT_TRUE(wait_for("\n")) << output_;
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(slave_);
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
  // looked at; the search for the next expectation starts behind the match.
  bool wait_for(const std::string& text, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[512];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      output_.append(buf, static_cast<size_t>(n));
    }
  }

  // Sends keys and expects the driver to report exactly this line.
  void expect_line(const std::string& keys, const std::string& line) {
    send(keys);
    EXPECT_TRUE(wait_for("LINE: " + line + "\n")) << "keys " << testing::PrintToString(keys)
                                                    << "\noutput " << testing::PrintToString(output_.substr(seen_));
  }

  // Output produced since the last match, after a short pause for it.
  std::string output_since_match() {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      char buf[512];
      ssize_t n = poll(&p, 1, 0) > 0 ? read(master_, buf, sizeof buf) : 0;
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
    }
    std::string text = output_.substr(seen_);
    seen_ = output_.size();
    return text;
  }

  bool terminal_is_cooked() {
    termios t;
    if (tcgetattr(slave_, &t) != 0) return false;
    return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
  }

  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

TEST_F(LineEditor, InsertAndDelete) {
  expect_line("hello\r", "hello");
  expect_line("abcd\b\bx\r", "abx");
  expect_line("abc\x7f\x7f\n", "a");           // DEL counts as Backspace; LF also ends the line
  expect_line("abcd" + LEFT + LEFT + DEL + "\r", "abd");
  expect_line("abcd" + HOME + DEL + DEL + "\r", "cd");
  expect_line("ac" + LEFT + "b\r", "abc");
  expect_line("ac" + HOME + RIGHT + "b\r", "abc");
  expect_line("\r", "");
}

TEST_F(LineEditor, BellAtTheEdges) {
  send("\b");  // Backspace at the start
  EXPECT_EQ(output_since_match(), "\a");
  send("ab" + DEL);  // Delete at the end
  EXPECT_TRUE(wait_for("ab\a"));
  send(RIGHT + HOME + LEFT);
  EXPECT_TRUE(wait_for("\a\b\b\a"));
  send(std::string(1, '\x01'));  // an unbound control key
  EXPECT_TRUE(wait_for("\a"));
  expect_line("\r", "ab");
}

TEST_F(LineEditor, CursorKeySequences) {
  // Every encoding of Left, Right, Home and End the terminal may send.
  for (const std::string& left : {LEFT, std::string("\x1bOD"), std::string("\0K", 2)})
    expect_line("ac" + left + "b\r", "abc");
  for (const std::string& right : {RIGHT, std::string("\x1bOC"), std::string("\0M", 2)})
    expect_line("ac" + HOME + right + "b\r", "abc");
  for (const char* home : {"\x1b[H", "\x1b[1~", "\x1bOH", "\x1b[7~"}) expect_line(std::string("bc") + home + "a\r", "abc");
  for (const char* end : {"\x1b[F", "\x1b[4~", "\x1bOF", "\x1b[8~"})
    expect_line("ab" + HOME + end + "c\r", "abc");
  expect_line("ab" + LEFT + "\x1b[3~\r", "a");
  // An unknown sequence rings the bell and inserts nothing.
  expect_line("a\x1b[5~b\r", "ab");
}

TEST_F(LineEditor, EscapeErasesTheLine) {
  send("abc\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a lone ESC
  expect_line("z\r", "z");
  // ESC followed at once by an ordinary key: the key is kept.
  expect_line("abc\x1bz\r", "z");
}

TEST_F(LineEditor, LineHoldsAtMost76Characters) {
  std::string full(76, 'x');
  send(full);
  EXPECT_TRUE(wait_for(full));
  send("y");
  EXPECT_EQ(output_since_match(), "\a");
  expect_line(LEFT + "z\r", full);  // insertion in the middle is refused as well
}

TEST_F(LineEditor, HistoryWithUpAndDown) {
  expect_line("first\r", "first");
  expect_line("second\r", "second");
  expect_line(UP + "\r", "second");  // re-entered unchanged: no new entry
  expect_line(UP + UP + "\r", "first");
  // Enter on a selected entry selects the next newer one (second); Down on
  // an empty line shows the selection again.
  expect_line(DOWN + "\r", "second");
  expect_line(UP + UP + DOWN + "\r", "second");
  expect_line("second\r", "second");  // equal to the newest: no new entry
  expect_line(UP + UP + "x\r", "firstx");
  // newest first: firstx, second, first
  expect_line(UP + UP + UP + DOWN + "\r", "second");
  expect_line("\x1bOA\x1bOA\r", "first");  // the SS3 form of Up
  send(UP + UP + UP);
  EXPECT_TRUE(wait_for("\a"));  // no fourth entry
  expect_line("\r", "first");
  expect_line("zz\r", "zz");
  send("a" + DOWN);
  EXPECT_TRUE(wait_for("a\a"));  // nothing selected: no newer entry
  send("\b" + UP + DOWN);
  EXPECT_TRUE(wait_for("zz\a"));  // the newest is selected: no newer entry
  expect_line("\r", "zz");
}

TEST_F(LineEditor, HistoryKeepsTwentyEntries) {
  for (int i = 1; i <= 21; ++i) expect_line("l" + std::to_string(i) + "\r", "l" + std::to_string(i));
  std::string ups;
  for (int i = 0; i < 20; ++i) ups += UP;
  expect_line(ups + "\r", "l2");
  send(ups + UP);
  EXPECT_TRUE(wait_for("\a"));
}

TEST_F(LineEditor, ControlKeys) {
  send("ab\x03");  // Ctrl-C leaves the editor...
  EXPECT_TRUE(wait_for("JUMP 64"));
  expect_line("cd\r", "cd");  // ...and the line was discarded
  send("x\x07");
  EXPECT_TRUE(wait_for("JUMP 16"));  // Ctrl-G: clean-up
  send("x\x10");
  EXPECT_TRUE(wait_for("JUMP 32"));  // Ctrl-P: continue
  send("zz\x14");
  EXPECT_TRUE(wait_for("[ Free: "));  // Ctrl-T: status line, the line discarded
  EXPECT_TRUE(wait_for(", Total: "));
  EXPECT_TRUE(wait_for(", GC calls: "));
  EXPECT_TRUE(wait_for(",\r\n  Edepth: "));  // the console writes CR LF itself
  EXPECT_TRUE(wait_for(", Adepth "));
  EXPECT_TRUE(wait_for(", Sdepth: "));
  EXPECT_TRUE(wait_for(" ]\r"));
  expect_line("ok\r", "ok");
  send("\t");
  EXPECT_TRUE(wait_for("\a"));  // no completion hook: the bell
  expect_line("\r", "");
}

class LineEditorCompletion : public LineEditor {
 protected:
  void SetUp() override { start("complete"); }
};

TEST_F(LineEditorCompletion, HookEditsTheLine) {
  expect_line("x ab\t\r", "x abcdef");
  expect_line("ab yz" + LEFT + LEFT + LEFT + "\t!\r", "abcdef! yz");
  // Redrawn in place: back to the start, the whole line, back to the cursor.
  send("ab z" + LEFT + LEFT + "\t");
  EXPECT_TRUE(wait_for("\b\b\b\babcdef z\b\b"));
  expect_line("\r", "abcdef z");
  // After a listing the line is shown again on a new line.
  send("li");
  EXPECT_TRUE(wait_for("li"));
  send("\t");
  EXPECT_TRUE(wait_for("LISTING \r\nlist"));
  expect_line("\r", "list");
}

TEST_F(LineEditor, CtrlZEndsInputAndRestoresTheTerminal) {
  EXPECT_FALSE(terminal_is_cooked());
  send("abc\x1a");
  EXPECT_TRUE(wait_for("EOF"));
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(terminal_is_cooked());
}

TEST_F(LineEditor, FatalSignalRestoresTheTerminal) {
  EXPECT_FALSE(terminal_is_cooked());
  kill(pid_, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(terminal_is_cooked());
}

// The break check while the console writes: Ctrl-T shows the status line,
// Ctrl-S pauses until the next key, other keys are dropped, Ctrl-C jumps to
// the top level.
class BreakCheck : public LineEditor {
 protected:
  void SetUp() override { start("ticks"); }
};

TEST_F(BreakCheck, InterruptKeysDuringOutput) {
  ASSERT_TRUE(wait_for("tick"));
  send("\x14");
  EXPECT_TRUE(wait_for("[ Free: "));
  EXPECT_TRUE(wait_for("tick"));
  send("\x13");
  output_since_match();
  EXPECT_EQ(output_since_match(), "");  // paused
  send("q");
  EXPECT_TRUE(wait_for("tick"));
  send("\x03");
  EXPECT_TRUE(wait_for("JUMP 64"));
  int status = 0;
  ASSERT_EQ(waitpid(pid_, &status, 0), pid_);
  pid_ = -1;
  EXPECT_TRUE(terminal_is_cooked());
}

// Input that is not a terminal is handed out line by line as read: no
// editing, no echo, and control characters are ordinary.
TEST(LineEditorPiped, LinesAsRead) {
  std::string command = "printf 'ab\\bc\\n\\003x\\nlast' | " + driver + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  for (int c; (c = std::fgetc(p)) != EOF;) out += static_cast<char>(c);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "LINE: ab\bc\nLINE: \003x\nLINE: last\nEOF\n");
}

}  // namespace
