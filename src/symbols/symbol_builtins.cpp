// The built-in functions on symbols, property lists and hashes, and the
// definition forms DEFVAR, DEFPARAMETER and DEFCONSTANT.
#include "kernel/args.h"
#include "kernel/store.h"
#include "symbols/messages.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "symbols/documentation.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cstdio>
#include <charconv>
#include <cstring>

namespace vorle {

namespace {

// The GENSYM state: a process global, not part of workspace images.
constexpr int GENSYM_PREFIX_MAX = 260;
// One byte longer than the maximum, so the terminator still fits behind a prefix of full length.
char gensym_prefix[GENSYM_PREFIX_MAX + 1] = "G";
int32_t gensym_counter = 1;

// Copies the bytes, so the prefix does not depend on the node it came from. A longer text is cut:
// of 300 bytes the first 260 are kept and the NUL goes to index 260, the last of the array.
void set_gensym_prefix(const char* text, int64_t length) {
  if (length > GENSYM_PREFIX_MAX) length = GENSYM_PREFIX_MAX;
  std::memcpy(gensym_prefix, text, static_cast<size_t>(length));
  gensym_prefix[length] = '\0';
}

inline Node* boolean(bool b) { return b ? s_t : NIL; }

}  // namespace

// After this the next generated name is "G1".
void gensym_reset() {
  std::strcpy(gensym_prefix, "G");
  gensym_counter = 1;
}

Node* bi_boundp() {
  Node* sym = next_symbol_argument();
  last_argument();
  return boolean(symbol_value(sym) != unbound);
}

// Looks at the function cell alone; a local definition in the function environment does not count.
Node* bi_fboundp() {
  Node* sym = next_symbol_argument();
  last_argument();
  return boolean(symbol_function(sym) != unbound);
}

// Judges the form without evaluating it: (quote x) answers true, while any other cons answers NIL,
// even one whose value could never change. Objects that are neither conses nor symbols count as
// constant.
Node* bi_constantp() {
  Node* x = next_argument();
  last_argument();
  if (x == NIL) return s_t;
  if (consp(x)) return boolean(x->car == s_quote);
  if (symbolp(x)) return boolean(symbol_constant(x));
  return s_t;
}

Node* bi_specialp() {
  Node* x = next_argument();
  last_argument();
  return boolean(symbolp(x) && symbol_special(x));
}

// The flag byte is written whole, so a call without a true second argument also takes the constant
// flag away from a symbol that had it.
Node* bi_mark_as_special() {
  Node* sym = next_symbol_argument();
  bool constant = more_arguments() && next_argument() != NIL;
  last_argument();
  set_symbol_flags(sym, constant ? (SYM_SPECIAL | SYM_CONSTANT) : SYM_SPECIAL);
  return NIL;
}

// Writes the value cell directly, where set_value would first look for a lexical binding or object
// variable to assign.
Node* bi_set() {
  Node* sym = next_symbol_argument();
  Node* value = next_argument();
  last_argument();
  if (symbol_constant(sym)) signal_error(msg::cant_assign_constant, sym);
  set_symbol_value(sym, value);
  return value;
}

Node* bi_make_symbol() {
  Node* name = next_string_argument();
  last_argument();
  // Bytes below 32 are refused here, so no NUL inside the name can cut it short when it is passed
  // on without a length.
  check_symbol_name(name);
  return new_symbol(string_chars(name));
}

Node* bi_intern() {
  Node* name = next_string_argument();
  Node* package = more_arguments() ? package_argument(next_argument()) : symbol_value(sv_package);
  last_argument();
  check_symbol_name(name);
  Protect guard{name, package};
  Node* sym = NIL;
  int status = find_symbol(string_chars(name), string_length(name), package, sym);
  // status keeps the answer from before the interning, so the second value still tells that the
  // symbol was not there.
  if (status == SYM_NOT_FOUND) sym = intern_symbol(string_chars(name), string_length(name), package);
  mv_count = 2;
  mv_buffer[0] = sym;
  mv_buffer[1] = status_keyword(status);
  return sym;
}

Node* bi_gensym() {
  if (more_arguments()) {
    Node* x = next_argument();
    switch (type_of(x)) {
      case STRING:
        set_gensym_prefix(string_chars(x), string_length(x));
        break;
      case SYMBOL:
        // NIL is of type SYMBOL too and would otherwise make "NIL" the prefix.
        if (x == NIL) bad_argument(x);
        set_gensym_prefix(string_chars(symbol_pname(x)), string_length(symbol_pname(x)));
        break;
      case FIXNUM:
        // The prefix stays; this same call already uses the new number.
        gensym_counter = fixnum_value(x);
        break;
      default:
        bad_argument(x);
    }
  }
  last_argument();
  // The prefix up to its first NUL, then the counter in decimal.
  char name[GENSYM_PREFIX_MAX + 24];
  // With prefix "G" and counter 7 the name becomes "G7" and the counter 8. The prefix takes at
  // most 260 bytes, which leaves ample room for the sign and digits of a 32-bit counter.
  size_t length = std::strlen(gensym_prefix);
  std::memcpy(name, gensym_prefix, length);
  *std::to_chars(name + length, name + sizeof name - 1, static_cast<long>(gensym_counter)).ptr = '\0';
  // Added as unsigned because signed overflow is undefined: 2147483647 wraps to -2147483648.
  gensym_counter = static_cast<int32_t>(static_cast<uint32_t>(gensym_counter) + 1u);
  return new_symbol(name);
}

Node* bi_symbol_name() {
  Node* sym = next_symbol_argument();
  last_argument();
  return symbol_pname(sym);
}

// Reads the value cell only, past any lexical binding. The cell is tested again each time the
// continuable error returns, so the unbound marker never gets out.
Node* bi_symbol_value() {
  Node* sym = next_symbol_argument();
  last_argument();
  while (symbol_value(sym) == unbound) signal_cerror(msg::try_evaluating_again, msg::unbound_variable, sym);
  return symbol_value(sym);
}

Node* bi_symbol_function() {
  Node* sym = next_symbol_argument();
  last_argument();
  while (symbol_function(sym) == unbound)
    signal_cerror(msg::try_evaluating_again, msg::unbound_function, sym);
  return symbol_function(sym);
}

Node* bi_symbol_plist() {
  Node* sym = next_symbol_argument();
  last_argument();
  return symbol_plist(sym);
}

Node* bi_get() {
  Node* sym = next_symbol_argument();
  Node* indicator = next_argument();
  Node* fallback = more_arguments() ? next_argument() : NIL;
  last_argument();
  Node* cell = find_property(symbol_plist(sym), indicator);
  // The cell is tested, not its value, so a property stored as NIL answers NIL and not the
  // fallback.
  return cell == NIL ? fallback : cell->car;
}

Node* bi_getf() {
  Node* plist = next_argument();
  Node* indicator = next_argument();
  Node* fallback = more_arguments() ? next_argument() : NIL;
  last_argument();
  // The list may be any object: the walk ends at the first non-cons, so an atom simply yields the
  // fallback.
  Node* cell = find_property(plist, indicator);
  return cell == NIL ? fallback : cell->car;
}

Node* bi_putprop() {
  Node* sym = next_symbol_argument();
  Node* value = next_argument();
  Node* indicator = next_argument();
  last_argument();
  put_property(sym, value, indicator);
  return value;
}

Node* bi_remprop() {
  Node* sym = next_symbol_argument();
  Node* indicator = next_argument();
  last_argument();
  remove_property(sym, indicator);
  return NIL;
}

Node* bi_hash() {
  Node* value = next_argument();
  Node* size = next_argument();
  last_argument();
  // The type test must come before the number is read, and value_hash divides by the size, so zero
  // must not reach it.
  if (!fixnump(size) || fixnum_value(size) <= 0) bad_argument(size);
  return make_fixnum(value_hash(value, fixnum_value(size)));
}

Node* bi_makunbound() {
  Node* sym = next_symbol_argument();
  last_argument();
  if (symbol_constant(sym)) signal_error(msg::cant_unbind_constant, sym);
  set_symbol_value(sym, unbound);
  // Clears the special flag as well, leaving an ordinary symbol.
  set_symbol_flags(sym, 0);
  return sym;
}

Node* bi_fmakunbound() {
  Node* sym = next_symbol_argument();
  last_argument();
  // Goes through define_function so that removing a special form makes existing analyses stale.
  define_function(sym, unbound);
  return sym;
}

}  // namespace vorle
