// The terminal on standard input: raw mode and its restoration on every way
// out of the process, reading keys and their escape sequences, the keys
// typed ahead, the terminal's width, and shell commands.
#include "host/console.h"
#include "host/host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

namespace vorle {

namespace {

termios saved_mode;
bool have_saved_mode = false;
volatile sig_atomic_t raw_mode_on = 0;

// A byte read after an escape that did not start a known sequence.
int pushed_back = -1;

// Keys the break check read that were not interrupt keys, oldest first.
// Beyond the limit (a paste of megabytes during a computation) further keys
// are dropped.
std::deque<int> typed_ahead;
constexpr size_t TYPED_AHEAD_LIMIT = size_t{1} << 20;

// A change of the terminal's size: the width is asked again at its next
// use, and a byte in the pipe wakes the line editor's wait for a key (the
// signal may arrive on another thread than the one that waits).
volatile sig_atomic_t size_changed = 1;
int resize_pipe[2] = {-1, -1};
int columns = 80;
// read_byte's answer when the size changed while it waited.
constexpr int RESIZED = -3;

// Milliseconds an escape sequence may take to arrive after its ESC.
constexpr int ESCAPE_WAIT_MS = 50;

// Signals that end the process: the terminal gets its mode back first.
constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};

// Room for the handler when the fault is a native stack overflow.
alignas(16) char signal_stack[64 * 1024];

void restore_on_signal(int sig) {
  if (raw_mode_on) tcsetattr(0, TCSANOW, &saved_mode);
  // SA_RESETHAND put the default action back; SA_NODEFER lets it act now.
  raise(sig);
}

void restore_at_exit() { terminal_restore(); }

void on_resize(int) {
  int saved = errno;
  size_changed = 1;
  if (resize_pipe[1] >= 0) {
    char b = 0;
    ssize_t n = write(resize_pipe[1], &b, 1);
    (void)n;
  }
  errno = saved;
}

void install_resize_handler() {
  if (pipe2(resize_pipe, O_NONBLOCK | O_CLOEXEC) != 0) resize_pipe[0] = resize_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_resize;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &sa, nullptr);
}

void drain_resize_pipe() {
  char buf[64];
  while (read(resize_pipe[0], buf, sizeof buf) > 0) {
  }
}

void install_restoring_handlers() {
  // The handlers run on an alternate stack so that they also work after a
  // native stack overflow.  A runtime that has installed one already (a
  // sanitizer) keeps its own, which it expects to find again at thread exit.
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE)) {
    stack_t ss{};
    ss.ss_sp = signal_stack;
    ss.ss_size = sizeof signal_stack;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa {};
  sa.sa_handler = restore_on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  for (int sig : fatal_signals) sigaction(sig, &sa, nullptr);
  std::atexit(restore_at_exit);
}

