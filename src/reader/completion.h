// Symbol completion for the Tab key of the console line editor.
#pragma once

namespace vorle {

// Completes the symbol name before the cursor in the line (room for the
// line editor's 76 characters), or lists the candidates on *DEBUG-IO*.
// Returns true when it printed a listing.
bool complete_symbol(char* line, int& length, int& cursor);

// Installs complete_symbol as the line editor's completion hook.
void register_symbol_completion();

}  // namespace vorle
