// Symbol completion with Tab, driven through a pseudo-terminal: the
// interpreter runs on the terminal, the test types a line with a Tab in it
// and Enter, and reads the echo, the listing, the bell and the value printed.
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

const std::string LEFT = "\x1b[D";

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    std::string slave_name = ptsname(master_);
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
  }

  void send(const std::string& keys) {
    // One key at a time, as typed: the console writer polls the keyboard
    // before each character it writes, and a key read there is not kept.
    for (char c : keys) {
      ASSERT_EQ(write(master_, &c, 1), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Reads the terminal output until it holds text after the part already
  // matched; the next search starts behind this match.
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

  // Output since the last match, after a short pause for it to arrive.
  std::string pending_output() {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      char buf[512];
      ssize_t n = poll(&p, 1, 0) > 0 ? read(master_, buf, sizeof buf) : 0;
      if (n <= 0) break;
      output_.append(buf, static_cast<size_t>(n));
    }
    return output_.substr(seen_);
  }

  // Types keys, then Enter, and expects the value line the top level prints.
  void expect_value(const std::string& keys, const std::string& value) {
    send(keys + "\r");
    EXPECT_TRUE(wait_for("\n" + value + "\r")) << "keys " << testing::PrintToString(keys) << "\noutput "
                                               << testing::PrintToString(output_.substr(seen_));
    ASSERT_TRUE(wait_for("> "));
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

TEST_F(Completion, ASingleMatchCompletesTheNameInLowerCase) {
  send("'symbol-na\t");
  std::string shown = pending_output();
  EXPECT_NE(shown.find("'symbol-name"), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(shown.find('\a'), std::string::npos) << testing::PrintToString(shown);
  expect_value("", "SYMBOL-NAME");
  // After a function name and an open parenthesis as well.
  expect_value("(symbol-na\t 'car)", "\"CAR\"");
}

TEST_F(Completion, SeveralMatchesRingTheBellListThemAndCompleteTheCommonPrefix) {
  send("'symbol-\t");
  std::string shown = pending_output();
  EXPECT_NE(shown.find('\a'), std::string::npos) << testing::PrintToString(shown);
  for (const char* name : {"SYMBOL-NAME ", "SYMBOL-VALUE ", "SYMBOL-PLIST ", "SYMBOL-FUNCTION "})
    EXPECT_NE(shown.find(name), std::string::npos) << name << " in " << testing::PrintToString(shown);
  // The line is shown again after the listing, still ending in "symbol-".
  EXPECT_NE(shown.rfind("'symbol-"), shown.find("'symbol-")) << testing::PrintToString(shown);
  expect_value("va\t", "SYMBOL-VALUE");

  // Keywords: the common prefix of :INITIAL-ELEMENT, :INITIAL-CONTENTS and
  // :INITIAL-VALUE.
  send(":ini\t");
  shown = pending_output();
  EXPECT_NE(shown.find(":INITIAL-VALUE "), std::string::npos) << testing::PrintToString(shown);
  expect_value("v\t", ":INITIAL-VALUE");
}

TEST_F(Completion, APackagePrefixChoosesTheSymbols) {
  expect_value("'vorle:symbol-va\t", "SYMBOL-VALUE");
  expect_value("'Vorle::symbol-pl\t", "SYMBOL-PLIST");
  // No such package: nothing happens.
  send("'nopkg:car\t");
  std::string shown = pending_output();
  EXPECT_EQ(shown.find("\a"), std::string::npos) << testing::PrintToString(shown);
}

TEST_F(Completion, InsideTheLineMatchesAreOnlyListed) {
  send("'symbol-n 'x" + LEFT + LEFT + LEFT + "\t");
  std::string shown = pending_output();
  EXPECT_NE(shown.find("SYMBOL-NAME "), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(shown.find('\a'), std::string::npos) << testing::PrintToString(shown);
  send("\r");
  EXPECT_TRUE(wait_for("\nSYMBOL-N\r")) << testing::PrintToString(output_.substr(seen_));
}

TEST_F(Completion, TheCaseOfTheCompletionFollowsTheReadtableCase) {
  expect_value("(setq *readtable-case* :preserve)", ":PRESERVE");
  expect_value("'SYMBOL-NA\t", "SYMBOL-NAME");
  // Lower-case letters match nothing under :PRESERVE.
  send("'symbol-na\t");
  std::string shown = pending_output();
  EXPECT_EQ(shown.find("symbol-name"), std::string::npos) << testing::PrintToString(shown);
}

}  // namespace
