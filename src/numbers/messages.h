// The message texts of the numeric built-ins.
#pragma once

namespace vorle::nummsg {

// Holds the fixed message texts that the numeric code passes to signal_error, such as not_a_number
// from make_complex and shift_too_large from bi_ash; being inline constexpr, each can be included
// in several source files without clashing definitions.
inline constexpr const char* illegal_zero_argument = "illegal zero argument";
inline constexpr const char* complex_division_by_zero = "complex division by zero";
inline constexpr const char* not_a_number = "not a number";
inline constexpr const char* must_be_non_negative = "must be non-negative";
inline constexpr const char* shift_too_large = "shift too large";
inline constexpr const char* bignum_text_too_large = "bignum too large to convert to string";
inline constexpr const char* bignum_no_memory = "memory allocation failure in bignum calculations";
inline constexpr const char* bad_argument_types = "bad argument type(s)";
inline constexpr const char* unit_base = "logarith to a unit base";
inline constexpr const char* range_error = "range error";

}  // namespace vorle::nummsg
