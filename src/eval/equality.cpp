// The equality predicates and the built-ins EQ, EQL and EQUAL.
#include "eval/equality.h"

#include "kernel/args.h"
#include "kernel/stackcheck.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cstring>

namespace vorle {

namespace {

// A BIGNUM's units: unit 0 the sign (1 negative), units 1..n the magnitude in
// base 65536, most significant first.  Leading zero digits carry no value,
// so they are skipped on both sides before the digits are compared, and a
// zero magnitude equals zero whatever its sign unit says.
bool bignum_equal(const Node* a, const Node* b) {
  const uint16_t* da = a->digits;
  const uint16_t* db = b->digits;
  int64_t ia = 1, ib = 1;
  const int64_t na = a->count, nb = b->count;
  while (ia <= na && da[ia] == 0) ++ia;
  while (ib <= nb && db[ib] == 0) ++ib;
  const int64_t la = na - ia + 1, lb = nb - ib + 1;
  if (la != lb) return false;
  if (la == 0) return true;
  if ((da[0] != 0) != (db[0] != 0)) return false;
  return std::memcmp(da + ia, db + ib, static_cast<size_t>(la) * sizeof(uint16_t)) == 0;
}

Node* truth(bool b) { return b ? s_t : NIL; }

}  // namespace

bool eql_values(const Node* a, const Node* b) {
  if (a == b) return true;
  if (a == NIL) return false;
  int t = type_of(a);
  switch (t) {
    case FIXNUM:
      return type_of(b) == FIXNUM && fixnum_value(a) == fixnum_value(b);
    case FLONUM:
      return type_of(b) == FLONUM && flonum_value(a) == flonum_value(b);
    case BIGNUM:
      return type_of(b) == BIGNUM && bignum_equal(a, b);
    case RATIO:
    case COMPLEX:
      return type_of(b) == t && eql_values(a->car, b->car) && eql_values(a->cdr, b->cdr);
    default:
      return false;
  }
}

bool equal_values(Node* a, Node* b) {
  int64_t walked = 0;
  for (;;) {
    if (a == b) return true;
    if (a == NIL) return false;
    switch (type_of(a)) {
      case FIXNUM:
      case FLONUM:
      case BIGNUM:
      case RATIO:
      case COMPLEX:
        return eql_values(a, b);
      case STRING: {
        if (!stringp(b)) return false;
        int64_t n = string_length(a);
        if (string_length(b) != n) return false;
        return n == 0 || std::memcmp(string_chars(a), string_chars(b), static_cast<size_t>(n)) == 0;
      }
      case CONS:
        if (!consp(b)) return false;
        check_system_stack();
        if (!equal_values(a->car, b->car)) return false;
        a = a->cdr;
        b = b->cdr;
        if (++walked > store.total_nodes) signal_error(msg::circular_list);
        continue;
      default:
        return false;
    }
  }
}

Node* bi_eq() {
  Node* a = next_argument();
  Node* b = next_argument();
  last_argument();
  return truth(a == b);
}

Node* bi_eql() {
  Node* a = next_argument();
  Node* b = next_argument();
  last_argument();
  return truth(eql_values(a, b));
}

Node* bi_equal() {
  Node* a = next_argument();
  Node* b = next_argument();
  last_argument();
  return truth(equal_values(a, b));
}

}  // namespace vorle
