// The break loop and the back trace.
#pragma once

#include "kernel/node.h"

namespace vorle {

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

}  // namespace vorle
