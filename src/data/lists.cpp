// The list builders and walkers: CAR, CDR and the CxR compositions, CONS,
// LIST, LIST*, BUTLAST, APPEND, LAST, NTH, NTHCDR, LENGTH, LIST-LENGTH,
// RPLACA, RPLACD and NCONC.
#include "data/list_messages.h"
#include "data/list_util.h"
#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "kernel/list_builder.h"

namespace vorle {

void signal_circular_list() { signal_error(msg::circular_list); }

int64_t list_length_bounded(const Node* list) {
  const int64_t bound = list_cycle_bound();
  int64_t n = 0;
  for (; consp(list); list = list->cdr)
    if (++n > bound) [[unlikely]] signal_circular_list();
  return n;
}

Node* last_cons_bounded(Node* list) {
  const int64_t bound = list_cycle_bound();
  int64_t n = 0;
  while (consp(list->cdr)) {
    list = list->cdr;
    if (++n > bound) [[unlikely]] signal_circular_list();
  }
  return list;
}

namespace {

// Appends fresh copies of the first n elements of list to out.  The source
// is not changed while it is copied, since no Lisp code runs here.
void copy_onto(Node* list, int64_t n, ListBuilder& out) {
  for (; n > 0 && consp(list); --n, list = list->cdr) out.add(list->car);
}

// The CxR walker: path holds the letters to apply, first letter first
// ("da" for CADR: a CDR, then a CAR).
Node* walk_path(const char* path) {
  Node* x = next_list_argument();
  last_argument();
  for (; *path; ++path) {
    if (consp(x))
      x = *path == 'a' ? x->car : x->cdr;
    else if (x == NIL)
      return NIL;
    else
      signal_error(lmsg::bad_argument);
  }
  return x;
}

// A non-negative fixnum argument; a negative one signals "bad argument".
int32_t next_count_argument() {
  int32_t n = fixnum_value(next_fixnum_argument());
  if (n < 0) signal_error(lmsg::bad_argument);
  return n;
}

Node* nth_tail() {
  int32_t n = next_count_argument();
  Node* list = next_list_argument();
  last_argument();
  for (; n > 0 && consp(list); --n) list = list->cdr;
  return list;
}

}  // namespace

Node* bi_car() {
  Node* x = next_list_argument();
  last_argument();
  return car_or_nil(x);
}

Node* bi_cdr() {
  Node* x = next_list_argument();
  last_argument();
  return cdr_or_nil(x);
}

#define VORLE_CXR(fn, path) \
  Node* fn() { return walk_path(path); }
VORLE_CXR(bi_caar, "aa")
VORLE_CXR(bi_cadr, "da")
VORLE_CXR(bi_cdar, "ad")
VORLE_CXR(bi_cddr, "dd")
VORLE_CXR(bi_caaar, "aaa")
VORLE_CXR(bi_caadr, "daa")
VORLE_CXR(bi_cadar, "ada")
VORLE_CXR(bi_caddr, "dda")
VORLE_CXR(bi_cdaar, "aad")
VORLE_CXR(bi_cdadr, "dad")
VORLE_CXR(bi_cddar, "add")
VORLE_CXR(bi_cdddr, "ddd")
VORLE_CXR(bi_caaaar, "aaaa")
VORLE_CXR(bi_caaadr, "daaa")
VORLE_CXR(bi_caadar, "adaa")
VORLE_CXR(bi_caaddr, "ddaa")
VORLE_CXR(bi_cadaar, "aada")
VORLE_CXR(bi_cadadr, "dada")
VORLE_CXR(bi_caddar, "adda")
VORLE_CXR(bi_cadddr, "ddda")
VORLE_CXR(bi_cdaaar, "aaad")
VORLE_CXR(bi_cdaadr, "daad")
VORLE_CXR(bi_cdadar, "adad")
VORLE_CXR(bi_cdaddr, "ddad")
VORLE_CXR(bi_cddaar, "aadd")
VORLE_CXR(bi_cddadr, "dadd")
VORLE_CXR(bi_cdddar, "addd")
VORLE_CXR(bi_cddddr, "dddd")
#undef VORLE_CXR

Node* bi_cons() {
  Node* a = next_argument();
  Node* d = next_argument();
  last_argument();
  return cons(a, d);
}

// The arguments stay in the frame while the list is built from its end.
Node* bi_list() {
  Node** args = arg_ptr;
  int n = arg_count;
  Node* result = NIL;
  Protect guard{result};
  for (int i = n - 1; i >= 0; --i) result = cons(args[i], result);
  arg_ptr += n;
  arg_count = 0;
  return result;
}

Node* bi_list_star() {
  if (arg_count <= 0) too_few_arguments();
  Node** args = arg_ptr;
  int n = arg_count;
  Node* result = args[n - 1];
  Protect guard{result};
  for (int i = n - 2; i >= 0; --i) result = cons(args[i], result);
  arg_ptr += n;
  arg_count = 0;
  return result;
}

Node* bi_butlast() {
  Node* list = next_list_argument();
  int32_t n = 1;
  if (more_arguments()) {
    Node* a = next_fixnum_argument();
    n = fixnum_value(a);
    if (n < 0) signal_error(lmsg::bad_index, a);
  }
  last_argument();
  int64_t keep = list_length_bounded(list) - n;
  if (keep < 1) return NIL;
  ListBuilder copy;
  copy_onto(list, keep, copy);
  return copy.list();
}

// Every argument but the last is counted, checked to end in NIL and copied;
// the last one becomes the final CDR as it is.
Node* bi_append() {
  if (arg_count == 0) return NIL;
  ListBuilder joined;
  while (arg_count > 1) {
    Node* a = next_argument();
    if (a == NIL) continue;
    if (!consp(a)) bad_argument(a);
    const int64_t bound = list_cycle_bound();
    int64_t n = 0;
    const Node* p = a;
    for (; consp(p); p = p->cdr)
      if (++n > bound) signal_circular_list();
    if (p != NIL) bad_argument(a);
    copy_onto(a, n, joined);
  }
  joined.finish(next_argument());
  return joined.list();
}

Node* bi_last() {
  Node* list = next_list_argument();
  last_argument();
  if (list == NIL) return NIL;
  return last_cons_bounded(list);
}

Node* bi_nthcdr() { return nth_tail(); }

// Past the end of a dotted list NTH answers the tail atom itself.
Node* bi_nth() {
  Node* x = nth_tail();
  return consp(x) ? x->car : x;
}

Node* bi_length() {
  Node* x = next_argument();
  last_argument();
  int64_t n;
  if (x == NIL || consp(x))
    n = list_length_bounded(x);
  else if (stringp(x))
    n = string_length(x);
  else if (arrayp(x))
    n = vector_size(x);
  else
    bad_argument(x);
  return make_fixnum(n);
}

// Two pointers, one twice as fast: when the cons the fast one passes halfway
// through its step is the slow one, the list is circular.
Node* bi_list_length() {
  Node* list = next_list_argument();
  last_argument();
  Node* fast = list;
  Node* slow = list;
  int64_t n = 0;
  for (;;) {
    if (!consp(fast)) break;
    Node* mid = fast->cdr;
    if (!consp(mid)) {
      ++n;
      break;
    }
    if (mid == slow) return NIL;
    fast = mid->cdr;
    slow = slow->cdr;
    n += 2;
  }
  return make_fixnum(n);
}

Node* bi_rplaca() {
  Node* c = next_argument_of_type(CONS);
  Node* v = next_argument();
  last_argument();
  note_code_write(c);
  set_car(c, v);
  return c;
}

Node* bi_rplacd() {
  Node* c = next_argument_of_type(CONS);
  Node* v = next_argument();
  last_argument();
  note_code_write(c);
  set_cdr(c, v);
  return c;
}

// Each non-NIL argument but the last is linked onto the previous one's last
// cons; its own last cons is found before the link is made.
Node* bi_nconc() {
  if (arg_count == 0) return NIL;
  Node* result = NIL;
  Node* last = NIL;
  while (arg_count > 1) {
    Node* a = next_argument();
    if (a == NIL) continue;
    if (!consp(a)) bad_argument(a);
    Node* end = last_cons_bounded(a);
    if (result == NIL)
      result = a;
    else {
      note_code_write(last);
      set_cdr(last, a);
    }
    last = end;
  }
  Node* final = next_argument();
  if (result == NIL) return final;
  note_code_write(last);
  set_cdr(last, final);
  return result;
}

}  // namespace vorle
