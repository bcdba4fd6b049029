// The message texts of the reader and the number syntax.
#pragma once

// "end of file on read" is the streams' (streams/stream_messages.h).
#include "streams/stream_messages.h"

namespace vorle::msg {

inline constexpr const char* eof_before_expression_end = "EOF reached before expression end";
inline constexpr const char* illegal_character = "illegal character";
inline constexpr const char* misplaced_close_paren = "misplaced close paren";
inline constexpr const char* invalid_dotted_pair = "invalid dotted pair";
inline constexpr const char* zero_length_name = "zero length name";
inline constexpr const char* zero_length_name_after_colon = "zero length name after ':'";
inline constexpr const char* too_many_colons = "too many :'s";
inline constexpr const char* external_symbol_not_found = "external symbol not found";
inline constexpr const char* invalid_octal_digit = "invalid octal digit";
inline constexpr const char* expecting_open_paren = "expecting an open paren";
// "package not found" is shared with the package functions (symbols/messages.h).

// Number syntax.
inline constexpr const char* invalid_rational_number = "invalid rational number";
inline constexpr const char* unrecognized_number = "unrecognized number";
inline constexpr const char* number_too_long = "number too long to process";
inline constexpr const char* invalid_ratio = "invalid ratio";

// The number-sign syntaxes.
inline constexpr const char* illegal_character_after_hash = "illegal character after #";
inline constexpr const char* bad_radix_specifier = "bad radix specifier";
inline constexpr const char* bad_complex_number = "bad complex number specification";
inline constexpr const char* unknown_character_name = "unknown character name";
inline constexpr const char* bad_feature = "bad feature";
inline constexpr const char* not_a_number = "not a number";
inline constexpr const char* bad_struct_literal = "bad structure initialization list";
// "character code out of range" is the store's (kernel/messages.h).

}  // namespace vorle::msg
