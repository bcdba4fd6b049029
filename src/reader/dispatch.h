// The number-sign syntaxes: the dispatching macro function on the readtable
// entry of "#" builds complex numbers and structures through two hooks, so
// that the reader does not depend on the number and structure modules.
#pragma once

#include "kernel/node.h"

namespace vorle {


// Makes the structure of #S(type slot value ...) from the list read.  The
// structure module installs its builder at start-up; until then the list is
// refused as "bad structure initialization list".
extern Node* (*read_struct_hook)(Node* list);
Node* read_struct_default(Node* list);

}  // namespace vorle
