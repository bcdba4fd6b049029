// Routines shared by the printer's own source files.
#pragma once

#include "kernel/node.h"

namespace vorle {

// A symbol with its package prefix (or "#<Unbound>" for the unbound marker).
void print_symbol(Node* stream, Node* sym, bool escape);

}  // namespace vorle