// One byte from standard input, waiting as long as it takes; -1 at end of
// input or on an error; with wake_on_resize, RESIZED when the terminal
// changed its size first.
int read_byte(bool wake_on_resize = false) {
  if (pushed_back >= 0) {
    int b = pushed_back;
    pushed_back = -1;
    return b;
  }
  for (;;) {
    if (wake_on_resize && resize_pipe[0] >= 0) {
      pollfd p[2] = {{0, POLLIN, 0}, {resize_pipe[0], POLLIN, 0}};
      int r = poll(p, 2, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0 && (p[1].revents & POLLIN)) {
        drain_resize_pipe();
        return RESIZED;
      }
    }
    unsigned char b;
    ssize_t n = read(0, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// One byte if it arrives within ms milliseconds; -2 when none came.
int read_byte_within(int ms) {
  if (pushed_back >= 0) return read_byte();
  pollfd p{0, POLLIN, 0};
  for (;;) {
    int r = poll(&p, 1, ms);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !(p.revents & (POLLIN | POLLHUP))) return -2;
    return read_byte();
  }
}

int ss3_key(int final) {
  switch (final) {
    case 'A': return KEY_UP;
    case 'B': return KEY_DOWN;
    case 'C': return KEY_RIGHT;
    case 'D': return KEY_LEFT;
    case 'H': return KEY_HOME;
    case 'F': return KEY_END;
    default: return KEY_UNKNOWN;
  }
}

// After ESC: an arrow, Home, End or Delete sequence, or a lone ESC.
int escape_key() {
  int c = read_byte_within(ESCAPE_WAIT_MS);
  if (c < 0) return 27;
  if (c == 'O') {
    int f = read_byte_within(ESCAPE_WAIT_MS);
    if (f < 0) {
      pushed_back = 'O';
      return 27;
    }
    return ss3_key(f);
  }
  if (c != '[') {
    pushed_back = c;
    return 27;
  }
  // Control sequence: parameter bytes, intermediate bytes, a final byte.
  int first_parameter = -1;
  bool in_first = true;
  for (;;) {
    int b = read_byte_within(ESCAPE_WAIT_MS);
    if (b < 0) return KEY_UNKNOWN;
    if (b >= '0' && b <= '9') {
      // A parameter too large for an int saturates: it names no key anyway.
      if (in_first) {
        int digit = b - '0';
        if (first_parameter < 0)
          first_parameter = digit;
        else if (first_parameter > (INT_MAX - digit) / 10)
          first_parameter = INT_MAX;
        else
          first_parameter = first_parameter * 10 + digit;
      }
      continue;
    }
    if (b >= 0x30 && b <= 0x3F) {
      in_first = false;
      continue;
    }
    if (b >= 0x20 && b <= 0x2F) continue;
    if (b == '~') {
      switch (first_parameter) {
        case 1: case 7: return KEY_HOME;
        case 4: case 8: return KEY_END;
        case 3: return KEY_DELETE;
        default: return KEY_UNKNOWN;
      }
    }
    return ss3_key(b);
  }
}

int read_key(bool wake_on_resize = false) {
  if (!stdin_is_terminal) {
    int c = std::getc(stdin);
    return c == EOF ? -1 : c;
  }
  int b = read_byte(wake_on_resize);
  switch (b) {
    case -1: return -1;
    case RESIZED: return KEY_RESIZE;
    case 0: {
      int b2 = read_byte();
      return b2 < 0 ? -1 : 256 + b2;
    }
    case 127: return 8;
    case 27: return escape_key();
    default: return b;
  }
}

// A key from the terminal, the time spent waiting for it counted.
int timed_terminal_key(bool wake_on_resize) {
  console_flush();
  int64_t start = real_time();
  int key = read_key(wake_on_resize);
  host_add_waited_time(real_time() - start);
  return key;
}

// The oldest key typed ahead, or KEY_NONE when there is none.
int typed_key() {
  if (typed_ahead.empty()) return KEY_NONE;
  int key = typed_ahead.front();
  typed_ahead.pop_front();
  console_flush();
  return key;
}

}  // namespace

void terminal_set_raw() {
  if (!stdin_is_terminal) return;
  if (!have_saved_mode) {
    if (tcgetattr(0, &saved_mode) != 0) return;
    have_saved_mode = true;
    install_restoring_handlers();
    install_resize_handler();
  }
  termios raw = saved_mode;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  // The console writes CR LF itself; the driver must not add a second CR.
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(0, TCSANOW, &raw) == 0) raw_mode_on = 1;
}

void terminal_restore() {
  if (!raw_mode_on) return;
  tcsetattr(0, TCSANOW, &saved_mode);
  raw_mode_on = 0;
}

bool terminal_is_raw() { return raw_mode_on != 0; }

bool key_waiting() {
  if (!stdin_is_terminal) return false;
  if (pushed_back >= 0) return true;
  pollfd p{0, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

int terminal_key() { return timed_terminal_key(false); }

int raw_key() {
  int key = typed_key();
  return key != KEY_NONE ? key : timed_terminal_key(false);
}

int raw_key_or_resize() {
  int key = typed_key();
  return key != KEY_NONE ? key : timed_terminal_key(true);
}

int raw_key_within(int ms) {
  int key = typed_key();
  if (key != KEY_NONE) return key;
  if (!stdin_is_terminal) return timed_terminal_key(false);
  if (pushed_back < 0) {
    pollfd p{0, POLLIN, 0};
    int r;
    do r = poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return KEY_NONE;
  }
  return timed_terminal_key(false);
}

void unread_key(int key) { typed_ahead.push_front(key); }

void keep_typed_key(int key) {
  if (typed_ahead.size() < TYPED_AHEAD_LIMIT) typed_ahead.push_back(key);
}

void forget_typed_keys() { typed_ahead.clear(); }

int terminal_columns() {
  if (size_changed) {
    size_changed = 0;
    columns = 80;
    for (int fd : {2, 0, 1}) {
      winsize ws{};
      if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        columns = ws.ws_col;
        break;
      }
    }
  }
  return columns;
}

int host_system(const char* command) {
  console_flush();
  std::fflush(nullptr);
  bool was_raw = terminal_is_raw();
  terminal_restore();
  int status = std::system(command);
  if (was_raw) terminal_set_raw();
  if (status == -1) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return status;
}

}  // namespace vorle
