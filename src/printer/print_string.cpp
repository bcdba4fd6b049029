// Printing to a new string: PRINC-TO-STRING, PRIN1-TO-STRING and
// WRITE-TO-STRING.
#include "eval/binding.h"
#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/functable.h"
#include "kernel/symbols.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"

namespace vorle {

namespace {

Node* print_to_string(Node* obj, bool escape) {
  Node* stream = NIL;
  Protect guard{obj, stream};
  stream = new_unnamed_stream();
  print_object(stream, obj, escape);
  return stream_drain_to_string(stream);
}

// Ends the dynamic bindings made for one call, also when it is left by a
// jump (the context it jumps to restores the same list).
class DynamicScope {
 public:
  DynamicScope() : saved_(dyn_env) {}
  ~DynamicScope() { unbind_to(saved_); }
  DynamicScope(const DynamicScope&) = delete;
  DynamicScope& operator=(const DynamicScope&) = delete;

 private:
  Node* saved_;
};

}  // namespace

Node* bi_princ_to_string() {
  Node* obj = next_argument();
  last_argument();
  return print_to_string(obj, false);
}

Node* bi_prin1_to_string() {
  Node* obj = next_argument();
  last_argument();
  return print_to_string(obj, true);
}

// (WRITE-TO-STRING object &key :escape :base :case :level :length :pretty):
// :ESCAPE chooses PRIN1 (the default) or PRINC style; :BASE, :CASE, :LEVEL
// and :LENGTH bind *PRINT-BASE*, *PRINT-CASE*, *PRINT-LEVEL* and
// *PRINT-LENGTH* for the call; :PRETTY is accepted and has no effect.
Node* bi_write_to_string() {
  Node* obj = next_argument();
  Node* value = NIL;
  Node* key = NIL;
  Protect guard{obj, value, key};
  DynamicScope scope;
  bool escape = true;
  key = enter_symbol(":ESCAPE");
  if (get_keyword_argument(key, value)) escape = value != NIL;
  struct Binding {
    const char* keyword;
    Node* variable;
  } bindings[] = {{":BASE", sv_print_base},
                  {":CASE", sv_print_case},
                  {":LEVEL", sv_print_level},
                  {":LENGTH", sv_print_length}};
  for (const Binding& b : bindings) {
    key = enter_symbol(b.keyword);
    if (get_keyword_argument(key, value)) bind_special(b.variable, value);
  }
  key = enter_symbol(":PRETTY");
  get_keyword_argument(key, value);
  check_no_other_keywords();
  return print_to_string(obj, escape);
}

}  // namespace vorle
