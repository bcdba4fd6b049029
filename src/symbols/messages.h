// The message texts of the symbol and package operations.  The ones the
// evaluator shares (unbound variable, constants) are in kernel/messages.h.
#pragma once

namespace vorle::msg {

// Symbols.
inline constexpr const char* cant_unbind_constant = "can't unbind constant";
inline constexpr const char* cant_redefine_nil = "can't redefine NIL";
inline constexpr const char* cant_make_special_constant = "can't make special variable into a constant";
inline constexpr const char* name_too_long = "too long";
inline constexpr const char* non_printing_characters = "non-printing characters";
inline constexpr const char* constant_redefinition_warning = "WARNING-- redefinition of constant ";

// Packages.
inline constexpr const char* package_not_found = "package not found";
inline constexpr const char* deleted_package = "deleted package";
// Given when the package to work on is not live, such as a value of *PACKAGE* that is no live
// package. A designator that package_argument cannot resolve gives one of the two texts above
// instead.
inline constexpr const char* bad_package = "bad package";
inline constexpr const char* symbol_not_accessible = "symbol not accessible";
inline constexpr const char* must_be_a_list = "must be a list";
inline constexpr const char* not_a_string_or_symbol = "not a string or symbol";
inline constexpr const char* package_already_exists = "package already exists";
// RENAME-PACKAGE gives this when the new primary name belongs to another package; a clashing
// nickname gives the singular text above, as does MAKE-PACKAGE.
inline constexpr const char* packages_already_exists = "packages already exists";
inline constexpr const char* cant_use_keyword = "can't explicitly use KEYWORD package";
inline constexpr const char* cant_unexport_keyword = "can't unexport in KEYWORD package";
inline constexpr const char* cant_delete_current_package = "can't delete the current package";
inline constexpr const char* package_is_used = "package is used";
inline constexpr const char* name_conflict = "name conflict";
inline constexpr const char* name_conflicts = "name conflicts";
// This and the next text go to signal_cerror together with a name conflict text. They promise a
// retry and not an override: the callers run the same check again once the user continues.
inline constexpr const char* recheck_for_conflicts = "recheck for conflicts";
inline constexpr const char* try_importing_again = "try importing again";

// The conflict reports (written to *DEBUG-IO* before the error).
inline constexpr const char* export_conflict_report = "~&Name conflict with ~s in ~s~%  when exporting ~s from ~s";
// The arguments are the symbol of the used package, the one the user already finds, the used
// package and the user. Their order in use_package must match the directives.
inline constexpr const char* use_conflict_report = "~&Name conflict of ~s and ~s~%  when using ~s in ~s";
// Takes two arguments only, so import_conflict passes NIL for the other two.
inline constexpr const char* import_conflict_report = "~&Name conflict importing ~s into ~s";
inline constexpr const char* unintern_conflict_report =
    "~&Name conflict of ~s and ~s~%  when uninterning ~s from ~s";

}  // namespace vorle::msg
