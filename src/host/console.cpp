// The console: output buffer and column, the line editor with history, the
// break check and the status line.
#include "host/console.h"

#include "eval/stacks.h"
#include "host/host.h"
#include "store/store.h"
#include "toplevel/context.h"
#include "toplevel/errors.h"
#include "toplevel/messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vorle {

ConsoleCompleteHook console_complete_hook = nullptr;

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

// The line being edited or handed out.
char line[CONSOLE_LINE_BYTES];
int line_len = 0;
int line_pos = 0;     // next character to hand out
int cursor = 0;       // editing position inside the line

// Input that is not a terminal is handed out a line at a time, as read.
std::string piped_line;
size_t piped_pos = 0;

char* history[CONSOLE_HISTORY];
int history_index = -1;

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
}

// One character of output with the column rules; no break check, no
// transcript.
void out_char(int c) {
  if (c == '\n') {
    out_newline();
  } else if (c == '\t') {
    do {
      out_byte(' ');
      ++column;
    } while (column % 8 != 0);
  } else {
    out_byte(static_cast<char>(c));
    ++column;
  }
}

// Echo of the editor: a character that moves the cursor right, or a
// backspace that moves it left.
void echo(char c) {
  out_byte(c);
  if (c == '\b') {
    if (column > 0) --column;
  } else {
    ++column;
  }
}

void echo_backs(int n) {
  for (int i = 0; i < n; ++i) echo('\b');
}

void discard_line() {
  line_len = 0;
  line_pos = 0;
  cursor = 0;
  piped_line.clear();
  piped_pos = 0;
}

// Prints the line from position `from` to its end, then `erase` blanks, and
// moves back to the cursor.
void redraw_tail(int from, int erase) {
  for (int i = from; i < line_len; ++i) echo(line[i]);
  for (int i = 0; i < erase; ++i) echo(' ');
  echo_backs(line_len - cursor + erase);
}

// Shows text in place of the line, with the cursor at its end.
void replace_line(const char* text) {
  echo_backs(cursor);
  int old_len = line_len;
  int n = static_cast<int>(std::strlen(text));
  if (n > CONSOLE_LINE_CHARS) n = CONSOLE_LINE_CHARS;
  std::memcpy(line, text, static_cast<size_t>(n));
  line_len = n;
  cursor = 0;
  for (int i = 0; i < n; ++i) echo(line[i]);
  cursor = n;
  if (old_len > n) {
    for (int i = n; i < old_len; ++i) echo(' ');
    echo_backs(old_len - n);
  }
}

void insert_char(int c) {
  if (line_len >= CONSOLE_LINE_CHARS) {
    console_bell();
    return;
  }
  std::memmove(line + cursor + 1, line + cursor, static_cast<size_t>(line_len - cursor));
  line[cursor] = static_cast<char>(c);
  ++line_len;
  int from = cursor++;
  redraw_tail(from, 0);
}

void delete_before_cursor() {
  if (cursor == 0) {
    console_bell();
    return;
  }
  std::memmove(line + cursor - 1, line + cursor, static_cast<size_t>(line_len - cursor));
  --line_len;
  --cursor;
  echo('\b');
  redraw_tail(cursor, 1);
}

void delete_under_cursor() {
  if (cursor == line_len) {
    console_bell();
    return;
  }
  std::memmove(line + cursor, line + cursor + 1, static_cast<size_t>(line_len - cursor - 1));
  --line_len;
  redraw_tail(cursor, 1);
}

void history_older() {
  int next = history_index + 1;
  if (next >= CONSOLE_HISTORY || history[next] == nullptr) {
    console_bell();
    return;
  }
  history_index = next;
  replace_line(history[next]);
}

void history_newer() {
  if (line_len == 0 && history_index >= 0) {
    replace_line(history[history_index]);
  } else if (history_index <= 0) {
    console_bell();
  } else {
    --history_index;
    replace_line(history[history_index]);
  }
}

void complete() {
  if (!console_complete_hook) {
    console_bell();
    return;
  }
  int old_len = line_len;
  int old_cursor = cursor;
  bool listed = console_complete_hook(line, line_len, cursor);
  if (line_len < 0) line_len = 0;
  if (line_len > CONSOLE_LINE_CHARS) line_len = CONSOLE_LINE_CHARS;
  if (cursor < 0) cursor = 0;
  if (cursor > line_len) cursor = line_len;
  if (listed) {
    if (column != 0) out_newline();
    for (int i = 0; i < line_len; ++i) echo(line[i]);
    echo_backs(line_len - cursor);
  } else {
    echo_backs(old_cursor);
    for (int i = 0; i < line_len; ++i) echo(line[i]);
    int erase = old_len > line_len ? old_len - line_len : 0;
    for (int i = 0; i < erase; ++i) echo(' ');
    echo_backs(erase + line_len - cursor);
  }
}

bool line_equals(const char* entry) {
  return entry && std::strlen(entry) == static_cast<size_t>(line_len) &&
         std::memcmp(entry, line, static_cast<size_t>(line_len)) == 0;
}

