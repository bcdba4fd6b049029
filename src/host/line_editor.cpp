// The console line editor.
//
// The line is kept as the bytes typed, which is what the reader gets; the
// editor moves and deletes by character, a character being a UTF-8 sequence
// (or a lone byte that starts none), and gives each character one column.
//
// The screen row holds the prompt (whatever the row held when the line
// began) and a window of the line: when the line is wider than the room
// after the prompt, the window scrolls sideways to keep the cursor in view.
// The last column of the terminal is never written, so the terminal never
// wraps on its own.  Most edits are shown by moving back with backspaces and
// writing the changed rest of the window; a scroll, a new size of the
// terminal, Ctrl-L, a listing of completions and the end of a search draw
// the whole row again, prompt included, and erase the rest of the row with
// the ANSI sequence for it.
#include "host/line_editor.h"

#include "host/console.h"
#include "host/history.h"

#include <string>

namespace vorle {

namespace {

// How long the rest of a UTF-8 sequence may take to arrive after its first
// byte.
constexpr int UTF8_WAIT_MS = 100;
constexpr size_t NOTHING_CHANGED = std::string::npos;
// Returned by a key's action to go on editing.
constexpr int KEEP_EDITING = -3;

// The accepted line with its newline, handed out a character at a time.
std::string line;
size_t line_pos = 0;

// The line being edited and the cursor in it (a byte offset at the start of
// a character).
std::string buffer;
size_t cursor = 0;
// The text the last Ctrl-K, Ctrl-U or Ctrl-W deleted, for Ctrl-Y.
std::string killed;
// The selected history entry, -1 when none is.
int selected = -1;
// What a paste held after its first line end: the lines that follow, taken
// as the next lines.
std::string pasted;

// The screen.  Columns count from the start of the row.
std::string prompt_row;  // the row's text when the line began
std::string prompt;      // the part of it on the terminal's current row
int prompt_cols = 0;
int width = 80;
size_t view = 0;  // the first character of the line in the window
int used = 0;     // columns of the row in use
int screen = 0;   // the column of the terminal's cursor

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t sequence_length(unsigned char c) {
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF8) return 4;
  return 1;
}

// The start of the character after the one at i.
size_t next_char(const std::string& s, size_t i) {
  size_t n = sequence_length(static_cast<unsigned char>(s[i]));
  size_t j = i + 1;
  while (j < i + n && j < s.size() && continuation(static_cast<unsigned char>(s[j]))) ++j;
  return j;
}

// The start of the character before i (i > 0).
size_t prev_char(const std::string& s, size_t i) {
  size_t j = i - 1;
  for (int k = 0; k < 3 && j > 0 && continuation(static_cast<unsigned char>(s[j])); ++k) --j;
  if (!continuation(static_cast<unsigned char>(s[j])) && next_char(s, j) == i) return j;
  return i - 1;
}

// Characters from a to b, counting no further than limit + 1.
int chars_between(const std::string& s, size_t a, size_t b, int limit) {
  int n = 0;
  while (a < b && n <= limit) {
    a = next_char(s, a);
    ++n;
  }
  return n;
}

// The start of the character n characters before i (or 0).
size_t back_chars(const std::string& s, size_t i, int n) {
  while (n-- > 0 && i > 0) i = prev_char(s, i);
  return i;
}

// Room for the line after the prompt.
int room() {
  int r = width - 1 - prompt_cols;
  return r < 1 ? 1 : r;
}

// Finds the prompt on the row and the terminal's width.
void measure() {
  width = terminal_columns();
  if (width < 2) width = 2;
  int cols = 0;
  for (unsigned char c : prompt_row)
    if (!continuation(c)) ++cols;
  // A row wider than the terminal was wrapped by it: only its last part is
  // on the cursor's row.
  int on_row = cols % width;
  size_t start = back_chars(prompt_row, prompt_row.size(), on_row);
  prompt = prompt_row.substr(start);
  prompt_cols = on_row;
  // A narrower terminal has cut (or wrapped) the row already.
  if (used > width - 1) used = width - 1;
  if (screen > width - 1) screen = width - 1;
}

// Moves the window so that it shows the cursor; true when it moved.
bool fit_view() {
  int r = room();
  if (view > buffer.size()) view = 0;
  if (cursor < view) {
    view = back_chars(buffer, cursor, r / 3);
    return true;
  }
  if (chars_between(buffer, view, cursor, r) > r) {
    view = back_chars(buffer, cursor, r - r / 3);
    return true;
  }
  return false;
}

void emit(const std::string& out) {
  console_echo(out.data(), out.size());
  console_set_column(screen);
}

// Appends the character at s[from, next) as the screen shows it: a Tab
// (pasted) takes one column as a space, as every character does.
void append_shown(std::string& out, const std::string& s, size_t from, size_t next) {
  if (s[from] == '\t')
    out += ' ';
  else
    out.append(s, from, next - from);
}

// Appends the characters of the window from byte `from` (shown at column
// col) up to the end of the window; returns the column after them.
int put_window(std::string& out, size_t from, int col) {
  const int end = prompt_cols + room();
  while (from < buffer.size() && col < end) {
    size_t next = next_char(buffer, from);
    append_shown(out, buffer, from, next);
    from = next;
    ++col;
  }
  return col;
}

int cursor_column() { return prompt_cols + chars_between(buffer, view, cursor, room()); }

// Draws the whole row: prompt, window, and the rest of the row erased
// (after a change of size the editor cannot know what it holds).
void redraw() {
  fit_view();
  std::string out;
  if (screen != 0) out += '\r';
  out += prompt;
  int col = put_window(out, view, prompt_cols);
  int new_used = col;
  out += "\x1b[K";
  int target = cursor_column();
  out.append(static_cast<size_t>(col - target), '\b');
  used = new_used;
  screen = target;
  emit(out);
}

// Moves the terminal's cursor to a column of the window, over characters
// that have not changed.
void move_to(std::string& out, int target) {
  if (target <= screen) {
    out.append(static_cast<size_t>(screen - target), '\b');
  } else {
    size_t p = view;
    for (int c = prompt_cols; c < screen && p < buffer.size(); ++c) p = next_char(buffer, p);
    for (int c = screen; c < target && p < buffer.size(); ++c) {
      size_t next = next_char(buffer, p);
      append_shown(out, buffer, p, next);
      p = next;
    }
  }
  screen = target;
}

// Shows the line after a change that starts at byte `changed` (or after a
// move of the cursor alone).
void refresh(size_t changed) {
  if (fit_view() || (changed != NOTHING_CHANGED && changed < view)) {
    redraw();
    return;
  }
  std::string out;
  if (changed != NOTHING_CHANGED) {
    const int end = prompt_cols + room();
    size_t from = view;
    int col = prompt_cols;
    while (from < changed && from < buffer.size() && col < end) {
      from = next_char(buffer, from);
      ++col;
    }
    if (from > changed) from = changed;  // not inside a character, in practice
    move_to(out, col);
    col = put_window(out, from, col);
    int new_used = col;
    if (used > col) {
      out.append(static_cast<size_t>(used - col), ' ');
      col = used;
    }
    used = new_used;
    screen = col;
  }
  move_to(out, cursor_column());
  emit(out);
}

void bell() { console_bell(); }

// A new row after something printed below the line: the line again, with
// its prompt.
void redraw_on_new_row() {
  if (console_column() != 0) console_echo_newline();
  screen = 0;
  used = 0;
  redraw();
}

// The bytes of the character whose first byte is key: the rest of a UTF-8
// sequence follows at once.  A key that does not continue it is put back.
std::string character_from(int key) {
  std::string seq(1, static_cast<char>(key));
  size_t n = sequence_length(static_cast<unsigned char>(key));
  while (seq.size() < n) {
    int k = raw_key_within(UTF8_WAIT_MS);
    if (k == KEY_NONE) break;
    if (k < 0x80 || k > 0xBF) {
      unread_key(k);
      break;
    }
    seq += static_cast<char>(k);
  }
  return seq;
}

bool printable(int key) { return key >= 32 && key <= 255 && key != 127; }

void insert_text(const std::string& text) {
  if (buffer.size() + text.size() > LINE_EDITOR_LIMIT) {
    bell();
    return;
  }
  size_t at = cursor;
  buffer.insert(at, text);
  cursor += text.size();
  refresh(at);
}

// Deletes bytes [from, to) and leaves the cursor at from.
void delete_range(size_t from, size_t to) {
  buffer.erase(from, to - from);
  cursor = from;
  refresh(from);
}

void kill_range(size_t from, size_t to) {
  if (from == to) {
    bell();
    return;
  }
  killed = buffer.substr(from, to - from);
  delete_range(from, to);
}

void delete_before_cursor() {
  if (cursor == 0) {
    bell();
    return;
  }
  delete_range(prev_char(buffer, cursor), cursor);
}

void delete_under_cursor() {
  if (cursor == buffer.size()) {
    bell();
    return;
  }
  size_t end = next_char(buffer, cursor);
  buffer.erase(cursor, end - cursor);
  refresh(cursor);
}

// Ctrl-W: the spaces before the cursor and the word before them.
void kill_word() {
  size_t p = cursor;
  while (p > 0 && buffer[p - 1] == ' ') --p;
  while (p > 0 && buffer[p - 1] != ' ') --p;
  kill_range(p, cursor);
}

// The words of Meta-B, Meta-F, Meta-D and Meta-Backspace: letters, digits
// and the characters beyond ASCII.
bool word_byte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// The start of the word before p, passing what is not a word first.
size_t word_before(size_t p) {
  while (p > 0 && !word_byte(static_cast<unsigned char>(buffer[p - 1]))) --p;
  while (p > 0 && word_byte(static_cast<unsigned char>(buffer[p - 1]))) --p;
  return p;
}

// The end of the word after p, passing what is not a word first.
size_t word_after(size_t p) {
  while (p < buffer.size() && !word_byte(static_cast<unsigned char>(buffer[p]))) ++p;
  while (p < buffer.size() && word_byte(static_cast<unsigned char>(buffer[p]))) ++p;
  return p;
}

void move_cursor_to(size_t p) {
  if (p == cursor) {
    bell();
    return;
  }
  cursor = p;
  refresh(NOTHING_CHANGED);
}

// A key with Meta.
void meta_key(int key) {
  switch (key) {
    case 'b':
    case 'B':
      move_cursor_to(word_before(cursor));
      break;
    case 'f':
    case 'F':
      move_cursor_to(word_after(cursor));
      break;
    case 'd':
    case 'D':
      kill_range(cursor, word_after(cursor));
      break;
    case 8:  // Meta-Backspace
      kill_range(word_before(cursor), cursor);
      break;
    default:
      // The rest of a character typed with Meta is no key of its own.
      if (key >= 0xC0) character_from(key);
      bell();
      break;
  }
}

// A paste, read up to its end mark: the text as it stands.  Keys that are
// no text (escape sequences inside it) are dropped.
std::string read_paste() {
  std::string text;
  for (;;) {
    int k = raw_key();
    if (k == KEY_PASTE_END || k == -1) break;
    if (k >= 0 && k < 256) text += static_cast<char>(k);
  }
  return text;
}

// Inserts pasted text up to its first line end (CR, LF or CR LF); true when
// a line end came, the text after it kept for the next lines.  Tabs stay,
// other control characters are dropped.
bool insert_pasted(const std::string& text) {
  size_t end = text.find_first_of("\r\n");
  std::string piece;
  for (size_t i = 0; i < text.size() && i < end; ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\t' || (c >= 32 && c != 127)) piece += static_cast<char>(c);
  }
  if (!piece.empty()) insert_text(piece);
  if (end == std::string::npos) {
    pasted.clear();
    return false;
  }
  size_t next = end + 1;
  if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
  pasted = text.substr(next);
  return true;
}

// Shows text in place of the line, with the cursor at its end.
void replace_line(const std::string& text) {
  buffer = text;
  cursor = buffer.size();
  refresh(0);
}

void history_older() {
  int next = selected + 1;
  if (next >= history_count()) {
    bell();
    return;
  }
  selected = next;
  replace_line(history_entry(next));
}

void history_newer() {
  if (buffer.empty() && selected >= 0) {
    replace_line(history_entry(selected));
  } else if (selected <= 0) {
    bell();
  } else {
    --selected;
    replace_line(history_entry(selected));
  }
}

void complete() {
  if (!console_complete_hook) {
    bell();
    return;
  }
  bool listed = console_complete_hook(buffer, cursor);
  if (buffer.size() > LINE_EDITOR_LIMIT) buffer.resize(LINE_EDITOR_LIMIT);
  if (cursor > buffer.size()) cursor = buffer.size();
  while (cursor > 0 && cursor < buffer.size() && continuation(static_cast<unsigned char>(buffer[cursor]))) --cursor;
  if (listed)
    redraw_on_new_row();
  else
    refresh(0);
}

// The newest entry from index `from` on that holds text; -1 when none does.
int search_older(const std::string& text, int from) {
  for (int i = from < 0 ? 0 : from; i < history_count(); ++i)
    if (history_entry(i).find(text) != std::string::npos) return i;
  return -1;
}

void show_search(const std::string& text, int match) {
  std::string shown = "(reverse-i-search)`" + text + "': ";
  if (match >= 0) shown += history_entry(match);
  // No further than the last column but one, as the line itself.
  std::string out = "\r";
  int col = 0;
  for (size_t p = 0; p < shown.size() && col < width - 1; ++col) {
    size_t next = next_char(shown, p);
    append_shown(out, shown, p, next);
    p = next;
  }
  int new_used = col;
  if (used > col) {
    out.append(static_cast<size_t>(used - col), ' ');
    out.append(static_cast<size_t>(used - col), '\b');
  }
  used = new_used;
  screen = col;
  emit(out);
}

// Ctrl-R: searches back through the history while the text to look for is
// typed.  Ctrl-R again finds the next older entry; Backspace takes back a
// character; Ctrl-G or Esc gives up and leaves the line as it was; any other
// key takes the entry found as the line (the cursor where the text was
// found) and then acts on it, so Enter runs it.  Returns that key, or
// KEEP_EDITING when the search was given up.
int reverse_search() {
  std::string text;
  int match = -1;
  for (;;) {
    show_search(text, match);
    int key = raw_key_or_resize();
    if (key == 18) {
      int m = search_older(text, match + 1);
      if (m < 0)
        bell();
      else
        match = m;
    } else if (key == 8) {
      if (text.empty()) {
        bell();
      } else {
        text.erase(prev_char(text, text.size()));
        match = text.empty() ? -1 : search_older(text, 0);
      }
    } else if (printable(key)) {
      std::string candidate = text + character_from(key);
      int m = search_older(candidate, match);
      if (m < 0) {
        bell();
      } else {
        text = candidate;
        match = m;
      }
    } else if (key == KEY_RESIZE) {
      measure();
    } else {
      if (key != 7 && key != 27 && match >= 0) {
        buffer = history_entry(match);
        cursor = text.empty() ? buffer.size() : buffer.find(text);
        selected = match;
      }
      view = 0;
      redraw();
      return key == 7 || key == 27 ? KEEP_EDITING : key;
    }
  }
}

void remember_line() {
  int reference = selected >= 0 ? selected : 0;
  if (reference < history_count() && history_entry(reference) == buffer) {
    // Up and Enter again re-runs the same entry.
    if (selected >= 0) --selected;
    return;
  }
  if (buffer.empty()) return;
  history_add(buffer);
  selected = -1;
}

int accept_line() {
  remember_line();
  line = buffer;
  line += '\n';
  buffer.clear();
  cursor = 0;
  view = 0;
  console_echo_newline();
  screen = used = 0;
  console_transcribe(line);
  line_pos = 0;
  return static_cast<unsigned char>(line[line_pos++]);
}

void discard_edit() {
  buffer.clear();
  cursor = 0;
  view = 0;
}

// Ctrl-Z: the process stops; when it is continued the line comes back on
// the row the cursor is on then.
void suspend() {
  if (!terminal_can_suspend()) {
    bell();
    return;
  }
  console_echo_newline();
  terminal_suspend();
  measure();
  screen = used = 0;
  redraw();
}

int end_of_input() {
  discard_edit();
  console_echo_newline();
  screen = used = 0;
  return -1;
}

// Acts on one key; the character to hand out or -1 when the line is done,
// else KEEP_EDITING.
int act(int key) {
  switch (key) {
    case -1:
      discard_edit();
      return -1;
    case 13:
    case 10:
      return accept_line();
    case 26:
      suspend();
      break;
    case 4:  // Ctrl-D
      if (buffer.empty()) return end_of_input();
      delete_under_cursor();
      break;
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
        bell();
      } else {
        cursor = prev_char(buffer, cursor);
        refresh(NOTHING_CHANGED);
      }
      break;
    case KEY_RIGHT:
    case 6:  // Ctrl-F
      if (cursor == buffer.size()) {
        bell();
      } else {
        cursor = next_char(buffer, cursor);
        refresh(NOTHING_CHANGED);
      }
      break;
    case KEY_HOME:
    case 1:  // Ctrl-A
      cursor = 0;
      refresh(NOTHING_CHANGED);
      break;
    case KEY_END:
    case 5:  // Ctrl-E
      cursor = buffer.size();
      refresh(NOTHING_CHANGED);
      break;
    case KEY_UP:
      history_older();
      break;
    case KEY_DOWN:
    case 14:  // Ctrl-N
      history_newer();
      break;
    case 11:  // Ctrl-K
      kill_range(cursor, buffer.size());
      break;
    case 21:  // Ctrl-U
      kill_range(0, cursor);
      break;
    case 23:  // Ctrl-W
      kill_word();
      break;
    case 25:  // Ctrl-Y
      if (killed.empty())
        bell();
      else
        insert_text(killed);
      break;
    case 12:  // Ctrl-L: clear the screen, the line at its top
      console_echo("\x1b[H\x1b[2J", 7);
      screen = used = 0;
      redraw();
      break;
    case 18: {  // Ctrl-R
      int next = reverse_search();
      if (next != KEEP_EDITING) return act(next);
      break;
    }
    case KEY_RESIZE:
      measure();
      redraw();
      break;
    case 27:
      replace_line("");
      break;
    case KEY_PASTE_START:
      if (insert_pasted(read_paste())) return accept_line();
      break;
    case KEY_PASTE_END:
      break;
    case 3:
    case 7:
    case 16:
      if (!console_hooks.act) {
        bell();
        break;
      }
      discard_edit();
      console_echo_newline();
      console_hooks.act(key == 3   ? ConsoleAction::top_level
                        : key == 7 ? ConsoleAction::previous_level
                                   : ConsoleAction::continue_break);
      break;
    case 20:
      print_status_line();
      discard_edit();
      redraw_on_new_row();
      break;
    default:
      if (key >= KEY_META && key < KEY_META + 256)
        meta_key(key - KEY_META);
      else if (printable(key))
        insert_text(character_from(key));
      else
        bell();
      break;
  }
  return KEEP_EDITING;
}

