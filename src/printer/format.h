// FORMAT: text written under the control of a string with tilde directives.
//
// The directives take their arguments from the argument cursor (arg_ptr and
// arg_count, kernel/stacks.h): FORMAT hands over its own unread arguments, and
// other callers push theirs above the current frame first.  ~{ and ~? push
// the elements of a list the same way and put the stack back afterwards.
// Everything here may allocate, signal and run Lisp code (print functions);
// the caller protects the stream.
#pragma once

#include "kernel/node.h"

#include <initializer_list>

namespace vorle {

// Interprets the control string (a STRING node) on the stream with the
// current argument cursor.  It returns at the end of the string or at a
// clause terminator (~) ~; ~] ~}), which ends the output at the top level.
void format_directives(Node* control, Node* stream);
// The same for a control text of the system's own (a message).
void format_directives(const char* control, Node* stream);

// Formats a system control text with the given arguments: they are pushed
// as a temporary frame of arguments, and the cursor and the argument stack
// are put back afterwards.
void format_with_arguments(Node* stream, const char* control, std::initializer_list<Node*> args);

// Called at every 1000th pass of an iteration, after the keyboard poll; a
// test harness may set it to end a runaway iteration.
extern void (*format_pass_hook)();

}  // namespace vorle
