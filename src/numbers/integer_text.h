// Text to integer: the digits of an integer in any radix from 2 to 36 as a
// FIXNUM, or as a BIGNUM when the value does not fit 32 bits.
#pragma once

#include "store/node.h"

#include <cstdint>

namespace vorle {

// text holds an optional sign (+ or -) and digits of the radix (letters in
// either case for weights 10 to 35).  Conversion stops at the first
// character that is not such a digit.  The BIGNUM gets floor(digits * ln r /
// ln 65536) + 1 digits (at least two), is filled by repeated x := x * r + d,
// and comes back as a FIXNUM when it fits.  Allocates.
Node* integer_from_digits(const char* text, int64_t length, int radix);

}  // namespace vorle
