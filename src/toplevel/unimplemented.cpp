// Built-ins that are not written yet.  Each one signals "function not
// implemented"; delete a line here when the built-in itself lands.
#include "kernel/functable.h"
#include "kernel/stacks.h"
#include "symbols/symbol.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

namespace vorle {

// The error names the function: the built-in of the current argument frame.
Node* bi_not_implemented() {
  Node* fn = arg_fp[1];
  if ((type_of(fn) == SUBR || type_of(fn) == FSUBR) && fn->subr.index < FUNCTION_TABLE_ENTRIES &&
      function_table[fn->subr.index].name)
    signal_error(msg::function_not_implemented, enter_builtin_symbol(function_table[fn->subr.index].name));
  signal_error(msg::function_not_implemented);
}

#define VORLE_UNIMPLEMENTED(fn) \
  Node* fn() { return bi_not_implemented(); }


}  // namespace vorle
