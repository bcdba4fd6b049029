// Loading source files: LOAD and the files of the command line.
#pragma once

namespace vorle {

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
