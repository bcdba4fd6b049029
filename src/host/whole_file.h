// Whole-file operations for workspace images: a file read in one go along
// the search path, a file written safely in one go, and the position of an
// open file at save time and after reopening.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorle {

// Reads the whole file found along the search path (as host_path_open finds
// it).  False when no file opens or a read fails; canonical gets its name.
bool host_read_whole_file(const char* name, std::vector<uint8_t>& data, std::string& canonical);

// Writes data to a temporary file in the target's directory and renames it
// over the target only when every write, the flush to the device and the
// close succeeded; otherwise the temporary file is removed and the target is
// left as it was.  False on any failure.
bool host_write_whole_file(const char* name, const uint8_t* data, size_t size);

// The position of an open file, after its buffered output was written; -1
// when it cannot be told.
int64_t host_file_tell(int handle);

// Reopens a file that was open when an image was saved, for reading and
// writing when writable, else for reading; it is positioned at the saved
// position when that lies within the file, else at its end.  -1 when it
// cannot be opened.
int host_reopen_file(const char* name, bool writable, int64_t position);

}  // namespace vorle
