// The console line editor on a terminal: one line at a time with editing,
// history, incremental search and symbol completion, handed out character
// by character.
#pragma once

#include <cstddef>

namespace vorle {

// A line longer than this takes no more characters (the bell rings).
constexpr size_t LINE_EDITOR_LIMIT = 1000000;

// The next character of the current line, editing a new one when the last
// is used up; -1 at end of input.
int line_editor_getc();
// Discards the rest of the current line.
void line_editor_discard();
// Forgets the line, the selected history entry and the last deleted text.
void line_editor_reset();

}  // namespace vorle
