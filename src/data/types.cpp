// TYPE-OF and TYPEP.
#include "data/types.h"

#include "data/data_messages.h"
#include "kernel/args.h"
#include "eval/equality.h"
#include "kernel/symbols.h"
#include "eval/test_calls.h"

namespace vorle {

// Maps type names to node codes and tests or names the type of a value. TYPEP takes its two
// arguments and hands them to type_test, which sends a symbol specifier to symbol_type_test and
// takes a list specifier apart itself, recursing for NOT, AND and OR. Names that cover several
// node types, or depend on the value, are decided first; the remaining ones are settled by
// comparing the code from type_code_of_symbol with the node's own. TYPE-OF goes the other way,
// from node code to symbol.
int type_code_of_symbol(const Node* sym) {
  if (sym == NIL) return TYPE_CODE_NONE;
  if (sym == s_t) return TYPE_CODE_ANY;
  if (sym == s_cons || sym == s_list) return CONS;
  if (sym == s_array) return ARRAY;
  if (sym == s_string) return STRING;
  if (sym == s_symbol) return SYMBOL;
  if (sym == s_subr) return SUBR;
  if (sym == s_fsubr) return FSUBR;
  if (sym == s_fixnum) return FIXNUM;
  if (sym == s_flonum) return FLONUM;
  if (sym == s_ratio) return RATIO;
  if (sym == s_bignum) return BIGNUM;
  if (sym == s_object) return OBJECT;
  if (sym == s_file_stream) return FILE_STREAM;
  if (sym == s_closure) return CLOSURE;
  if (sym == s_character) return CHARACTER;
  if (sym == s_unnamed_stream) return UNNAMED_STREAM;
  if (sym == s_struct) return STRUCT;
  if (sym == s_complex) return COMPLEX;
  if (sym == s_package) return PACKAGE;
  return TYPE_CODE_NONE;
}

namespace {

inline bool is_number_type(int t) {
  return t == FIXNUM || t == FLONUM || t == BIGNUM || t == COMPLEX || t == RATIO;
}

// The order of the tests matters: those above the NIL line see NIL as a SYMBOL node, so NIL passes
// ATOM and FUNCTION, while the later ones never see it.
bool symbol_type_test(Node* x, Node* spec) {
  const int t = type_of(x);
  if (spec == s_t) return true;
  if (spec == s_null) return x == NIL;
  if (spec == s_atom) return t != CONS;
  if (spec == s_stream) return t == FILE_STREAM || t == UNNAMED_STREAM;
  // An FSUBR is not a function here.
  if (spec == s_function) return t == SUBR || t == CLOSURE || t == SYMBOL || (t == CONS && x->car == s_lambda);
  // LIST maps to the CONS code, which NIL's SYMBOL code would fail to match in the last
  // comparison, so NIL is settled here.
  if (x == NIL) return spec == s_list || spec == s_symbol;
  if (t == STRUCT) {
    // Included types are not consulted: only the structure's own type.
    Node* type = vector_size(x) > 0 ? vector_ref(x, 0) : NIL;
    // A hash table is a STRUCT node whose slot 0 is s_hash_table; it matches that symbol but not
    // STRUCT.
    return (spec == s_struct && type != s_hash_table) || spec == type;
  }
  if (spec == s_number) return is_number_type(t);
  if (spec == s_integer) return t == FIXNUM || t == BIGNUM;
  if (spec == s_real) return t == FIXNUM || t == FLONUM || t == BIGNUM || t == RATIO;
  if (spec == s_rational) return t == FIXNUM || t == BIGNUM || t == RATIO;
  return type_code_of_symbol(spec) == t;
}

// True when the list has exactly one element.
inline bool one_element(const Node* l) { return consp(l) && l->cdr == NIL; }

}  // namespace

bool type_test(Node* x, Node* spec) {
  if (symbolp(spec)) return symbol_type_test(x, spec);
  if (!consp(spec)) signal_error(datamsg::bad_type_specifier, spec);
  check_system_stack();
  Node* head = spec->car;
  Node* args = spec->cdr;
  // With no argument or more than one, the form falls through to the error at the end.
  if (head == s_not && one_element(args)) return !type_test(x, args->car);
  if (head == s_satisfies && one_element(args)) return test_one(x, args->car, NIL, true);
  if (head == s_object && one_element(args)) {
    if (!objectp(x) || vector_size(x) == 0) return false;
    Node* klass = vector_ref(x, 0);
    Node* c = args->car;
    // The class may be given as the object itself or as a symbol whose value is that object.
    return klass == c || (symbolp(c) && klass == symbol_value(c));
  }
  if (head == s_and || head == s_or) {
    // AND stops at the first false element, OR at the first true one.
    const bool stop_at = head == s_or;
    // An element may be a SATISFIES test that runs Lisp code, so the values still needed are
    // protected across the calls.
    Protect guard{x, spec, args};
    for (int64_t steps = 0; consp(args); args = args->cdr) {
      // A list that ends cannot have more conses than the store has nodes, so a higher count means
      // a cycle.
      if (++steps > store.total_nodes) signal_error(msg::circular_list);
      if (type_test(x, args->car) == stop_at) return stop_at;
    }
    // No element stopped the loop: AND gives true and OR false, also for an empty (AND) or (OR).
    return !stop_at;
  }
  if (head == s_member) {
    for (int64_t steps = 0; consp(args); args = args->cdr) {
      if (++steps > store.total_nodes) signal_error(msg::circular_list);
      if (eql_values(x, args->car)) return true;
    }
    return false;
  }
  signal_error(datamsg::bad_type_specifier, spec);
}

Node* bi_type_of() {
  Node* x = next_argument();
  last_argument();
  switch (type_of(x)) {
    case SUBR: return s_subr;
    case FSUBR: return s_fsubr;
    case FIXNUM: return s_fixnum;
    case FLONUM: return s_flonum;
    case STRING: return s_string;
    case FILE_STREAM: return s_file_stream;
    case CHARACTER: return s_character;
    case BIGNUM: return s_bignum;
    case CONS: return s_cons;
    case COMPLEX: return s_complex;
    case RATIO: return s_ratio;
    case UNNAMED_STREAM: return s_unnamed_stream;
    case OBJECT: return s_object;
    case ARRAY: return s_array;
    case CLOSURE: return s_closure;
    case PACKAGE: return s_package;
    case SYMBOL: return x == NIL ? s_list : s_symbol;
    case STRUCT: return vector_size(x) > 0 ? vector_ref(x, 0) : NIL;
    default: signal_error(datamsg::bad_node_type);
  }
}

Node* bi_typep() {
  Node* x = next_argument();
  Node* spec = next_argument();
  last_argument();
  return type_test(x, spec) ? s_t : NIL;
}

}  // namespace vorle
