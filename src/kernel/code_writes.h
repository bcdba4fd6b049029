// Writes to the conses of analysed code.
//
// The evaluator analyses a closure body once into a tree of operations (see
// eval/analysed.h) and marks every cons it read the structure of the code
// from with CONS_IN_ANALYSED_CODE.  Every built-in that changes the CAR or
// CDR of an existing cons calls note_code_write on it first: a write to a
// marked cons advances code_epoch, which makes every analysis stale (the
// next evaluation sees the changed form), and keeps what the cons held
// reachable while analysed code that started earlier may still walk it.
// Fresh conses that no program has seen yet need no call.
#pragma once

#include "kernel/node.h"

#include <cstdint>
#include <vector>

namespace vorle {

// The flag of a cons whose structure an analysis depends on.
constexpr uint8_t CONS_IN_ANALYSED_CODE = 0x02;

// Advanced by every write to a marked cons (and by the other changes that
// make analyses stale: a special-form cell or a special proclamation).
extern uint64_t code_epoch;

// The old CARs and CDRs of written marked conses: collector roots until no
// analysed code that began before the writes is running.
extern std::vector<Node*> code_write_remains;

[[gnu::noinline]] void note_analysed_code_write(Node* cell);

// Call before writing cell->car or cell->cdr of a cons a program may hold.
inline void note_code_write(Node* cell) {
  if (cell->flags & CONS_IN_ANALYSED_CODE) [[unlikely]] note_analysed_code_write(cell);
}

// Something other than a cons write that changes what analysed code means.
inline void note_code_change() { ++code_epoch; }

}  // namespace vorle
