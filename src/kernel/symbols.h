// Direct references to the built-in symbols and the standard packages.
//
// Each variable holds NIL until the symbol entry step of the initial
// environment (re)creates it; code that may run before then (the collector)
// tests for NIL.
#pragma once

#include "kernel/node.h"

namespace vorle {

#define VORLE_SYMBOL(var, name) extern Node* var;
#include "kernel/symbol_list.h"
#undef VORLE_SYMBOL

// The list of all packages (a collector root) and the three standard ones.
extern Node* package_list;
extern Node* pkg_vorle;
extern Node* pkg_keyword;
extern Node* pkg_user;

// Forgets every reference (node-store initialisation).
void forget_builtin_symbols();

}  // namespace vorle
