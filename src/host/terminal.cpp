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
#include <cstring>
#include <deque>
#include <string>

namespace vorle {

namespace {

termios saved_mode;
bool have_saved_mode = false;
volatile sig_atomic_t raw_mode_on = 0;
// Bracketed paste mode asked of the terminal (while a line is edited).
volatile sig_atomic_t paste_mode_on = 0;
constexpr char PASTE_MODE_OFF[] = "\x1b[?2004l";
constexpr char PASTE_MODE_ON[] = "\x1b[?2004h";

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

// A SIGINT for a line client, not yet acted on.
// The signal may arrive on another thread than the one that waits for a
// line: a byte in the pipe wakes the wait.
volatile sig_atomic_t interrupt_pending = 0;
int interrupt_pipe[2] = {-1, -1};

void on_interrupt(int) {
  int saved = errno;
  interrupt_pending = 1;
  if (interrupt_pipe[1] >= 0) {
    char b = 0;
    ssize_t n = write(interrupt_pipe[1], &b, 1);
    (void)n;
  }
  errno = saved;
}

// Signals that end the process: the terminal gets its mode back first.
constexpr int fatal_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE};

// Room for the handler when the fault is a native stack overflow.
alignas(16) char signal_stack[64 * 1024];

void restore_on_signal(int sig) {
  if (paste_mode_on) {
    ssize_t n = write(2, PASTE_MODE_OFF, sizeof PASTE_MODE_OFF - 1);
    (void)n;
  }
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

// After ESC: an arrow, Home, End or Delete sequence, the mark of a paste, a
// key with Meta (the key followed the ESC at once), or a lone ESC.
int escape_key() {
  int c = read_byte_within(ESCAPE_WAIT_MS);
  if (c < 0) return 27;
  if (c == 'O') {
    int f = read_byte_within(ESCAPE_WAIT_MS);
    if (f < 0) return KEY_META + 'O';
    return ss3_key(f);
  }
  if (c == 27) return 27;  // Esc twice is Esc
  if (c == 127 || c == 8) return KEY_META + 8;
  if (c != '[') return KEY_META + c;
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
        case 200: return KEY_PASTE_START;
        case 201: return KEY_PASTE_END;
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

bool terminal_client_is_line_oriented() {
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return true;
  const char* emacs = std::getenv("INSIDE_EMACS");
  if (emacs == nullptr) return false;
  // "29.1,comint", "29.1,term:0.96", "vterm", "29.1,eat": the mode after the
  // last comma, without its own version.
  std::string mode = emacs;
  size_t comma = mode.rfind(',');
  if (comma != std::string::npos) mode.erase(0, comma + 1);
  mode = mode.substr(0, mode.find(':'));
  return mode != "term" && mode != "vterm" && mode != "eat";
}

void terminal_take_interrupts() {
  if (pipe2(interrupt_pipe, O_NONBLOCK | O_CLOEXEC) != 0) interrupt_pipe[0] = interrupt_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
}

bool take_interrupt() {
  if (!interrupt_pending) [[likely]] return false;
  interrupt_pending = 0;
  return true;
}

int line_client_byte() {
  static unsigned char buf[4096];
  static ssize_t have = 0, at = 0;
  if (at < have) return buf[at++];
  for (;;) {
    pollfd p[2] = {{0, POLLIN, 0}, {interrupt_pipe[0], POLLIN, 0}};
    int r = poll(p, interrupt_pipe[0] >= 0 ? 2 : 1, -1);
    if (r > 0 && interrupt_pipe[0] >= 0 && (p[1].revents & POLLIN)) {
      // Also the bytes of signals the keyboard poll has acted on already.
      char drain[64];
      while (read(interrupt_pipe[0], drain, sizeof drain) > 0) {
      }
    }
    if (interrupt_pending) {
      // The interrupt abandons the input: what the client sent and the
      // program has not read yet goes too.
      have = at = 0;
      tcflush(0, TCIFLUSH);
      return KEY_NONE;
    }
    if (r < 0 || !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = read(0, buf, sizeof buf);
    if (n > 0) {
      have = n;
      at = 1;
      return buf[0];
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) continue;
    return -1;
  }
}

void terminal_set_raw() {
  if (!stdin_is_terminal || line_client) return;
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

void terminal_paste_mode(bool on) {
  if (!stdin_is_terminal || (paste_mode_on != 0) == on) return;
  console_echo(on ? PASTE_MODE_ON : PASTE_MODE_OFF, sizeof PASTE_MODE_ON - 1);
  paste_mode_on = on;
}

bool terminal_can_suspend() {
  if (!stdin_is_terminal || line_client) return false;
  struct sigaction current {};
  if (sigaction(SIGTSTP, nullptr, &current) != 0) return false;
  // A session leader (a program a terminal runs without a shell) has no
  // shell to continue it, and the system would discard the stop.
  return current.sa_handler != SIG_IGN && getpgrp() != getsid(0);
}

void terminal_suspend() {
  if (!terminal_can_suspend()) return;
  bool raw = raw_mode_on != 0;
  bool paste = paste_mode_on != 0;
  console_flush();
  terminal_restore();
  // The default action stops the whole process; raise returns once it is
  // continued (at once when the system discards the stop: a process group
  // that no shell controls cannot be stopped).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGTSTP, &dfl, nullptr);
  raise(SIGTSTP);
  if (raw) terminal_set_raw();
  if (paste) terminal_paste_mode(true);
  // The width may have changed meanwhile.
  size_changed = 1;
}

void terminal_restore() {
  if (paste_mode_on) {
    terminal_paste_mode(false);
    console_flush();
  }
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