// Collects a new line from the keyboard; its first character, or -1 at end
// of input.
// Bracketed paste is asked of the terminal while a line is edited, and no
// longer once the editor is left, however it is left.
struct PasteModeWhileEditing {
  PasteModeWhileEditing() { terminal_paste_mode(true); }
  ~PasteModeWhileEditing() { terminal_paste_mode(false); }
};

int edit_line() {
  // A jump out of the editor (Ctrl-C, a completion that fails) comes from a
  // hook, which opens a native section first: it travels as an exception,
  // past the strings of this module's functions.
  line.clear();
  line_pos = 0;
  discard_edit();
  prompt_row = console_row_text();
  measure();
  screen = used = prompt_cols;
  PasteModeWhileEditing paste_mode;
  if (!pasted.empty()) {
    std::string rest;
    rest.swap(pasted);
    if (insert_pasted(rest)) return accept_line();
  }
  for (;;) {
    int r = act(raw_key_or_resize());
    if (r != KEEP_EDITING) return r;
  }
}

}  // namespace

int line_editor_getc() {
  if (line_pos < line.size()) return static_cast<unsigned char>(line[line_pos++]);
  return edit_line();
}

void line_editor_discard() {
  line.clear();
  line_pos = 0;
  discard_edit();
}

void line_editor_reset() {
  line_editor_discard();
  killed.clear();
  pasted.clear();
  selected = -1;
  prompt_row.clear();
  screen = used = 0;
}

}  // namespace vorle
