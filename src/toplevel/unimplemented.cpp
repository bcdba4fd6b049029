// Built-ins that are not written yet.  Each one signals "function not
// implemented"; delete a line here when the built-in itself lands.
#include "toplevel/functable.h"
#include "eval/stacks.h"
#include "symbols/symbol.h"
#include "toplevel/errors.h"
#include "toplevel/messages.h"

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

VORLE_UNIMPLEMENTED(bi_minusp)
VORLE_UNIMPLEMENTED(bi_zerop)
VORLE_UNIMPLEMENTED(bi_plusp)
VORLE_UNIMPLEMENTED(bi_evenp)
VORLE_UNIMPLEMENTED(bi_oddp)
VORLE_UNIMPLEMENTED(bi_truncate)
VORLE_UNIMPLEMENTED(bi_float)
VORLE_UNIMPLEMENTED(bi_divide)
VORLE_UNIMPLEMENTED(bi_one_plus)
VORLE_UNIMPLEMENTED(bi_one_minus)
VORLE_UNIMPLEMENTED(bi_rem)
VORLE_UNIMPLEMENTED(bi_min)
VORLE_UNIMPLEMENTED(bi_max)
VORLE_UNIMPLEMENTED(bi_abs)
VORLE_UNIMPLEMENTED(bi_sin)
VORLE_UNIMPLEMENTED(bi_cos)
VORLE_UNIMPLEMENTED(bi_tan)
VORLE_UNIMPLEMENTED(bi_expt)
VORLE_UNIMPLEMENTED(bi_exp)
VORLE_UNIMPLEMENTED(bi_sqrt)
VORLE_UNIMPLEMENTED(bi_random)
VORLE_UNIMPLEMENTED(bi_logand)
VORLE_UNIMPLEMENTED(bi_logior)
VORLE_UNIMPLEMENTED(bi_logxor)
VORLE_UNIMPLEMENTED(bi_lognot)
VORLE_UNIMPLEMENTED(bi_logeqv)
VORLE_UNIMPLEMENTED(bi_lognand)
VORLE_UNIMPLEMENTED(bi_lognor)
VORLE_UNIMPLEMENTED(bi_logandc1)
VORLE_UNIMPLEMENTED(bi_logandc2)
VORLE_UNIMPLEMENTED(bi_logorc1)
VORLE_UNIMPLEMENTED(bi_logorc2)
VORLE_UNIMPLEMENTED(bi_logtest)
VORLE_UNIMPLEMENTED(bi_logbitp)
VORLE_UNIMPLEMENTED(bi_logcount)
VORLE_UNIMPLEMENTED(bi_integer_length)
VORLE_UNIMPLEMENTED(bi_ash)
VORLE_UNIMPLEMENTED(bi_le)
VORLE_UNIMPLEMENTED(bi_num_ne)
VORLE_UNIMPLEMENTED(bi_ge)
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
VORLE_UNIMPLEMENTED(bi_gcd)
VORLE_UNIMPLEMENTED(bi_file_position)
VORLE_UNIMPLEMENTED(bi_file_length)
VORLE_UNIMPLEMENTED(bi_truename)
VORLE_UNIMPLEMENTED(bi_delete_file)
VORLE_UNIMPLEMENTED(bi_asin)
VORLE_UNIMPLEMENTED(bi_acos)
VORLE_UNIMPLEMENTED(bi_atan)
VORLE_UNIMPLEMENTED(bi_complex)
VORLE_UNIMPLEMENTED(bi_conjugate)
VORLE_UNIMPLEMENTED(bi_realpart)
VORLE_UNIMPLEMENTED(bi_imagpart)
VORLE_UNIMPLEMENTED(bi_log)
VORLE_UNIMPLEMENTED(bi_floor)
VORLE_UNIMPLEMENTED(bi_ceiling)
VORLE_UNIMPLEMENTED(bi_round)
VORLE_UNIMPLEMENTED(bi_phase)
VORLE_UNIMPLEMENTED(bi_lcm)
VORLE_UNIMPLEMENTED(bi_mod)
VORLE_UNIMPLEMENTED(bi_numerator)
VORLE_UNIMPLEMENTED(bi_denominator)
VORLE_UNIMPLEMENTED(bi_rational)
VORLE_UNIMPLEMENTED(bi_make_random_state)

}  // namespace vorle
