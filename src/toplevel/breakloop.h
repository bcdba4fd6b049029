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

}  // namespace vorle
