// The printed lines of TRACE.
#pragma once

namespace vorle {

// Installs the writer of the trace lines as the evaluator's hook.
void install_trace_lines();

}  // namespace vorle
