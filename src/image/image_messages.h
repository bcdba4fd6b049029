// The messages of workspace images.
#pragma once

namespace vorle::imgmsg {

// Fixed texts for image saving and restoring: bad_pointer is signalled as an error during a save,
// while the insufficient-memory texts go to fatal_exit, since a restore that runs out of memory
// has already discarded the old heap.
inline constexpr const char* bad_pointer = "bad pointer found during image save";
inline constexpr const char* corrupted = "image file corrupted";
inline constexpr const char* returning = "[ returning to the top level ]\n";
inline constexpr const char* no_memory_segment = "insufficient memory - segment";
inline constexpr const char* no_memory_fixnum_segment = "insufficient memory - fixnum segment";
inline constexpr const char* no_memory_char_segment = "insufficient memory - character segment";
inline constexpr const char* no_memory_string = "insufficient memory - string";
inline constexpr const char* no_memory_bignum = "insufficient memory - bignum";
inline constexpr const char* no_memory_vector = "insufficient memory - vector";

}  // namespace vorle::imgmsg
