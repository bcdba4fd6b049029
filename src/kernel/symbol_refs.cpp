// Storage for the direct symbol references.
#include "kernel/symbols.h"

#include "kernel/roots.h"

namespace vorle {

#define VORLE_SYMBOL(var, name) Node* var = NIL;
#include "kernel/symbol_list.h"
#undef VORLE_SYMBOL

Node* package_list = NIL;
Node* pkg_vorle = NIL;
Node* pkg_keyword = NIL;
Node* pkg_user = NIL;

namespace {
// The standard packages are held directly too; a deleted one must not be
// freed while the reference remains.
const RootRegistration package_roots[] = {{&package_list, "package_list"},
                                          {&pkg_vorle, "pkg_vorle"},
                                          {&pkg_keyword, "pkg_keyword"},
                                          {&pkg_user, "pkg_user"}};
}  // namespace

void forget_builtin_symbols() {
#define VORLE_SYMBOL(var, name) var = NIL;
#include "kernel/symbol_list.h"
#undef VORLE_SYMBOL
  package_list = pkg_vorle = pkg_keyword = pkg_user = NIL;
}

}  // namespace vorle
