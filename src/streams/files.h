// File names as built-in arguments.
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
}  // namespace vorle
