// The fixed message texts of the system, one constant each, so that the exact
// wording lives in one place.  Subsystems with many messages of their own may
// keep them in a header of their own in the same style.
#pragma once

namespace vorle::msg {

// Node store.
inline constexpr const char* insufficient_node_space = "insufficient node space";
inline constexpr const char* insufficient_string_space = "insufficient string space";
inline constexpr const char* insufficient_vector_space = "insufficient vector space";
inline constexpr const char* array_too_large = "array too large";
inline constexpr const char* character_code_out_of_range = "character code out of range";
inline constexpr const char* insufficient_memory = "insufficient memory";
// A printf format with the value of VORLE_MEMORY_LIMIT.
inline constexpr const char* bad_memory_limit =
    "warning: VORLE_MEMORY_LIMIT=%s is not a size in bytes (digits, then K, M or G); the default limit is used\n";

// Arguments and stacks.
inline constexpr const char* too_few_arguments = "too few arguments";
inline constexpr const char* too_many_arguments = "too many arguments";
inline constexpr const char* bad_argument_type = "bad argument type";
inline constexpr const char* keyword_value_missing = "keyword value missing";
inline constexpr const char* too_long_to_process = "too long to process";
inline constexpr const char* circular_list = "circular list";
inline constexpr const char* eval_stack_overflow = "evaluation stack overflow";
inline constexpr const char* arg_stack_overflow = "argument stack overflow";
inline constexpr const char* system_stack_low = "system stack is low, bytes left";
inline constexpr const char* use_full_stack = "use full stack";
inline constexpr const char* system_stack_overflow = "system stack overflow";
inline constexpr const char* function_not_implemented = "function not implemented";

// Variables and functions (symbols; also used by the evaluator's binding forms).
inline constexpr const char* unbound_variable = "unbound variable";
inline constexpr const char* unbound_function = "unbound function";
inline constexpr const char* try_evaluating_again = "try evaluating symbol again";
inline constexpr const char* cant_assign_constant = "can't assign/bind to constant";

// Start-up and top level.
inline constexpr const char* fatal_initialization_error = "fatal initialization error";
inline constexpr const char* restore_during_init = "RESTORE not allowed during initialization";
inline constexpr const char* uncaught_error = "uncaught error";
inline constexpr const char* idle_top_level_loop =
    "*TOP-LEVEL-LOOP* keeps returning without reading; the built-in top-level loop takes over\n";
inline constexpr const char* cant_load_file = "can't load file";

// Contexts and the break loop.
inline constexpr const char* no_top_level = "no top level";
inline constexpr const char* no_previous_break_level = "no previous break level";
inline constexpr const char* not_in_break_loop = "not in a break loop";
inline constexpr const char* cant_be_continued = "this error can't be continued";
inline constexpr const char* no_target_for_go = "no target for GO";
inline constexpr const char* no_target_for_return = "no target for RETURN";
inline constexpr const char* no_target_for_throw = "no target for THROW";
inline constexpr const char* break_message = "**BREAK**";
inline constexpr const char* return_from_break = "return from BREAK";

// Host.
inline constexpr const char* too_many_open_files = "too many open files";

}  // namespace vorle::msg
