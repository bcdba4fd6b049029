// The calls of the :TEST / :TEST-NOT / :KEY protocol (the keywords are taken
// by get_test_arguments and get_key_argument, kernel/args.h).
#pragma once

#include "kernel/node.h"

namespace vorle {

// Applies fn to the one argument x through a fresh argument frame.
Node* apply_one(Node* fn, Node* x);

// The tests: each returns whether the truth of the function's value (NIL or
// not) equals expected.  A key of NIL means no key.
//   test_one:            fn(key(x))
//   test_two:            fn(a, key(b)) -- the key goes on the second argument
//                        only; when fn is the current function of EQL the
//                        answer is eql_values computed directly
//   test_two_symmetric:  fn(key(a), key(b)), with the same EQL shortcut
// The arguments are protected by the routines themselves.
bool test_one(Node* x, Node* fn, Node* key, bool expected);
bool test_two(Node* a, Node* b, Node* fn, Node* key, bool expected);
bool test_two_symmetric(Node* a, Node* b, Node* fn, Node* key, bool expected);

}  // namespace vorle
