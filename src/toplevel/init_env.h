// The initial environment.
#pragma once

namespace vorle {

// Builds the whole environment (once, when no workspace was restored).
void build_initial_environment();
// (Re)creates the references to the built-in symbols and the standard
// streams; also run after every workspace restore.
void enter_symbols();
// One SUBR or FSUBR node per named entry, in its symbol's function cell.
void install_function_table();

}  // namespace vorle
