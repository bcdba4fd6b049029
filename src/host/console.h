// The console: a buffered writer with column tracking on standard error, a
// line editor with history on standard input, the keyboard poll for the
// interrupt keys, and the status line.
#pragma once

#include <cstdint>

namespace vorle {

// The line buffer holds at most this many characters plus the newline.
constexpr int CONSOLE_LINE_CHARS = 76;
constexpr int CONSOLE_LINE_BYTES = 80;
constexpr int CONSOLE_HISTORY = 20;
constexpr int CONSOLE_OUTPUT_BYTES = 256;

// Key codes of the extended keys as raw_key reports them.
constexpr int KEY_HOME = 256 + 71;
constexpr int KEY_UP = 256 + 72;
constexpr int KEY_LEFT = 256 + 75;
constexpr int KEY_RIGHT = 256 + 77;
constexpr int KEY_END = 256 + 79;
constexpr int KEY_DOWN = 256 + 80;
constexpr int KEY_DELETE = 256 + 83;
// An escape sequence this host does not know.
constexpr int KEY_UNKNOWN = 256;

// Writes one character: break check first (when input is a terminal), copy
// to the transcript, tab to the next multiple of 8, newline resets the
// column.  May run Lisp code through the break check.
void console_putc(int c);
// Writes a NUL-terminated text with console_putc.
void console_puts(const char* text);
// Writes a text to the output buffer without break check or transcript
// (the banner, echo).
void console_write_raw(const char* text);
// The output column (0 after a newline).
int console_column();
// Writes the buffered output to standard error.
void console_flush();
// Rings the bell (echo only, no transcript).
void console_bell();

// The next character of the console line, editing a new line when the last
// one is used up; -1 at end of input.
int console_getc();
// Discards the rest of the console line.
void console_flush_input();
// Empties the line buffer and forgets the history (start-up and tests).
void console_reset();

// Reacts to a pending interrupt key (only when input is a terminal).
void break_check();
// One key from standard input: a byte, or 256 + code for an extended key;
// -1 at end of input.  Flushes the console output first and counts the
// waiting time.
int raw_key();
// True when a key is waiting on a terminal (never blocks).
bool key_waiting();

// Symbol completion for Tab.  The hook receives the line (room for
// CONSOLE_LINE_CHARS characters), its length and the cursor, and may change
// all three.  It returns true when it printed a listing below the line, so
// that the line is shown again on a new line; false to redraw it in place.
// While the hook is null, Tab rings the bell.
using ConsoleCompleteHook = bool (*)(char* line, int& length, int& cursor);
extern ConsoleCompleteHook console_complete_hook;

// The status line (Ctrl-T): formats the figures and hands the text to
// status_line_writer, then flushes the console.
void print_status_line();
using StatusLineWriter = void (*)(const char* text);
// Writes on the console until the stream layer sets a writer for
// *ERROR-OUTPUT*.
extern StatusLineWriter status_line_writer;

}  // namespace vorle
