// The trace entry points of the evaluator.  They print nothing yet: the
// trace output of TRACE and UNTRACE replaces this file.
#include "eval/eval.h"

namespace vorle {

void trace_entering(Node*, int, Node**) {}
void trace_exiting(Node*) {}

}  // namespace vorle
