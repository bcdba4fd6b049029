// The messages of structures, hash tables, type names and coercion.
#pragma once

namespace vorle::datamsg {

// Structures.
inline constexpr const char* bad_option_syntax = "bad option syntax";
// Being inline, each of these pointers is a single object shared by all the source files that
// include the header, so none needs a separate definition.
inline constexpr const char* unknown_option = "unknown option";
inline constexpr const char* expecting_symbol = "expecting a symbol";
inline constexpr const char* expecting_structure_name = "expecting a structure name";
inline constexpr const char* expecting_print_function = "expecting a print function name";
inline constexpr const char* bad_slot_description = "bad slot description";
inline constexpr const char* unknown_slot_name = "unknown slot name";
inline constexpr const char* bad_structure_reference = "bad structure reference";
inline constexpr const char* bad_structure_init_list = "bad structure initialization list";
inline constexpr const char* expecting_slot_name = "expecting a slot name";

// Type names and coercion.
inline constexpr const char* bad_node_type = "bad node type";
inline constexpr const char* bad_type_specifier = "bad type specifier";
// COERCE signals this with the object, not the type, both for an unknown type symbol and for a
// pair with no conversion.
inline constexpr const char* illegal_coercion = "illegal coersion";
// Shown with the whole list or array, not the offending element: every element is checked before
// the string is allocated.
inline constexpr const char* cant_make_into_string = "can't make into string";

}  // namespace vorle::datamsg
