// The signalling operations.  None of the non-continuable ones returns.
#pragma once

#include "kernel/node.h"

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
// Prints "error: %s\n" on the console and ends the program (status 0).
[[noreturn]] void fatal_exit(const char* message);

// What signalling needs from the levels above the kernel: the printer of
// reports, the break loop, the messages of the jumps and the end of the
// program.  The top level installs them (install_hooks, run as the
// initial environment is built); until then a report is a plain line on the
// console, there is no break loop to enter and the program ends with exit.
struct ErrorHooks {
  // Prints an error report on *ERROR-OUTPUT*.
  void (*print_report)(const char* header, const char* continue_message, const char* message, Node* arg);
  // The break loop; returns only when continued.  Null: none yet.
  void (*break_loop)(const char* header, const char* continue_message, const char* message, Node* arg,
                     bool continuable);
  // A line such as "[ back to top level ]" on *DEBUG-IO*.
  void (*debug_message)(const char* text);
  // Closes the transcript, finishes the console and ends the program; never
  // returns.
  void (*end_program)();
  // A warning on *ERROR-OUTPUT*: the message, then arg printed with escapes
  // and a newline.
  void (*print_warning)(const char* message, Node* arg);
};
extern ErrorHooks error_hooks;

// Prints a warning through the hook.
inline void print_warning(const char* message, Node* arg) { error_hooks.print_warning(message, arg); }

// Prints an error report through the hook.
inline void print_error_report(const char* header, const char* continue_message, const char* message, Node* arg) {
  error_hooks.print_report(header, continue_message, message, arg);
}

extern int break_level;
extern bool batch_mode;

}  // namespace vorle
