// The message texts of the character primitives and the stream arguments.
#pragma once

namespace vorle::msg {

// Signalled when the head of a string stream's queue holds no CHARACTER; an empty queue gives
// END_OF_INPUT instead.
inline constexpr const char* bad_stream = "bad stream";
inline constexpr const char* end_of_file_on_read = "end of file on read";
inline constexpr const char* cant_read_closed_stream = "can't read closed stream";
inline constexpr const char* cant_read_write_only_stream = "can't read write-only file stream";
inline constexpr const char* cant_write_closed_stream = "can't write closed stream";
inline constexpr const char* cant_write_read_only_stream = "can't write read-only file stream";
// A read can signal this too, since turning from writing to reading flushes the buffered output
// first.
inline constexpr const char* write_failed = "write failed";
inline constexpr const char* file_not_open = "file not open";
// Signalled by next_stream_argument only; the character primitives themselves do transfer bytes on
// such streams.
inline constexpr const char* binary_file = "binary file";

}  // namespace vorle::msg
