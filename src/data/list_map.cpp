// The mapping functions MAPC, MAPCAR, MAPL, MAPLIST, MAPCAN and MAPCON: one
// engine that passes either the elements or the successive tails of its
// lists, and either returns the first list, collects the values or joins them
// destructively.
#include "data/list_messages.h"
#include "data/list_util.h"
#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "eval/eval.h"

namespace vorle {

namespace {

enum class MapResult { FIRST_LIST, COLLECT, JOIN };

// Puts the argument stack pointer back when the engine ends normally; a
// non-local exit restores it from the context frame it reaches.
struct ArgStackMark {
  Node** saved = arg_sp;
  ~ArgStackMark() { arg_sp = saved; }
};

Node* map_lists(bool pass_tails, MapResult how) {
  Node* fn = next_argument();
  Node** lists = arg_ptr;
  next_list_argument();
  while (more_arguments()) next_list_argument();
  const int n = static_cast<int>(arg_ptr - lists);

  // The current position in each list lives in slots above the frame, so the
  // collector sees it and the function may change the lists freely: every
  // position was taken before the call.
  ArgStackMark mark;
  Node** pos = arg_sp;
  for (int i = 0; i < n; ++i) arg_push(lists[i]);

  Node* head = NIL;
  Node* tail = NIL;
  Protect guard{head, tail};
  const int64_t bound = list_cycle_bound();
  int64_t passes = 0;
  for (;;) {
    for (int i = 0; i < n; ++i)
      if (!consp(pos[i])) goto done;
    Node** frame = begin_frame(fn);
    for (int i = 0; i < n; ++i) arg_push(pass_tails ? pos[i] : pos[i]->car);
    for (int i = 0; i < n; ++i) pos[i] = pos[i]->cdr;
    finish_frame(frame, n);
    Node* v = apply_frame(n);
    switch (how) {
      case MapResult::FIRST_LIST:
        break;
      case MapResult::COLLECT: {
        Node* c = cons(v, NIL);
        if (head == NIL)
          head = c;
        else
          set_cdr(tail, c);
        tail = c;
        break;
      }
      case MapResult::JOIN:
        if (v == NIL) break;
        if (!consp(v)) signal_error(lmsg::non_list_to_concatenate, v);
        if (head == NIL)
          head = v;
        else {
          note_code_write(tail);
          set_cdr(tail, v);
        }
        tail = last_cons_bounded(v);
        break;
    }
    if (++passes > bound) signal_circular_list();
  }
done:
  return how == MapResult::FIRST_LIST ? lists[0] : head;
}

}  // namespace

Node* bi_mapc() { return map_lists(false, MapResult::FIRST_LIST); }
Node* bi_mapcar() { return map_lists(false, MapResult::COLLECT); }
Node* bi_mapcan() { return map_lists(false, MapResult::JOIN); }
Node* bi_mapl() { return map_lists(true, MapResult::FIRST_LIST); }
Node* bi_maplist() { return map_lists(true, MapResult::COLLECT); }
Node* bi_mapcon() { return map_lists(true, MapResult::JOIN); }

}  // namespace vorle
