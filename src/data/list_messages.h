// Message texts of the list functions.
#pragma once

namespace vorle::lmsg {

inline constexpr const char* bad_argument = "bad argument";
inline constexpr const char* bad_index = "bad index";
inline constexpr const char* not_a_proper_list = "not a proper list";
inline constexpr const char* non_list_to_concatenate = "non-list to concatenate";

}  // namespace vorle::lmsg
