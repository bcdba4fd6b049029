// Argument errors, keyword arguments, the :TEST/:KEY keywords and the form
// lists of special forms.
#include "kernel/args.h"

#include "kernel/symbols.h"

namespace vorle {

void too_few_arguments() { signal_error(msg::too_few_arguments); }
void too_many_arguments() { signal_error(msg::too_many_arguments); }
void bad_argument(Node* arg) { signal_error(msg::bad_argument_type, arg); }

void too_few_forms(Node* list) { signal_error(msg::too_few_arguments, list); }
void too_many_forms(Node* list) { signal_error(msg::too_many_arguments, list); }

bool get_keyword_argument(Node* key, Node*& value) {
  if (arg_count & 1) signal_error(msg::keyword_value_missing);
  // The matching pairs gather at the front of the unread arguments in the
  // order they were found; the pairs passed over shift up to make room.
  Node** args = arg_ptr;
  int pairs = arg_count / 2;
  int moved = 0;
  for (int i = 0; i < pairs; ++i) {
    if (args[2 * i] != key) continue;
    Node* v = args[2 * i + 1];
    if (moved == 0) value = v;
    for (int j = 2 * i - 1; j >= 2 * moved; --j) args[j + 2] = args[j];
    args[2 * moved] = key;
    args[2 * moved + 1] = v;
    ++moved;
  }
  arg_ptr += 2 * moved;
  arg_count -= 2 * moved;
  return moved > 0;
}

bool get_keyword_fixnum(Node* key, int32_t& value) {
  Node* v = NIL;
  if (!get_keyword_argument(key, v)) return false;
  if (!fixnump(v)) bad_argument(v);
  value = fixnum_value(v);
  return true;
}

void check_no_other_keywords() {
  if (arg_count == 0) return;
  // Only the first :ALLOW-OTHER-KEYS pair counts; a later one is not looked at.
  for (int i = 0; i + 1 < arg_count; i += 2) {
    if (arg_ptr[i] != k_allow_other_keys) continue;
    if (arg_ptr[i + 1] == NIL) break;
    arg_ptr += arg_count;
    arg_count = 0;
    return;
  }
  too_many_arguments();
}

void get_test_arguments(Node*& fn, bool& expected) {
  if (get_keyword_argument(k_test, fn)) {
    expected = true;
  } else if (get_keyword_argument(k_test_not, fn)) {
    expected = false;
  } else {
    fn = symbol_function(s_eql);
    expected = true;
  }
}

Node* get_key_argument() {
  Node* fn = NIL;
  if (!get_keyword_argument(k_key, fn) || fn == s_identity) return NIL;
  return fn;
}

}  // namespace vorle
