// The signalling operations.  None of the non-continuable ones returns.
#pragma once

#include "kernel/node.h"

#include <new>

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
// The C++ heap refused a native buffer (a std::bad_alloc) that user data
// was growing: a string being built, a line being read, FORMAT's text, a
// bignum's digits in text.  The buffer is gone once the exception has left
// the code that grew it, so the session goes on: the error is
// "insufficient string space".  The catching is done at the boundaries of
// native code (each call of a built-in's entry, the top level's reading and
// printing, the start-up steps), never inside a catch handler, since the
// error may jump (a longjmp out of a handler would leave the exception
// live).
[[noreturn, gnu::cold]] void signal_native_memory_refused();

// Runs f, a stretch of native code, and turns a std::bad_alloc leaving it
// into the error above.
template <typename F>
auto native_memory_guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
  }
  signal_native_memory_refused();
}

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
  // Closes the transcript, finishes the console and ends the program with
  // the status; never returns.
  void (*end_program)(int status);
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

// Non-zero while an error report prints its object: errors then go to the
// innermost errset frame and never enter the break loop.
extern int report_object_prints;

extern int break_level;
extern bool batch_mode;

}  // namespace vorle
