// The array built-ins MAKE-ARRAY, VECTOR and AREF.  Arrays are
// one-dimensional vectors of node pointers; AREF also indexes strings.
#include "data/string_messages.h"
#include "kernel/args.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/functable.h"

namespace vorle {

namespace {

// The number of conses of a list, counting no further than limit + 1: that
// is enough to tell whether it has exactly limit elements, and it ends on a
// circular list.
int64_t list_length_upto(Node* list, int64_t limit) {
  int64_t n = 0;
  for (; consp(list) && n <= limit; list = list->cdr) ++n;
  return n;
}

// Fills a new array from :INITIAL-CONTENTS: a string, list or array of
// exactly the array's size.  NIL leaves every element NIL.
void fill_from_contents(Node* array, Node* contents) {
  const int64_t size = vector_size(array);
  if (contents == NIL) return;
  if (stringp(contents)) {
    if (string_length(contents) != size) signal_error(str_msg::wrong_contents_length);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(string_chars(contents));
    for (int64_t i = 0; i < size; ++i) vector_set(array, i, char_node(s[i]));
  } else if (consp(contents)) {
    if (list_length_upto(contents, size) != size) signal_error(str_msg::wrong_contents_length);
    Node* p = contents;
    for (int64_t i = 0; i < size; ++i, p = p->cdr) vector_set(array, i, p->car);
  } else if (arrayp(contents)) {
    if (vector_size(contents) != size) signal_error(str_msg::wrong_contents_length);
    for (int64_t i = 0; i < size; ++i) vector_set(array, i, vector_ref(contents, i));
  } else {
    bad_argument(contents);
  }
}

}  // namespace

// :INITIAL-CONTENTS is looked up first; :INITIAL-ELEMENT only when it is
// absent, so giving both leaves :INITIAL-ELEMENT for the final keyword check.
Node* bi_make_array() {
  Node* size = next_fixnum_argument();
  const int64_t n = fixnum_value(size);
  if (n < 0 || n > MAX_VECTOR_SLOTS) signal_error(str_msg::out_of_range, size);
  Node* contents = NIL;
  Node* element = NIL;
  bool have_contents = get_keyword_argument(k_initial_contents, contents);
  if (!have_contents) get_keyword_argument(k_initial_element, element);
  check_no_other_keywords();
  // The keyword values stay on the argument stack, which protects them.
  Node* array = new_vector(n);
  if (have_contents) {
    Protect guard{array};
    fill_from_contents(array, contents);
  } else if (element != NIL) {
    for (int64_t i = 0; i < n; ++i) vector_set(array, i, element);
  }
  return array;
}

Node* bi_vector() {
  const int n = arg_count;
  // The arguments stay on the argument stack while the array is made.
  Node* array = new_vector(n);
  for (int i = 0; i < n; ++i) vector_set(array, i, next_argument());
  return array;
}

Node* bi_aref() {
  Node* seq = next_argument();
  Node* index = next_fixnum_argument();
  last_argument();
  const int64_t i = fixnum_value(index);
  if (stringp(seq)) {
    if (i < 0 || i >= string_length(seq)) signal_error(str_msg::string_index_out_of_bounds, index);
    return char_node(static_cast<unsigned char>(string_chars(seq)[i]));
  }
  if (arrayp(seq)) {
    if (i < 0 || i >= vector_size(seq)) signal_error(str_msg::array_index_out_of_bounds, index);
    return vector_ref(seq, i);
  }
  bad_argument(seq);
}

}  // namespace vorle
