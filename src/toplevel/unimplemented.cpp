// Built-ins that are not written yet.  Each one signals "function not
// implemented"; delete a line here when the built-in itself lands.
#include "toplevel/functable.h"
#include "toplevel/errors.h"
#include "toplevel/messages.h"

namespace vorle {

Node* bi_not_implemented() { signal_error(msg::function_not_implemented); }

#define VORLE_UNIMPLEMENTED(fn) \
  Node* fn() { return bi_not_implemented(); }

VORLE_UNIMPLEMENTED(bi_evalhook)
VORLE_UNIMPLEMENTED(bi_trace)
VORLE_UNIMPLEMENTED(bi_untrace)
VORLE_UNIMPLEMENTED(bi_applyhook)

}  // namespace vorle
