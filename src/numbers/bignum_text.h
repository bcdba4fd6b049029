// Integers to and from text in any radix from 2 to 36, for the reader, the
// printer and FORMAT.
#pragma once

#include "kernel/node.h"

#include <cstdint>
#include <string>

namespace vorle {

// text holds an optional sign (+ or -) and digits of the radix (letters in
// either case for weights 10 to 35); conversion stops at the first other
// character.  The result is normalised: a FIXNUM when it fits.  Allocates.
Node* integer_from_digits(const char* text, int64_t length, int radix);

// The digits of a FIXNUM or BIGNUM in the radix (anything outside 2..36
// means 10), upper-case letters above 9, "-" before a negative value, and
// "0" for zero.  A BIGNUM needing more than 1,000,000 characters signals
// "bignum too large to convert to string".
std::string integer_to_text(const Node* n, int radix);

}  // namespace vorle
