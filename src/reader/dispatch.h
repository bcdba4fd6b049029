// The number-sign syntaxes: the dispatching macro function on the readtable
// entry of "#" builds complex numbers and structures through two hooks, so
// that the reader does not depend on the number and structure modules.
#pragma once

#include "kernel/node.h"

namespace vorle {

// Makes the complex number of #C(re im); re and im are whatever the list
// held.  The default builds a plain COMPLEX node of two reals, folding an
// exact zero imaginary part into the real part.
extern Node* (*read_complex_hook)(Node* re, Node* im);
Node* read_complex_default(Node* re, Node* im);

// Makes the structure of #S(type slot value ...) from the list read.  The
// structure module installs its builder at start-up; until then the list is
// refused as "bad structure initialization list".
extern Node* (*read_struct_hook)(Node* list);
Node* read_struct_default(Node* list);

}  // namespace vorle
