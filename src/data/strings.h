// Strings as the string and character built-ins take them: string
// designators and the bounds keywords.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

// Takes the next argument as a string designator: a STRING is taken itself
// and a SYMBOL stands for its print-name string (not a copy); anything else
// signals "bad argument type" with it.
Node* next_string_designator();

// The part of a string that a start and an end keyword select.
struct StringBounds {
  int64_t start;
  int64_t end;
};

// Takes the bounds keywords of a string of the given length from the
// unread keyword arguments.  A start, when given, must be a FIXNUM ("bad
// argument type") from 0 to the length ("string index out of bounds" with
// it); absent means 0.  An end that is absent or NIL means the length;
// otherwise it is checked as the start is.  An end below the start signals
// "starting index error" with the start.
StringBounds get_string_bounds(Node* start_key, Node* end_key, int64_t length);

}  // namespace vorle
