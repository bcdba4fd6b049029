// Message texts of the printer.
#pragma once

namespace vorle::msg {

// Integer text conversion.
inline constexpr const char* bignum_text_too_large = "bignum too large to convert to string";
inline constexpr const char* bignum_text_no_memory = "memory allocation failure in bignum calculations";

}  // namespace vorle::msg
