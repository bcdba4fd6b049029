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
  // Ends the list with rest as the last CDR (a dotted tail, or a list
  // joined as it is); with nothing added, the list is rest.  Nothing is
  // added after.
  void finish(Node* rest) {
    if (tail_ == NIL)
      head_ = rest;
    else
      tail_->cdr = rest;
  }
  bool empty() const { return tail_ == NIL; }
  Node* list() const { return head_; }
  ListBuilder(const ListBuilder&) = delete;
  ListBuilder& operator=(const ListBuilder&) = delete;

 private:
  Node* head_ = NIL;
  Node* tail_ = NIL;
  Protect<1> guard_;
};

}  // namespace vorle
