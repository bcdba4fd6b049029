// The top level's side of signalling.
#pragma once

namespace vorle {

// Installs the hooks of the lower floors: the kernel's error hooks (the
// report, the break loop, the jump messages, the end of the program), the
// console's (the interrupt keys, the status line) and the host's (a
// collection, its errors).
void install_hooks();

}  // namespace vorle
