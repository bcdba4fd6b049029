// The messages of the object system.
#pragma once

namespace vorle::objmsg {

inline constexpr const char* no_method = "no method for this message";
inline constexpr const char* bad_method = "bad method";
inline constexpr const char* not_in_a_method = "not in a method";
inline constexpr const char* bad_ivar_count = "bad value for instance variable count";

}  // namespace vorle::objmsg
