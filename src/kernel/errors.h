// The signalling operations.  None of the non-continuable ones returns.
#pragma once

#include "store/node.h"

namespace vorle {

// An error; arg is the object shown, or the unbound marker for none.
[[noreturn]] void signal_error(const char* message, Node* arg);
[[noreturn]] void signal_error(const char* message);
// A continuable error; returns NIL when the user continues.
Node* signal_cerror(const char* continue_message, const char* message, Node* arg);
// A break; returns when the user continues.
void signal_break(const char* message, Node* arg);
// A severe error: never enters the break loop.
[[noreturn]] void signal_abort(const char* message);
// The exit statuses of the ways an error ends the program: an error that
// reaches a break level in batch mode, and every other fatal error (sysexits'
// "internal software error").
constexpr int EXIT_UNCAUGHT_ERROR = 1;
constexpr int EXIT_FATAL_ERROR = 70;

// Prints "error: %s\n" on the console and ends the program with status.
[[noreturn]] void fatal_exit(const char* message, int status = EXIT_FATAL_ERROR);

// The top-level form of a file that LOAD is reading or evaluating: the file
// (as the loading line names it) and the line where the form begins.  Loads
// nest, innermost first; null while no load is at work, and while a break
// loop entered during a load reads its own forms.
struct LoadPlace {
  const char* file;
  int64_t form_line;
  LoadPlace* outer;
};
extern LoadPlace* current_load_place;

// Prints an error report on *ERROR-OUTPUT*, followed during a load by the
// line "; in "FILE", form at line N".
void print_error_report(const char* header, const char* continue_message, const char* message, Node* arg);

// The break loop; returns only when continued.
void break_loop(const char* header, const char* continue_message, const char* message, Node* arg,
                bool continuable);

// Prints the last n argument frames (all when n is negative) on
// *ERROR-OUTPUT*, newest first.
void print_backtrace(int n);

extern int break_level;
extern bool batch_mode;

}  // namespace vorle
