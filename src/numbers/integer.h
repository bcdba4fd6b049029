// Integers of any size as FIXNUM or BIGNUM nodes, to and from native 64-bit
// values.
//
// A BIGNUM keeps a sign unit (0 for zero and positive values, 1 for
// negative ones) followed by n >= 2 magnitude digits of 16 bits, most
// significant first; canonical values carry no leading zero digits beyond
// the two-digit minimum.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

// A FIXNUM when v fits in 32 signed bits, else a canonical BIGNUM.  Allocates.
Node* make_integer(int64_t v);

// The value of a FIXNUM or BIGNUM; false for other nodes and for BIGNUMs
// outside the 64-bit range.
bool integer_to_int64(const Node* n, int64_t& out);

}  // namespace vorle
