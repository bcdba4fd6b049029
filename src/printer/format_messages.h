// The message texts of FORMAT.
#pragma once

namespace vorle::msg {

inline constexpr const char* format_too_many_parameters = "too many prefix parameters in format";
inline constexpr const char* format_expecting_directive = "expecting a format directive";
inline constexpr const char* format_unknown_directive = "unknown format directive";
inline constexpr const char* format_incomplete_case = "incomplete ~( directive";
inline constexpr const char* format_incomplete_conditional = "incomplete ~[ directive";
inline constexpr const char* format_incomplete_iteration = "incomplete ~{ directive";
inline constexpr const char* format_missing_true_clause = "missing 'true' clause";
// put_integer relies on its caller for this check, as it divides by the radix and indexes 36 digit
// characters.
inline constexpr const char* format_bad_radix = "bad radix specified";
// Signalled by put_words from 67 digits up, since 22 scale names cover 22 groups of three.
inline constexpr const char* format_english_range = "number too large to print in English";
// put_words takes 1 to 3999, or to 4999 in the additive form; zero, negatives and bignums end
// here.
inline constexpr const char* format_roman_range = "number out of range for Roman numerals";

}  // namespace vorle::msg
