// Whole-file operations for workspace images: a file read in one go along
// the search path, and a file written safely in one go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorle {

// Reads the whole file found along the search path (as host_path_open finds
// it) with one read of the size the file has when it opened; canonical gets
// its name.  NOT_FOUND when no file opens, NOT_REGULAR for a device, FIFO or
// socket (nothing is read), TOO_BIG when the file is longer than max_bytes
// (nothing is read), FAILED when a read fails or the file changed its length
// meanwhile.
enum class HostRead { OK, NOT_FOUND, NOT_REGULAR, TOO_BIG, FAILED };
HostRead host_read_whole_file(const char* name, std::vector<uint8_t>& data, std::string& canonical,
                              uint64_t max_bytes);

// Writes data to a file without a name in the target's folder, which takes
// the target's name only when every write, the flush to the device and the
// close succeeded, so that a program killed meanwhile leaves nothing behind.
// Where the file system has no unnamed files, a named temporary file beside
// the target is used and removed again on failure; each write first removes
// the temporary files of the same target that no live writer holds (every
// writer keeps its own locked), such as those of a writer that was killed.  On any failure the
// target is left as it was and the result is false (a file size limit makes
// the write fail: host_init ignores SIGXFSZ).
bool host_write_whole_file(const char* name, const uint8_t* data, size_t size);

}  // namespace vorle
