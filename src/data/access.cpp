// Element access by the Common Lisp names: SCHAR, SVREF, VECTORP and the
// list positions FIFTH to TENTH (FIRST to FOURTH are the CAR to CADDDR
// routines under a second name).
#include "data/string_messages.h"
#include "kernel/args.h"
#include "kernel/functable.h"
#include "kernel/symbols.h"
#include "kernel/store.h"

namespace vorle {

namespace {

// The element at position n of a list: NIL past its end; anything but a
// list signals "bad argument type".
Node* list_position(int n) {
  Node* list = next_list_argument();
  last_argument();
  Node* p = list;
  for (; n > 0 && consp(p); --n) p = p->cdr;
  return consp(p) ? p->car : NIL;
}

int64_t checked_index(Node* index, int64_t size) {
  int64_t i = fixnum_value(index);
  if (i < 0 || i >= size) signal_error(str_msg::index_out_of_range, index);
  return i;
}

}  // namespace

Node* bi_schar() {
  Node* s = next_string_argument();
  Node* index = next_fixnum_argument();
  last_argument();
  return char_node(static_cast<unsigned char>(string_chars(s)[checked_index(index, string_length(s))]));
}

Node* bi_svref() {
  Node* v = next_argument_of_type(ARRAY);
  Node* index = next_fixnum_argument();
  last_argument();
  return vector_ref(v, checked_index(index, vector_size(v)));
}

// Strings are vectors of characters.
Node* bi_vectorp() {
  Node* x = next_argument();
  last_argument();
  return arrayp(x) || stringp(x) ? s_t : NIL;
}

Node* bi_fifth() { return list_position(4); }
Node* bi_sixth() { return list_position(5); }
Node* bi_seventh() { return list_position(6); }
Node* bi_eighth() { return list_position(7); }
Node* bi_ninth() { return list_position(8); }
Node* bi_tenth() { return list_position(9); }

}  // namespace vorle
