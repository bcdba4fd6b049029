// Whole-file operations for workspace images: a file read in one go along
// the search path, and a file written safely in one go.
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

}  // namespace vorle
