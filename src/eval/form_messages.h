// Message texts of the special forms: definition, assignment, control and
// block forms.
#pragma once

namespace vorle::form_msg {

// Definition and assignment.
inline constexpr const char* not_a_function = "not a function";
inline constexpr const char* bad_comma = "bad comma expression";
inline constexpr const char* bad_comma_at = "bad comma-at expression";
inline constexpr const char* not_a_list = "not a list";
inline constexpr const char* bad_place_form = "bad place form";
inline constexpr const char* index_out_of_range = "index out of range";
inline constexpr const char* strings_only_characters = "strings only contain characters";
inline constexpr const char* cant_assign_constant = "can't assign/bind to constant";

// Control forms.
inline constexpr const char* bad_cond_clause = "bad cond clause";
inline constexpr const char* bad_case_clause = "bad case clause";
inline constexpr const char* expecting_a_symbol = "expecting a symbol";

}  // namespace vorle::form_msg
