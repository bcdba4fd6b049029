// Symbol completion for the Tab key of the console line editor.
#pragma once

#include <cstddef>
#include <string>

namespace vorle {

// Completes the symbol name before the cursor (a byte offset) in the line,
// or lists the candidates on *DEBUG-IO*.  Returns true when it printed a
// listing.
bool complete_symbol(std::string& line, size_t& cursor);

// Installs complete_symbol as the line editor's completion hook.
void register_symbol_completion();

}  // namespace vorle
