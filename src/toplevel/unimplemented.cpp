// Built-ins that are not written yet.  Each one signals "function not
// implemented"; delete a line here when the built-in itself lands.
#include "toplevel/functable.h"
#include "toplevel/errors.h"
#include "toplevel/messages.h"

namespace vorle {

Node* bi_not_implemented() { signal_error(msg::function_not_implemented); }

#define VORLE_UNIMPLEMENTED(fn) \
  Node* fn() { return bi_not_implemented(); }

VORLE_UNIMPLEMENTED(bi_minusp)
VORLE_UNIMPLEMENTED(bi_zerop)
VORLE_UNIMPLEMENTED(bi_plusp)
VORLE_UNIMPLEMENTED(bi_evenp)
VORLE_UNIMPLEMENTED(bi_oddp)
VORLE_UNIMPLEMENTED(bi_evalhook)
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
VORLE_UNIMPLEMENTED(bi_gcd)
VORLE_UNIMPLEMENTED(bi_trace)
VORLE_UNIMPLEMENTED(bi_untrace)
VORLE_UNIMPLEMENTED(bi_asin)
VORLE_UNIMPLEMENTED(bi_acos)
VORLE_UNIMPLEMENTED(bi_atan)
VORLE_UNIMPLEMENTED(bi_applyhook)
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
