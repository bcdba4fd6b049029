// The messages of the sequence functions.
#pragma once

namespace vorle::seqmsg {

inline constexpr const char* index_out_of_bounds = "index out of bounds";
inline constexpr const char* sequence_index_out_of_bounds = "sequence index out of bounds";
inline constexpr const char* range_error = "range error";
// MAP-INTO signals this too, when its destination is not a sequence, passing the destination
// rather than a type name.
inline constexpr const char* invalid_result_type = "invalid result type";
inline constexpr const char* map_non_character = "map function returned non-character";
// CONCATENATE passes the whole source sequence with this, not the element that is no character.
inline constexpr const char* cant_make_into_string = "can't make into string";
inline constexpr const char* substitution_invalid_for_string = "substitution invalid for string";

}  // namespace vorle::seqmsg
