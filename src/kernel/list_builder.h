// Building a list front to back.
#pragma once

#include "kernel/roots.h"
#include "kernel/store.h"

namespace vorle {

// The head is protected for the builder's life; the tail is reachable from
// it, so every cons made so far survives the next allocation.
class ListBuilder {
 public:
  ListBuilder() : guard_{head_} {}
  void add(Node* x) {
    Node* cell = cons(x, NIL);
    if (tail_ == NIL)
      head_ = cell;
    else
      tail_->cdr = cell;
    tail_ = cell;
  }
  Node* list() const { return head_; }
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

 private:
  Node* head_ = NIL;
  Node* tail_ = NIL;
  Protect<1> guard_;
};

}  // namespace vorle
