// The fixed message texts of the evaluator, the binding of lambda lists and
// the break loop.
#pragma once

namespace vorle::evmsg {

inline constexpr const char* bad_function = "bad function";
inline constexpr const char* unbound_function = "unbound function";
inline constexpr const char* unbound_variable = "unbound variable";
inline constexpr const char* try_again = "try evaluating symbol again";
// bi_apply signals this before it moves the argument cursor or begins a frame, so the failing call
// leaves no half-built frame behind.
inline constexpr const char* last_argument_not_list = "last argument must be a list";
// Raised by bi_values before anything is copied into mv_buffer; exactly MV_LIMIT values still
// pass. The trailing space is part of the text.
inline constexpr const char* too_many_values = "too many values ";
inline constexpr const char* bad_formal_argument_list = "bad formal argument list";
// Same wording as form_msg::cant_assign_constant, a separate constant, so a change here must be
// repeated there to keep them alike.
inline constexpr const char* cant_bind_constant = "can't assign/bind to constant";
inline constexpr const char* bad_binding = "bad binding";
// The break loop texts carry their own newline, unlike the error texts above.
inline constexpr const char* continue_from_break = "[ continue from break loop ]\n";
inline constexpr const char* back_to_previous_level = "[ back to previous break level ]\n";
inline constexpr const char* back_to_top_level = "[ back to top level ]\n";

}  // namespace vorle::evmsg
