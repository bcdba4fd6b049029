// The top level's side of signalling.
#pragma once

namespace vorle {

// Installs the error report, the break loop, the jump messages and the end
// of the program as the kernel's error hooks.
void install_error_hooks();

}  // namespace vorle
