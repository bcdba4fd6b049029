// The message texts of the file and stream built-ins, LOAD and DRIBBLE.
#pragma once

namespace vorle::msg {

inline constexpr const char* invalid_argument = "invalid argument";
inline constexpr const char* file_does_not_exist = "file does not exist";
inline constexpr const char* file_exists = "file exists";
inline constexpr const char* couldnt_create_backup = "couldn't create backup file";
inline constexpr const char* couldnt_create_file = "couldn't create file";
inline constexpr const char* file_name_too_long = "file name too long";
inline constexpr const char* position_outside_file = "position outside of file";
inline constexpr const char* strange_file_name = "strange file name";
inline constexpr const char* cannot_delete_file = "cannot delete file";
inline constexpr const char* not_a_binary_file = "not a binary file";
inline constexpr const char* cant_unsigned_write_byte = "Can't do unsigned write-byte of";
inline constexpr const char* stream_string_index_out_of_bounds = "string index out of bounds";
// LOAD given a directory: it cannot be read as a source file.
inline constexpr const char* cant_load_directory = "can't load a directory";

}  // namespace vorle::msg
