// Message texts of the string, character and array built-ins.
#pragma once

namespace vorle::str_msg {

// Strings and characters.
inline constexpr const char* string_index_out_of_bounds = "string index out of bounds";
inline constexpr const char* starting_index_error = "starting index error";
inline constexpr const char* index_out_of_range = "index out of range";
inline constexpr const char* radix_out_of_range = "radix out of range";

// Arrays.
inline constexpr const char* out_of_range = "out of range";
inline constexpr const char* wrong_contents_length = "initial contents sequence wrong length";
inline constexpr const char* array_index_out_of_bounds = "array index out of bounds";

}  // namespace vorle::str_msg
