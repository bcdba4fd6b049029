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
VORLE_UNIMPLEMENTED(bi_open)
VORLE_UNIMPLEMENTED(bi_close)
VORLE_UNIMPLEMENTED(bi_read_char)
VORLE_UNIMPLEMENTED(bi_peek_char)
VORLE_UNIMPLEMENTED(bi_write_char)
VORLE_UNIMPLEMENTED(bi_read_line)
VORLE_UNIMPLEMENTED(bi_load)
VORLE_UNIMPLEMENTED(bi_dribble)
VORLE_UNIMPLEMENTED(bi_read_byte)
VORLE_UNIMPLEMENTED(bi_write_byte)
VORLE_UNIMPLEMENTED(bi_make_string_input_stream)
VORLE_UNIMPLEMENTED(bi_make_string_output_stream)
VORLE_UNIMPLEMENTED(bi_get_output_stream_string)
VORLE_UNIMPLEMENTED(bi_get_output_stream_list)
VORLE_UNIMPLEMENTED(bi_trace)
VORLE_UNIMPLEMENTED(bi_untrace)
VORLE_UNIMPLEMENTED(bi_file_position)
VORLE_UNIMPLEMENTED(bi_file_length)
VORLE_UNIMPLEMENTED(bi_truename)
VORLE_UNIMPLEMENTED(bi_delete_file)
VORLE_UNIMPLEMENTED(bi_applyhook)

}  // namespace vorle
