// The slow paths of the bounded list walks.
#include "eval/walk.h"

#include "host/console.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <algorithm>

namespace vorle {

void walk_overrun(const char* message) { signal_error(message ? message : msg::circular_list); }

void ListWalk::checkpoint(const Node* cell) {
  if (taken_ > limit_) walk_overrun(message_);
  if (taken_ == next_save_) {
    saved_ = cell;
    next_save_ *= 2;
  }
  if (taken_ % POLL_INTERVAL == 0) {
    // The keyboard check may jump (Ctrl-C, Ctrl-B): the walk's caller may
    // keep native state, so the jump must travel as an exception.
    NativeSection native;
    break_check();
  }
  int64_t next_poll = (taken_ / POLL_INTERVAL + 1) * POLL_INTERVAL;
  checkpoint_ = std::min({next_save_, next_poll, limit_ + 1});
}

}  // namespace vorle
