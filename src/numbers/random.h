// Random states.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

// A new random state (a STRUCT of type RANDOM-STATE) with the seed.
Node* make_random_state(int32_t seed);

}  // namespace vorle
