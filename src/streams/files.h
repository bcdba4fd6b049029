// File names as built-in arguments, and loading source files.
#pragma once

#include "kernel/node.h"

#include <string>

namespace vorle {

// Names longer than this are refused with "file name too long".
constexpr int FILE_NAME_MAX = 259;

// The next argument as a file name: a STRING as it is, a SYMBOL's print
// name, or the full name of the file of an open FILE-STREAM beyond the
// standard handles (a new STRING).  Anything else, or a name holding a NUL
// (which would name another file), is a "bad argument type"; a name longer
// than FILE_NAME_MAX is "file name too long".  The result is a STRING.
Node* next_file_name_argument();

// The name with ".lsp" added unless it already ends in a period followed by
// letters and digits only.
std::string with_default_extension(const char* name);

// Loads a source file: adds the default extension, opens it along the search
// path, writes "; loading "name"" on *DEBUG-IO* when verbose, then reads and
// evaluates each form in turn, printing each value when print is set.
// *PACKAGE* is put back and the file closed however the load ends.  True
// when the whole file was loaded; false when it could not be opened (nothing
// is printed) or an error ended it (its report was printed).  A directory of
// that name signals "can't load a directory".  Any other non-local exit
// passes on after the file is closed.
bool load_file(const char* name, bool verbose, bool print);

}  // namespace vorle
