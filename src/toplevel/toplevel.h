// The read-eval-print step that the top-level loop and the break loop share.
#pragma once

#include "kernel/node.h"

namespace vorle {

// Prints the prompt on stream: the name of the current package unless it is
// USER, then "> " (level 0, only when standard input is a terminal) or, in a
// break loop (always), a space, the level and "> ".
void print_prompt(Node* stream, int level);

// Reads one expression (not recursive, not preserving white space) into
// form, a protected location; false at end of input.  When the last read
// from the same source was left by an error or an interrupt, the rest of
// that form is skipped first (except at a terminal, where the rest of the
// line is discarded instead).
bool read_toplevel_form(Node* stream, Node*& form);

// Called on entering a break loop that cannot be continued: a top-level
// read under way is given up, so the loop's own reads skip the rest of its
// form.
void toplevel_abandon_read();

// Shifts the history variables + ++ +++ - around the form, evaluates it and
// shifts * ** *** with its primary value.
void evaluate_with_history(Node* form);

// A fresh line on stream, then each value of the multiple-value buffer
// printed with escapes and followed by a newline.
void print_values(Node* stream);

}  // namespace vorle
