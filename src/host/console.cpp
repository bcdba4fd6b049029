// The console: output buffer and column, the break check and the status
// line.  The line editor that reads a terminal is in line_editor.cpp.
#include "host/console.h"

#include "host/history.h"
#include "host/host.h"
#include "host/line_editor.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vorle {

ConsoleCompleteHook console_complete_hook = nullptr;
ConsoleHooks console_hooks = {nullptr, nullptr};

namespace {

void write_on_console(const char* text) { console_puts(text); }

}  // namespace

StatusLineWriter status_line_writer = write_on_console;

namespace {

// Output.
char out_buf[CONSOLE_OUTPUT_BYTES];
int out_len = 0;
int column = 0;
int stderr_is_terminal = -1;  // -1: not asked yet

// The bytes written on the current screen row, for the line editor's
// prompt.  A longer row keeps its last part.
constexpr size_t ROW_TEXT_LIMIT = 4096;
std::string row_text;

// Input that is not a terminal is handed out a line at a time, as read.
std::string piped_line;
size_t piped_pos = 0;

void out_byte(char c) {
  out_buf[out_len++] = c;
  if (c == '\n' || out_len == CONSOLE_OUTPUT_BYTES) console_flush();
}

// A copy of console traffic for the transcript.  When the transcript cannot
// take it (a full disk), the transcript is closed and the loss is reported
// on the console, which no longer copies anything into it.
void transcript_putc(int c) {
  if (transcript_handle < 0 || host_text_putc(c, transcript_handle)) return;
  std::string name = host_file_name(transcript_handle) ? host_file_name(transcript_handle) : "";
  host_close(transcript_handle);
  transcript_handle = -1;
  console_write_raw("\nerror: write failed - \"");
  console_write_raw(name.c_str());
  console_write_raw("\"\n");
}

// A raw-mode terminal needs the carriage return that its driver would have
// added in cooked mode.
bool newline_needs_cr() {
  if (stderr_is_terminal < 0) stderr_is_terminal = isatty(2) == 1;
  return stderr_is_terminal && terminal_is_raw();
}

void out_newline() {
  if (newline_needs_cr()) out_byte('\r');
  out_byte('\n');
  column = 0;
  row_text.clear();
}

void row_append(char c) {
  if (row_text.size() >= ROW_TEXT_LIMIT) row_text.erase(0, ROW_TEXT_LIMIT / 2);
  row_text += c;
}

// One character of output with the column rules; no break check, no
// transcript.
void out_char(int c) {
  if (c == '\n') {
    out_newline();
  } else if (c == '\t') {
    do {
      out_byte(' ');
      row_append(' ');
      ++column;
    } while (column % 8 != 0);
  } else {
    out_byte(static_cast<char>(c));
    if (c == '\r')
      row_text.clear();
    else
      row_append(static_cast<char>(c));
    ++column;
  }
}

// Input that is not a terminal: the next line as it was read, without
// editing or echo.
constexpr size_t PIPED_PIECE = 65536;

int piped_getc() {
  if (piped_pos < piped_line.size()) return static_cast<unsigned char>(piped_line[piped_pos++]);
  piped_line.clear();
  piped_pos = 0;
  // A line is buffered a piece at a time, so that one that never ends does
  // not fill the memory here before its reader can refuse it.
  for (int c; (c = std::getc(stdin)) != EOF;) {
    piped_line += static_cast<char>(c);
    if (c == '\n' || piped_line.size() >= PIPED_PIECE) break;
  }
  if (piped_line.empty()) return -1;
  if (transcript_handle >= 0)
    for (char c : piped_line)
      if (c != '\r') transcript_putc(static_cast<unsigned char>(c));
  return static_cast<unsigned char>(piped_line[piped_pos++]);
}

// Input from a line-oriented client: the next line as the client sent it,
// no editing and no echo.  A SIGINT while the line is awaited discards what
// came of it and returns to the top level, as Ctrl-C does.
int line_client_getc() {
  if (piped_pos < piped_line.size()) return static_cast<unsigned char>(piped_line[piped_pos++]);
  piped_line.clear();
  piped_pos = 0;
  for (;;) {
    console_flush();
    int c = line_client_byte();
    if (c == KEY_NONE) {
      take_interrupt();
      piped_line.clear();
      console_putc('\n');
      if (console_hooks.act) console_hooks.act(ConsoleAction::top_level);
      continue;
    }
    if (c < 0) break;
    piped_line += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (piped_line.empty()) return -1;
  console_transcribe(piped_line);
  // The client has shown the line and its end: output goes on at the start
  // of a row.
  if (piped_line.back() == '\n') {
    column = 0;
    row_text.clear();
  }
  return static_cast<unsigned char>(piped_line[piped_pos++]);
}

}  // namespace

void console_flush() {
  const char* p = out_buf;
  size_t n = static_cast<size_t>(out_len);
  out_len = 0;
  while (n > 0) {
    ssize_t w = write(2, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void console_putc(int c) {
  if (stdin_is_terminal) break_check();
  c &= 0xFF;
  transcript_putc(c);
  out_char(c);
}

void console_puts(const char* text) {
  for (const char* p = text; *p; ++p) console_putc(static_cast<unsigned char>(*p));
}

void console_write_raw(const char* text) {
  for (const char* p = text; *p; ++p) out_char(static_cast<unsigned char>(*p));
}

int console_column() { return column; }

void console_bell() { out_byte('\a'); }

void console_echo(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) out_byte(bytes[i]);
}

void console_set_column(int c) { column = c; }

void console_echo_newline() { out_newline(); }

const std::string& console_row_text() { return row_text; }

void console_transcribe(const std::string& text) {
  for (char c : text) transcript_putc(static_cast<unsigned char>(c));
}

int console_getc() {
  ++stdin_characters_read;
  if (!stdin_is_terminal) return piped_getc();
  if (line_client) return line_client_getc();
  return line_editor_getc();
}

void console_flush_input() {
  line_editor_discard();
  piped_line.clear();
  piped_pos = 0;
}

void console_reset() {
  console_flush_input();
  line_editor_reset();
  history_reset();
  forget_typed_keys();
  stderr_is_terminal = -1;
  row_text.clear();
}

void break_check() {
  if (take_interrupt()) {
    // SIGINT from a line client: Ctrl-C.
    console_flush_input();
    console_putc('\n');
    if (console_hooks.act) console_hooks.act(ConsoleAction::top_level);
  }
  if (!stdin_is_terminal || line_client || !key_waiting()) return;
  int key = terminal_key();
  switch (key) {
    case 3:
    case 2:
      console_flush_input();
      console_putc('\n');
      if (console_hooks.act) console_hooks.act(key == 3 ? ConsoleAction::top_level : ConsoleAction::enter_break);
      break;
    case 19:
      terminal_key();
      break;
    case 26:
      terminal_suspend();
      break;
    case 20:
      print_status_line();
      break;
    case -1:
      break;  // end of input: the line editor meets it again
    default:
      keep_typed_key(key);  // typed ahead: the line editor takes it later
      break;
  }
}

void print_status_line() {
  if (!console_hooks.status_text) return;
  char text[200];
  console_hooks.status_text(text, sizeof text);
  status_line_writer(text);
  console_flush();
}

}  // namespace vorle
