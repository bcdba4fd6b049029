// The library folder: the Lisp files installed with the interpreter, which
// LOAD tries when a name is found neither along VORLEPATH nor as given.
#pragma once

#include <string>

namespace vorle {

// The library folder found beside the running binary, or "" when there is
// none.  An installed binary (PREFIX/bin/vorle) uses PREFIX/share/vorle; a
// binary in a build folder of the source tree (one holding CMakeCache.txt)
// uses the tree's lib folder.  Found once, on the first call.
const std::string& host_library_dir();

// Opens name for reading in the library folder; -1 when there is no folder,
// the name is absolute or holds both kinds of separator (such names are
// found only where they say, as along the search path), or nothing opens.
int host_library_open(const char* name);

}  // namespace vorle
