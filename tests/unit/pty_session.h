// A program run on a pseudo-terminal, for the tests of the console: the line
// editor driver or the interpreter itself.  The test types keys into the
// terminal, waits (with a timeout, never a fixed sleep) for text to appear in
// what the program writes, and can look at the screen that output draws and
// at the terminal's mode.  Each session gets a temporary home folder of its
// own unless it names one, so no test reads or writes the real history file.
#pragma once

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace pty_test {

inline const std::string UP = "\x1b[A", DOWN = "\x1b[B", RIGHT = "\x1b[C", LEFT = "\x1b[D";
inline const std::string HOME = "\x1b[H", END = "\x1b[F", DEL = "\x1b[3~";

// The control key of a letter: ctrl('a') is 1.
inline std::string ctrl(char letter) { return std::string(1, static_cast<char>(letter & 0x1f)); }

using vorle::test::TempDir;

// What the output draws on a terminal of a given width: printable
// characters (a UTF-8 sequence takes one cell), CR, LF, backspace, the
// deferred wrap at the last column, and the sequences that clear the screen
// or the rest of a row.  Other sequences are passed over.
class Screen {
 public:
  explicit Screen(int width) : width_(width) {}

  void feed(const std::string& bytes) {
    for (unsigned char c : bytes) feed_byte(c);
  }

  // The row the cursor is on, without trailing blanks.
  std::string cursor_row() const { return row_text(row_); }
  std::string row_text(size_t r) const {
    std::string text;
    if (r >= rows_.size()) return text;
    for (const std::string& cell : rows_[r]) text += cell.empty() ? " " : cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }
  int cursor_column() const { return col_; }
  size_t cursor_line() const { return row_; }
  // The widest row drawn so far, in cells.
  int widest() const { return widest_; }
  // A narrower terminal cuts its rows, as xterm does.
  void set_width(int width) {
    width_ = width;
    for (auto& r : rows_)
      if (static_cast<int>(r.size()) > width) r.resize(static_cast<size_t>(width));
    if (col_ >= width) col_ = width - 1;
  }

 private:
  std::vector<std::string>& row() {
    if (rows_.size() <= row_) rows_.resize(row_ + 1);
    return rows_[row_];
  }

  void put(const std::string& cell) {
    if (pending_wrap_) {
      pending_wrap_ = false;
      col_ = 0;
      ++row_;
    }
    std::vector<std::string>& r = row();
    if (static_cast<int>(r.size()) <= col_) r.resize(static_cast<size_t>(col_) + 1);
    r[static_cast<size_t>(col_)] = cell;
    if (col_ + 1 > widest_) widest_ = col_ + 1;
    if (col_ + 1 == width_)
      pending_wrap_ = true;
    else
      ++col_;
  }

  void feed_byte(unsigned char c) {
    if (in_escape_) {
      escape_ += static_cast<char>(c);
      if (escape_.size() == 1 && c != '[') {
        in_escape_ = false;
      } else if (escape_.size() > 1 && c >= 0x40 && c <= 0x7e) {
        in_escape_ = false;
        if (escape_ == "[2J") rows_.clear();
        if (escape_ == "[H") row_ = 0, col_ = 0, pending_wrap_ = false;
        if (escape_ == "[K" && row_ < rows_.size() && static_cast<int>(rows_[row_].size()) > col_)
          rows_[row_].resize(static_cast<size_t>(col_));
      }
      return;
    }
    if (need_ > 0 && (c & 0xC0) == 0x80) {
      cell_ += static_cast<char>(c);
      if (--need_ == 0) put(cell_);
      return;
    }
    need_ = 0;
    switch (c) {
      case 27: in_escape_ = true; escape_.clear(); return;
      case '\r': col_ = 0; pending_wrap_ = false; return;
      case '\n': ++row_; pending_wrap_ = false; return;
      case '\b': if (col_ > 0) --col_; pending_wrap_ = false; return;
      case '\a': return;
      default: break;
    }
    if (c < 32) return;
    cell_ = std::string(1, static_cast<char>(c));
    need_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (need_ == 0) put(cell_);
  }

  int width_;
  std::vector<std::vector<std::string>> rows_;
  size_t row_ = 0;
  int col_ = 0;
  int widest_ = 0;
  bool pending_wrap_ = false;
  bool in_escape_ = false;
  std::string escape_;
  std::string cell_;
  int need_ = 0;
};

class PtySession {
 public:
  struct Options {
    std::vector<std::string> argv;  // the program and its arguments
    std::string cwd;                // empty: the test's own
    std::string home;               // empty: a temporary folder; "-": HOME unset
    bool drop_cr = false;           // keep only the LF of line ends in output()
    unsigned short columns = 80;
    // Environment variables for the program, set after TERM=xterm and with
    // INSIDE_EMACS unset (so that a test run from Emacs sees a terminal);
    // a value of "-" unsets the variable.
    std::vector<std::pair<std::string, std::string>> env;
    // Run the program as a shell runs a job: in a process group of its own,
    // in the foreground of the terminal, below a session leader that waits
    // for it (so that the job can stop: the system discards the stop
    // signals of a process group no shell controls).  program_pid() is the
    // program's own process.
    bool job_control = false;
  };

  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;
  ~PtySession() { stop(); }

  // Starts the program; false (with the reason in the failure) when the
  // terminal or the process cannot be had.
  bool start(const Options& options) {
    stop();
    options_ = options;
    screen_ = Screen(options.columns);
    output_.clear();
    seen_ = 0;
    held_.clear();
    paste_mode_ = false;
    paste_mode_changes_ = 0;
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    std::string slave_name = ptsname(master_);
    // The test keeps the slave open too, so that the terminal's mode can be
    // read after the program is gone.
    slave_ = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return false;
    winsize ws{};
    ws.ws_col = options.columns;
    ws.ws_row = 24;
    ioctl(slave_, TIOCSWINSZ, &ws);
    tcgetattr(slave_, &mode_before_);
    std::string home = options.home.empty() ? home_dir_.path() : options.home;
    std::vector<char*> args;
    for (const std::string& a : options.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int pid_pipe[2] = {-1, -1};
    if (options.job_control && pipe(pid_pipe) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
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
      if (options.job_control) {
        close(pid_pipe[0]);
        pid_t job = fork();
        if (job < 0) _exit(124);
        if (job > 0) {
          // The session leader: reports the job and ends as it ends.
          ssize_t w = write(pid_pipe[1], &job, sizeof job);
          (void)w;
          close(pid_pipe[1]);
          int status = 0;
          while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
          }
          if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
          signal(WTERMSIG(status), SIG_DFL);
          kill(getpid(), WTERMSIG(status));
          _exit(128 + WTERMSIG(status));
        }
        close(pid_pipe[1]);
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
      }
      if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(125);
      if (home == "-")
        unsetenv("HOME");
      else
        setenv("HOME", home.c_str(), 1);
      setenv("TERM", "xterm", 1);
      unsetenv("INSIDE_EMACS");
      for (const auto& [name, value] : options.env) {
        if (value == "-")
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      execv(args[0], args.data());
      _exit(127);
    }
    program_pid_ = pid_;
    if (options.job_control) {
      close(pid_pipe[1]);
      pid_t job = -1;
      ssize_t r = read(pid_pipe[0], &job, sizeof job);
      close(pid_pipe[0]);
      if (r != sizeof job) return false;
      program_pid_ = job;
    }
    return true;
  }

  // The program's process (below the session leader with job_control).
  pid_t program_pid() const { return program_pid_; }

  // The state letter of the program's process in /proc (R, S, T, ...).
  char program_state() const {
    std::ifstream in("/proc/" + std::to_string(program_pid_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() ? '?' : stat[paren + 2];
  }

  // Ends the program if it still runs.
  void stop() {
    if (program_pid_ > 0 && program_pid_ != pid_) {
      kill(program_pid_, SIGKILL);
      program_pid_ = -1;
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
    master_ = slave_ = -1;
  }

  // Kills the program at once, as a closed terminal window or kill -9 would.
  void kill_hard() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  // Types keys, all in one write (as a paste arrives) where the terminal
  // takes them.
  void send(const std::string& keys) {
    size_t done = 0;
    while (done < keys.size()) {
      ssize_t n = write(master_, keys.data() + done, keys.size() - done);
      ASSERT_GT(n, 0);
      done += static_cast<size_t>(n);
    }
  }

  // Reads the output until it holds text after the part already matched;
  // the next search starts behind this match.
  bool wait_for(const std::string& text, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return false;
    }
  }

  // Reads the output until the screen it draws passes a check.
  template <typename Check>
  bool wait_until(Check check, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!check()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      read_some(static_cast<int>(left.count()));
    }
    seen_ = output_.size();
    return true;
  }

  // The output after the last match, once at least n bytes of it have come
  // and the program has been quiet for a moment (so that anything more
  // shows too); the next search starts behind it.
  std::string next_output(size_t n, int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output_.size() - seen_ < n) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) break;
    }
    return settle();
  }

  // The output after the last match once the program has been quiet for a
  // moment; the next search starts behind it.
  std::string settle(int quiet_ms = 200) {
    while (read_some(quiet_ms)) {
    }
    std::string text = output_.substr(seen_);
    seen_ = output_.size();
    return text;
  }

  // The output not yet matched (for failure messages).
  std::string rest() const { return testing::PrintToString(output_.substr(seen_)); }
  const std::string& output() const { return output_; }
  const Screen& screen() const { return screen_; }

  // Waits for the program to end; its status, or -1 when it did not end in
  // time.
  int wait_exit(int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        return status;
      }
      read_some(20);
    }
    return -1;
  }

  // The terminal's mode now, and before the program started.
  termios mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }
  const termios& mode_before() const { return mode_before_; }
  bool mode_is_raw() const { return (mode().c_lflag & (ICANON | ECHO)) == 0; }

  // Gives the terminal a new width; the program gets SIGWINCH.
  void resize(unsigned short columns) {
    winsize ws{};
    ws.ws_col = columns;
    ws.ws_row = 24;
    ioctl(master_, TIOCSWINSZ, &ws);
    screen_.set_width(columns);
  }

  pid_t pid() const { return pid_; }

  // Bracketed paste mode as the program last set it, and how often it
  // turned it on or off.  Its two sequences are kept out of output().
  bool paste_mode() const { return paste_mode_; }
  int paste_mode_changes() const { return paste_mode_changes_; }

 private:
  // Takes what output has come within ms milliseconds; false when none.
  bool read_some(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[4096];
    ssize_t n = read(master_, buf, sizeof buf);
    if (n <= 0) return false;
    std::string chunk(buf, static_cast<size_t>(n));
    screen_.feed(chunk);
    chunk = take_paste_mode(chunk);
    if (options_.drop_cr) {
      for (char c : chunk)
        if (c != '\r') output_ += c;
    } else {
      output_ += chunk;
    }
    return true;
  }

  // The output without the sequences that set bracketed paste mode, which
  // are noted instead; the start of one cut by the end of a read waits for
  // the next.
  std::string take_paste_mode(const std::string& chunk) {
    static const std::string on = "\x1b[?2004h", off = "\x1b[?2004l";
    std::string text = held_ + chunk;
    held_.clear();
    std::string out;
    for (size_t i = 0; i < text.size();) {
      if (text[i] == '\x1b') {
        std::string rest = text.substr(i, on.size());
        if (rest == on || rest == off) {
          paste_mode_ = rest == on;
          ++paste_mode_changes_;
          i += on.size();
          continue;
        }
        if (rest.size() < on.size() && (on.compare(0, rest.size(), rest) == 0 || off.compare(0, rest.size(), rest) == 0)) {
          held_ = rest;
          break;
        }
      }
      out += text[i++];
    }
    return out;
  }

  Options options_;
  std::string held_;
  bool paste_mode_ = false;
  int paste_mode_changes_ = 0;
  TempDir home_dir_;
  Screen screen_{80};
  int master_ = -1;
  int slave_ = -1;
  pid_t pid_ = -1;
  pid_t program_pid_ = -1;
  termios mode_before_{};
  std::string output_;
  size_t seen_ = 0;
};

// The parts of a terminal mode a program must give back as it found them.
inline bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] && a.c_cc[VINTR] == b.c_cc[VINTR] &&
         a.c_cc[VEOF] == b.c_cc[VEOF];
}

// The interpreter on a terminal, in a folder of its own (so that no
// init.lsp is found) and without a workspace; output with LF line ends.
inline PtySession::Options interpreter(const std::string& cwd, std::vector<std::string> extra = {}) {
  PtySession::Options o;
  o.argv = {VORLE_BINARY, "-w"};
  for (std::string& a : extra) o.argv.push_back(std::move(a));
  o.cwd = cwd;
  o.drop_cr = true;
  return o;
}

// The line editor driver (tests/tools/editor_driver.cpp) with a mode
// argument, or none.
inline PtySession::Options editor_driver(const char* mode = nullptr) {
  PtySession::Options o;
  o.argv = {std::string(VORLE_TOOLS_DIR) + "/editor_driver"};
  if (mode) o.argv.emplace_back(mode);
  return o;
}

}  // namespace pty_test