void remember_line() {
  int reference = history_index >= 0 ? history_index : 0;
  if (line_equals(history[reference])) {
    // Up and Enter again re-runs the same entry.
    if (history_index >= 0) --history_index;
    return;
  }
  if (line_len == 0) return;
  char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(line_len) + 1));
  if (!copy) return;  // the line is still accepted, only not remembered
  std::memcpy(copy, line, static_cast<size_t>(line_len));
  copy[line_len] = '\0';
  std::free(history[CONSOLE_HISTORY - 1]);
  std::memmove(history + 1, history, sizeof(char*) * (CONSOLE_HISTORY - 1));
  history[0] = copy;
  history_index = -1;
}

int accept_line() {
  remember_line();
  line[line_len++] = '\n';
  out_newline();
  for (int i = 0; i < line_len; ++i) transcript_putc(static_cast<unsigned char>(line[i]));
  line_pos = 0;
  return static_cast<unsigned char>(line[line_pos++]);
}

// Collects a new line from the keyboard; its first character, or -1 at end
// of input.
int edit_line() {
  discard_line();
  for (;;) {
    int key = raw_key();
    switch (key) {
      case -1:
        discard_line();
        return -1;
      case 13:
      case 10:
        return accept_line();
      case 26:
        discard_line();
        out_newline();
        return -1;
      case 9:
        complete();
        break;
      case 8:
        delete_before_cursor();
        break;
      case KEY_DELETE:
        delete_under_cursor();
        break;
      case KEY_LEFT:
        if (cursor == 0) {
          console_bell();
        } else {
          --cursor;
          echo('\b');
        }
        break;
      case KEY_RIGHT:
        if (cursor == line_len) {
          console_bell();
        } else {
          echo(line[cursor]);
          ++cursor;
        }
        break;
      case KEY_HOME:
        echo_backs(cursor);
        cursor = 0;
        break;
      case KEY_END:
        while (cursor < line_len) echo(line[cursor++]);
        break;
      case KEY_UP:
        history_older();
        break;
      case KEY_DOWN:
        history_newer();
        break;
      case 27:
        replace_line("");
        break;
      case 3:
        discard_line();
        out_newline();
        jump_to_top_level();
      case 7:
        discard_line();
        out_newline();
        jump_to_clean_up();
      case 16:
        discard_line();
        out_newline();
        jump_to_continue();
      case 20:
        print_status_line();
        discard_line();
        out_newline();
        break;
      default:
        if (key >= 32 && key <= 255)
          insert_char(key);
        else
          console_bell();
        break;
    }
  }
}

// Input that is not a terminal: the next line as it was read, without
// editing or echo.
int piped_getc() {
  if (piped_pos < piped_line.size()) return static_cast<unsigned char>(piped_line[piped_pos++]);
  piped_line.clear();
  piped_pos = 0;
  for (int c; (c = std::getc(stdin)) != EOF;) {
    piped_line += static_cast<char>(c);
    if (c == '\n') break;
  }
  if (piped_line.empty()) return -1;
  if (transcript_handle >= 0)
    for (char c : piped_line)
      if (c != '\r') transcript_putc(static_cast<unsigned char>(c));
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

int console_getc() {
  ++stdin_characters_read;
  if (line_pos < line_len) return static_cast<unsigned char>(line[line_pos++]);
  if (!stdin_is_terminal) return piped_getc();
  return edit_line();
}

void console_flush_input() { discard_line(); }

void console_reset() {
  discard_line();
  for (char*& entry : history) {
    std::free(entry);
    entry = nullptr;
  }
  history_index = -1;
  stderr_is_terminal = -1;
}

void break_check() {
  if (!stdin_is_terminal || !key_waiting()) return;
  switch (raw_key()) {
    case 3:
      discard_line();
      console_putc('\n');
      jump_to_top_level();
    case 2:
      discard_line();
      console_putc('\n');
      signal_break(msg::break_message, unbound);
      break;
    case 19:
      raw_key();
      break;
    case 20:
      print_status_line();
      break;
    default:
      break;  // a key typed during evaluation is dropped
  }
}

void print_status_line() {
  char* here = static_cast<char*>(__builtin_frame_address(0));
  long stack_left = NATIVE_STACK_BUDGET;
  if (native_stack_base) stack_left -= static_cast<long>(native_stack_base - here);
  char text[200];
  std::snprintf(text, sizeof text, "\n[ Free: %ld, Total: %ld, GC calls: %ld,\n  Edepth: %d, Adepth %d, Sdepth: %d ]",
                static_cast<long>(store.free_nodes), static_cast<long>(store.total_bytes),
                static_cast<long>(store.collections), static_cast<int>(eval_end - eval_top),
                static_cast<int>(arg_end - arg_sp), static_cast<int>(stack_left));
  status_line_writer(text);
  console_flush();
}

}  // namespace vorle
