// COERCE and GENERIC.
#include "data/coerce.h"

#include "data/data_messages.h"
#include "data/hash_index.h"
#include "data/hashtable.h"
#include "data/types.h"
#include "kernel/args.h"
#include "kernel/symbols.h"
#include "symbols/package_index.h"

#include <cmath>
#include <cstring>

namespace vorle {

namespace {

constexpr int64_t SEQUENCE_LIMIT = 1000000;

[[noreturn]] void illegal_coercion(Node* x) { signal_error(datamsg::illegal_coercion, x); }

// The nearest double to a BIGNUM: the leading digits are gathered until more
// than 64 bits are held, cut to 64 bits with every bit dropped folded into
// the lowest one, so that the one conversion to double rounds correctly.
double bignum_to_double(const Node* b) {
  unsigned __int128 m = 0;
  int exponent = 0;
  bool sticky = false;
  for (int64_t i = 1; i <= b->count; ++i) {
    uint16_t d = b->digits[i];
    if ((m >> 64) == 0) {
      m = (m << 16) | d;
    } else {
      exponent += 16;
      sticky |= d != 0;
    }
  }
  while ((m >> 64) != 0) {
    sticky |= (m & 1) != 0;
    m >>= 1;
    ++exponent;
  }
  uint64_t top = static_cast<uint64_t>(m);
  if (sticky) top |= 1;
  double x = std::ldexp(static_cast<double>(top), exponent);
  return b->digits[0] ? -x : x;
}

double integer_value(const Node* n) {
  return fixnump(n) ? static_cast<double>(fixnum_value(n)) : bignum_to_double(n);
}

// A FIXNUM, BIGNUM or RATIO as a double.  A ratio's parts are converted and
// divided, which is the nearest double while both parts stay below 2^53.
double rational_to_double(const Node* x) {
  if (type_of(x) == RATIO) return integer_value(x->car) / integer_value(x->cdr);
  return integer_value(x);
}

// The number of conses of a list, at most the sequence limit ("too long to
// process" beyond it, which also ends a circular list); a dotted tail ends it.
int64_t list_length(const Node* l) {
  int64_t n = 0;
  for (; consp(l); l = l->cdr)
    if (++n > SEQUENCE_LIMIT) signal_error(msg::too_long_to_process);
  return n;
}

Node* to_string(Node* x) {
  Node* s = NIL;
  Protect guard{x, s};
  if (listp(x)) {
    int64_t n = list_length(x);
    for (Node* p = x; consp(p); p = p->cdr)
      if (!characterp(p->car)) signal_error(datamsg::cant_make_into_string, x);
    s = new_string(n);
    int64_t i = 0;
    for (Node* p = x; i < n; p = p->cdr) string_chars(s)[i++] = static_cast<char>(char_code(p->car));
    string_chars(s)[n] = '\0';
    return s;
  }
  if (arrayp(x)) {
    int64_t n = vector_size(x);
    for (int64_t i = 0; i < n; ++i)
      if (!characterp(vector_ref(x, i))) signal_error(datamsg::cant_make_into_string, x);
    s = new_string(n);
    for (int64_t i = 0; i < n; ++i) string_chars(s)[i] = static_cast<char>(char_code(vector_ref(x, i)));
    string_chars(s)[n] = '\0';
    return s;
  }
  illegal_coercion(x);
}

Node* to_character(Node* x) {
  if (fixnump(x)) {
    int32_t c = fixnum_value(x);
    if (c < 0 || c > 255) signal_error(msg::character_code_out_of_range, x);
    return char_node(c);
  }
  Node* name = stringp(x) ? x : (x != NIL && symbolp(x)) ? symbol_pname(x) : NIL;
  if (name != NIL && string_length(name) == 1)
    return char_node(static_cast<unsigned char>(string_chars(name)[0]));
  illegal_coercion(x);
}

Node* to_list(Node* x) {
  Node* l = NIL;
  Protect guard{x, l};
  if (stringp(x)) {
    for (int64_t i = string_length(x) - 1; i >= 0; --i)
      l = cons(char_node(static_cast<unsigned char>(string_chars(x)[i])), l);
    return l;
  }
  if (arrayp(x)) {
    for (int64_t i = vector_size(x) - 1; i >= 0; --i) l = cons(vector_ref(x, i), l);
    return l;
  }
  illegal_coercion(x);
}

Node* to_vector(Node* x) {
  Node* v = NIL;
  Protect guard{x, v};
  if (stringp(x)) {
    v = new_vector(string_length(x));
    for (int64_t i = 0; i < string_length(x); ++i)
      vector_set(v, i, char_node(static_cast<unsigned char>(string_chars(x)[i])));
    return v;
  }
  if (listp(x)) {
    int64_t n = list_length(x);
    v = new_vector(n);
    Node* p = x;
    for (int64_t i = 0; i < n; ++i, p = p->cdr) vector_set(v, i, p->car);
    return v;
  }
  illegal_coercion(x);
}

Node* to_complex(Node* x) {
  const int t = type_of(x);
  if (t == FIXNUM || t == BIGNUM || t == RATIO) return x;
  if (t != FLONUM) illegal_coercion(x);
  Node* imag = make_flonum(0.0);
  Protect guard{x, imag};
  Node* c = new_node(COMPLEX);
  c->car = x;
  c->cdr = imag;
  return c;
}

}  // namespace

namespace {

// VECTOR and SIMPLE-VECTOR (of the VORLE package) name the ARRAY type for
// COERCE, as a general vector is what this system's arrays are.
bool names_vector_type(Node* type) {
  if (symbol_package(type) != pkg_vorle) return false;
  const char* name = symbol_name(type);
  return std::strcmp(name, "VECTOR") == 0 || std::strcmp(name, "SIMPLE-VECTOR") == 0;
}

}  // namespace

Node* coerce_object(Node* x, Node* type) {
  int code = type_code_of_symbol(type);
  if (code == TYPE_CODE_NONE && names_vector_type(type)) code = ARRAY;
  if (code == TYPE_CODE_NONE) illegal_coercion(x);
  const int own = x == NIL ? CONS : type_of(x);
  if (code == TYPE_CODE_ANY || code == own) return x;
  switch (code) {
    case FLONUM:
      if (own == FIXNUM || own == BIGNUM || own == RATIO) return make_flonum(rational_to_double(x));
      break;
    case STRING:
      return to_string(x);
    case CHARACTER:
      return to_character(x);
    case CONS:
      return to_list(x);
    case COMPLEX:
      return to_complex(x);
    case ARRAY:
      return to_vector(x);
    default:
      break;
  }
  illegal_coercion(x);
}

Node* bi_coerce() {
  Node* x = next_argument();
  Node* type = next_symbol_argument();
  last_argument();
  return coerce_object(x, type);
}

// (GENERIC x): a new container with the object's raw contents.  Numbers
// other than bignums, a complex number included, are their own contents.
Node* bi_generic() {
  Node* x = next_argument();
  last_argument();
  Protect guard{x};
  switch (type_of(x)) {
    case STRING:
      return make_string(string_chars(x), string_length(x));
    case FIXNUM:
    case FLONUM:
    case CHARACTER:
    case RATIO:
    case COMPLEX:
      return x;
    case BIGNUM: {
      // The stored words: the sign unit, then the digits.
      int64_t bytes = 2 * x->count + 2;
      Node* s = new_string(bytes);
      std::memcpy(string_chars(s), x->digits, static_cast<size_t>(bytes));
      string_chars(s)[bytes] = '\0';
      return s;
    }
    case CONS:
    case UNNAMED_STREAM:
      return cons(x->car, x->cdr);
    case SYMBOL:
    case OBJECT:
    case ARRAY:
    case CLOSURE:
    case STRUCT:
    case PACKAGE: {
      // The contents are the object's own slots: a program may change a
      // package's tables or a hash table's buckets through them.
      if (type_of(x) == PACKAGE) package_index_expose(x);
      if (is_hash_table(x)) hash_index_expose(x);
      Node* v = new_vector(vector_size(x));
      for (int64_t i = 0; i < vector_size(x); ++i) vector_set(v, i, vector_ref(x, i));
      return v;
    }
    default:
      bad_argument(x);
  }
}

}  // namespace vorle
