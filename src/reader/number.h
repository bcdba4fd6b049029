// Number syntax: which tokens are numbers and what numbers they are, the
// radix number reader of the #B/#O/#X/#nR syntaxes, and text to integer.
//
// The reading radix is the value of *READ-BASE* when it is a FIXNUM from 2
// to 36, else 10.  A token is an integer in that radix (12, -12, +12, FF
// under radix 16), a ratio in that radix (1/2, -3/4), a decimal integer with
// a trailing period (12.), or a decimal flonum (1.5, .5, -1.5e3, 1e5, 1.E2;
// the markers D, F, S and L read as E does when exponent digits follow:
// 1.5d0, -2.5L-1).
#pragma once

#include "kernel/node.h"

namespace vorle {

// The value of *READ-BASE* as a radix.
int reading_radix();

// The weight of c as a digit in the radix (ASCII digits and letters only),
// or -1.
int digit_weight(int c, int radix);

// Answers whether the token text (without escapes) is a number in the
// current reading radix.  With convert true, *number receives the number
// (the conversion may allocate and signals "invalid rational number" for a
// zero denominator); without it nothing is allocated.
bool number_token_test(const char* text, bool convert = false, Node** number = nullptr);

// Reads an integer or ratio in the radix straight from the stream.
Node* read_radix_number(Node* stream, int radix);

// A FIXNUM, or a BIGNUM when the value does not fit 32 bits.  The text is an
// optional sign and digits of the radix.
Node* integer_from_text(const char* text, int radix);

}  // namespace vorle
