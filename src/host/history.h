// The history of the console line editor: the lines accepted, newest first,
// kept in the file .vorle_history of the home folder while standard input is
// a terminal, so that a later session (or one that was killed) finds them.
#pragma once

#include <string>

namespace vorle {

// Lines remembered, in the session and in the file.
constexpr int HISTORY_ENTRIES = 500;
// A line of the file longer than this, or holding control characters, is
// passed over when the file is read.
constexpr size_t HISTORY_LINE_LIMIT = 4096;

// Forgets every entry and stops using the file.
void history_reset();
// Reads the file in $HOME (when HOME names an absolute folder) and keeps it
// up to date from now on.  A file that is missing, unreadable, not a plain
// file or garbage costs nothing but its entries.
void history_open_file();
// The number of entries, and entry i (0 is the newest).
int history_count();
const std::string& history_entry(int i);
// Stores a line as the newest entry, dropping the oldest beyond the limit,
// and writes it to the file.
void history_add(const std::string& line);

}  // namespace vorle
