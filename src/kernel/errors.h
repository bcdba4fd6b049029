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
// Prints "error: %s\n" on the console and ends the program (status 0).
[[noreturn]] void fatal_exit(const char* message);

// Prints an error report on *ERROR-OUTPUT*.
void print_error_report(const char* header, const char* continue_message, const char* message, Node* arg);

// The break loop; returns only when continued.
void break_loop(const char* header, const char* continue_message, const char* message, Node* arg,
                bool continuable);

// Prints the last n argument frames (all when n is negative) on
// *ERROR-OUTPUT*, newest first.
void print_backtrace(int n);

// Prints an object of a report or a back trace with escapes; an error met
// while printing it shows the object (or the part that failed) in its
// generic "#<...>" form instead of being reported in turn.
void print_report_object(Node* stream, Node* obj);

// Non-zero while an error report prints its object: errors then go to the
// innermost errset frame and never enter the break loop.
extern int report_object_prints;

extern int break_level;
extern bool batch_mode;

}  // namespace vorle
