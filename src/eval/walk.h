// The bound of a native walk over a list that a program gave.
//
// A walk that follows CDRs in native code (a binding list, PROGV's lists, the
// forms of a body, a lambda list) would go round a circular list for ever.
// Two checks end it with the walk's error ("circular list" unless the caller
// names another):
// - the walk remembers a cons at steps 1, 2, 4, 8 ... and meets it again
//   soon after entering a cycle, so that a walk which binds or allocates at
//   every step stops before it has made the store grow;
// - it counts the conses it passes: once it has passed more conses than the
//   node store held when the walk began, the list must be circular (this
//   catches the cycles that the first check misses while the list is
//   changed under the walk).
// A long walk also polls the keyboard now and then, so that Ctrl-C stops it
// even when it evaluates nothing.
#pragma once

#include "kernel/store.h"

#include <cstdint>

namespace vorle {

[[noreturn]] void walk_overrun(const char* message);

class ListWalk {
 public:
  ListWalk() : ListWalk(nullptr) {}
  explicit ListWalk(const char* message) : limit_(store.total_nodes), message_(message) {}

  // One more cons passed.  The first two conses are remembered here (a body
  // or a binding list is mostly that short, and the store always holds
  // more conses than two); from the fourth on the slow path decides.
  void step(const Node* cell) {
    if (cell == saved_) [[unlikely]] walk_overrun(message_);
    if (++taken_ < FIRST_CHECKPOINT) [[likely]] {
      saved_ = cell;
      return;
    }
    if (taken_ == checkpoint_) [[unlikely]] checkpoint(cell);
  }

 private:
  // The slow path: the bound, the remembered cons and the keyboard poll.
  void checkpoint(const Node* cell);

  static constexpr int64_t POLL_INTERVAL = 4096;
  static constexpr int64_t FIRST_CHECKPOINT = 4;
  int64_t taken_ = 0;
  int64_t checkpoint_ = FIRST_CHECKPOINT;
  int64_t next_save_ = FIRST_CHECKPOINT;
  int64_t limit_;
  const Node* saved_ = nullptr;  // only compared, never followed
  const char* message_;
};

}  // namespace vorle
