// The console: a buffered writer with column tracking on standard error, a
// line editor with history on standard input, the keyboard poll for the
// interrupt keys, and the status line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorle {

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
// Not a key: the terminal changed its size while the line editor waited.
constexpr int KEY_RESIZE = 1024;
// Not a key: nothing arrived in the time allowed (raw_key_within).
constexpr int KEY_NONE = -2;
// The start and the end of a paste, as a terminal in bracketed paste mode
// marks them.
constexpr int KEY_PASTE_START = 1025;
constexpr int KEY_PASTE_END = 1026;
// A key typed with Meta (Alt): Esc followed at once by the key, reported as
// KEY_META + the key's byte (Backspace as KEY_META + 8).
constexpr int KEY_META = 2048;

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

// What the line editor draws with: bytes that go to the screen as they are,
// with no effect on the column, no transcript and no break check; the
// column the cursor is left at; a new line on the screen.
void console_echo(const char* bytes, size_t n);
void console_set_column(int column);
void console_echo_newline();
// The text written on the current screen row since its line began (the
// prompt, when the line editor starts), at most its last few thousand bytes.
const std::string& console_row_text();
// Copies text to the transcript, when one is open.
void console_transcribe(const std::string& text);

// The next character of the console line, editing a new line when the last
// one is used up; -1 at end of input.
int console_getc();
// Discards the rest of the console line.  Keys typed ahead and not yet
// edited into a line are kept.
void console_flush_input();
// Empties the line buffer, forgets the history and the keys typed ahead
// (start-up and tests).
void console_reset();

// The keys that act beyond the console, and the figures of its status line:
// the top level installs these hooks, since the console knows nothing of the
// evaluator's contexts or of the store.  No code of the console jumps by
// itself: a hook that jumps opens a native section first, so the jump leaves
// the console's frames as an exception that runs their destructors.
enum class ConsoleAction { top_level, previous_level, continue_break, enter_break };
struct ConsoleHooks {
  // Ctrl-C (top_level), Ctrl-G (previous_level) and Ctrl-P (continue_break)
  // jump and never return; Ctrl-B (enter_break) returns when the break loop
  // is continued.  While null the keys do nothing.
  void (*act)(ConsoleAction action);
  // Writes the status line's text, without its last newline.
  void (*status_text)(char* text, size_t size);
};
extern ConsoleHooks console_hooks;

// Reacts to a pending interrupt key (only when input is a terminal).  Any
// other key it reads is kept, in order, for the line editor.
void break_check();
// One key: the oldest key typed ahead, else one from standard input: a
// byte, or 256 + code for an extended key; -1 at end of input.  Flushes the
// console output first and counts the waiting time.
int raw_key();
// As raw_key, but KEY_NONE when no key came within ms milliseconds.
int raw_key_within(int ms);
// As raw_key, but KEY_RESIZE when the terminal changes its size meanwhile.
int raw_key_or_resize();
// One key from the terminal itself, passing over the keys typed ahead (the
// break check and its pause).
int terminal_key();
// Puts a key back in front of the keys typed ahead.
void unread_key(int key);
// Keeps a key for the line editor, behind the others typed ahead.
void keep_typed_key(int key);
// True when a key is waiting on the terminal itself (never blocks); the
// keys typed ahead do not count.
bool key_waiting();
// Forgets the keys typed ahead.
void forget_typed_keys();
// True once, after a SIGINT taken for a line client (the flag is cleared).
bool take_interrupt();
// One byte of a line client's input: -1 at end of input, KEY_NONE when a
// SIGINT came while it waited (see take_interrupt).
int line_client_byte();
// Asks the terminal for bracketed paste mode, or stops asking (the line
// editor has it on while it edits a line).  Restoring the terminal's mode
// (at exit, around shell commands, on a fatal signal) turns it off too.
void terminal_paste_mode(bool on);
// Ctrl-Z: the terminal gets back the mode the program found, the process
// stops (SIGTSTP), and once it is continued (SIGCONT) the terminal is put
// back into the program's mode.  terminal_can_suspend is false when input
// is no terminal, SIGTSTP is ignored or the program leads its session (no
// shell could continue it); terminal_suspend then does nothing.
bool terminal_can_suspend();
void terminal_suspend();
// The width of the terminal in columns, asked again after each change of
// size; 80 when it cannot be told.
int terminal_columns();

// Symbol completion for Tab.  The hook receives the line and the cursor (a
// byte offset) and may change both.  It returns true when it printed a
// listing below the line, so that the line is shown again on a new line;
// false to redraw it in place.  While the hook is null, Tab rings the bell.
using ConsoleCompleteHook = bool (*)(std::string& line, size_t& cursor);
extern ConsoleCompleteHook console_complete_hook;

// The status line (Ctrl-T): takes the text from the hook and hands it to
// status_line_writer, then flushes the console.
void print_status_line();
using StatusLineWriter = void (*)(const char* text);
// Writes on the console until the stream layer sets a writer for
// *ERROR-OUTPUT*.
extern StatusLineWriter status_line_writer;

}  // namespace vorle
