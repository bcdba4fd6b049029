// Symbols: entering names, variable and function lookup, property lists,
// constants, the string hash and the value hash.
#include "symbols/symbol.h"

#include "kernel/env.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "symbols/messages.h"
#include "symbols/package.h"
#include "kernel/symbols.h"
#include "kernel/code_writes.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <bit>
#include <cstring>

namespace vorle {

ObjectFrameLookup object_frame_lookup = nullptr;
ObjectFrameAssign object_frame_assign = nullptr;

namespace {

// An object frame is the pair (object . class) that a method call puts in
// the lexical environment; every other frame is a list of entries.

// The entry (sym . value) that binds sym in the lexical environment, NIL
// when none does; object frames are asked through the hook.  Block and
// tagbody entries have a FIXNUM as CAR and so never match.
//   found_in_object: set when an object frame answered (value set).
Node* find_lexical_entry(Node* sym, bool& found_in_object, Node*& value) {
  for (Node* env = lex_env; consp(env); env = env->cdr) {
    Node* frame = env->car;
    if (frame == NIL) continue;
    if (object_frame(frame)) {
      if (object_frame_lookup && object_frame_lookup(frame, sym, value)) {
        found_in_object = true;
        return NIL;
      }
      continue;
    }
    for (Node* e = frame; consp(e); e = e->cdr) {
      Node* entry = e->car;
      if (consp(entry) && entry->car == sym) return entry;
    }
  }
  return NIL;
}

}  // namespace

Node* enter_symbol(const char* name) {
  if (name[0] == ':') return intern_symbol(name + 1, pkg_keyword);
  return intern_symbol(name, symbol_value(sv_package));
}

Node* enter_builtin_symbol(const char* name) {
  if (name[0] == ':') return enter_symbol(name);
  Node* sym = NIL;
  if (find_symbol(name, pkg_vorle, sym) != SYM_NOT_FOUND) return sym;
  return create_symbol(name, pkg_vorle, true);
}

Node* lookup_value(Node* sym) {
  bool in_object = false;
  Node* value = NIL;
  Node* entry = find_lexical_entry(sym, in_object, value);
  if (in_object) return value;
  if (entry != NIL) return entry->cdr;
  return symbol_value(sym);
}

Node* get_value(Node* sym) {
  Node* value = lookup_value(sym);
  if (value != unbound) [[likely]] return value;
  Protect guard{sym};
  while ((value = lookup_value(sym)) == unbound)
    signal_cerror(msg::try_evaluating_again, msg::unbound_variable, sym);
  return value;
}

void set_value(Node* sym, Node* value) {
  if (symbol_constant(sym)) signal_error(msg::cant_assign_constant, sym);
  for (Node* env = lex_env; consp(env); env = env->cdr) {
    Node* frame = env->car;
    if (frame == NIL) continue;
    if (object_frame(frame)) {
      if (object_frame_assign && object_frame_assign(frame, sym, value)) return;
      continue;
    }
    for (Node* e = frame; consp(e); e = e->cdr) {
      Node* entry = e->car;
      // Every node has the word of a CAR, so the cheaper test goes first.
      if (entry->car == sym && consp(entry)) {
        entry->cdr = value;
        return;
      }
    }
  }
  set_symbol_value(sym, value);
}

Node* lookup_function(Node* sym) {
  for (Node* env = fun_env; consp(env); env = env->cdr) {
    for (Node* e = env->car; consp(e); e = e->cdr) {
      Node* entry = e->car;
      if (consp(entry) && entry->car == sym) return entry->cdr;
    }
  }
  return symbol_function(sym);
}

Node* get_function(Node* sym) {
  Node* fn = lookup_function(sym);
  if (fn != unbound) [[likely]] return fn;
  Protect guard{sym};
  while ((fn = lookup_function(sym)) == unbound)
    signal_cerror(msg::try_evaluating_again, msg::unbound_function, sym);
  return fn;
}

Node* find_property(Node* plist, Node* indicator) {
  for (Node* p = plist; consp(p) && consp(p->cdr); p = p->cdr->cdr)
    if (p->car == indicator) return p->cdr;
  return NIL;
}

Node* get_property(Node* sym, Node* indicator) {
  Node* cell = find_property(symbol_plist(sym), indicator);
  return cell == NIL ? NIL : cell->car;
}

void put_property(Node* sym, Node* value, Node* indicator) {
  Node* cell = find_property(symbol_plist(sym), indicator);
  if (cell != NIL) {
    note_code_write(cell);
    cell->car = value;
    return;
  }
  Protect guard{sym, value, indicator};
  Node* rest = cons(value, symbol_plist(sym));
  Protect rest_guard{rest};
  set_symbol_plist(sym, cons(indicator, rest));
}

// Unlinks every pair of the indicator; adjacent pairs are handled because
// the walk does not advance past a removed pair's successor.
void remove_property(Node* sym, Node* indicator) {
  Node* prev = NIL;  // the value cons of the last pair kept
  Node* p = symbol_plist(sym);
  while (consp(p) && consp(p->cdr)) {
    Node* next = p->cdr->cdr;
    if (p->car == indicator) {
      if (prev == NIL)
        set_symbol_plist(sym, next);
      else {
        note_code_write(prev);
        prev->cdr = next;
      }
    } else {
      prev = p->cdr;
    }
    p = next;
  }
}

void define_constant(Node* sym, Node* value) {
  set_symbol_value(sym, value);
  set_symbol_flags(sym, SYM_SPECIAL | SYM_CONSTANT);
}

void set_symbol_flags(Node* sym, uint8_t flags) {
  if ((sym->flags ^ flags) & (SYM_SPECIAL | SYM_CONSTANT)) note_code_change();
  sym->flags = flags;
}

void define_function(Node* sym, Node* fn) {
  if (type_of(symbol_function(sym)) == FSUBR || type_of(fn) == FSUBR) note_code_change();
  set_symbol_function(sym, fn);
}

int string_hash(const char* bytes, int64_t length, int size) {
  uint32_t h = 0;
  for (int64_t i = 0; i < length; ++i) {
    int32_t c = static_cast<int8_t>(bytes[i]);
    h = (h << 1) ^ static_cast<uint32_t>(c);
  }
  int32_t r = static_cast<int32_t>(h) % size;
  return r < 0 ? -r : r;
}

int string_hash(const char* bytes, int size) {
  return string_hash(bytes, static_cast<int64_t>(std::strlen(bytes)), size);
}

namespace {

// A key whose CARs or slots lead back to itself must still hash, and to the
// same number each time.  A CAR chain that loops is found with Brent's cycle
// test and the whole chain counts as 0.  Slot vectors are entered at most
// HASH_DEPTH_LIMIT deep and at most HASH_SLOT_BUDGET slots are read in one
// hash; past either bound a slot vector, or the rest of its slots, counts as
// 0.  Both bounds depend only on the shape of the key, so the walk is the
// same every time, it never recurses deeper than the depth limit and it
// never signals.
constexpr int HASH_DEPTH_LIMIT = 32;
constexpr int64_t HASH_SLOT_BUDGET = int64_t{1} << 20;

inline bool car_linked(const Node* n) { return type_of(n) == CONS || type_of(n) == UNNAMED_STREAM; }

// Nothing here allocates, so the nodes walked stay reachable through the
// value the caller holds.
int hash_walk(Node* value, int size, int depth, int64_t& budget) {
  // Only the chain of CARs counts for a cons or a string stream.
  if (car_linked(value)) {
    Node* tortoise = value;
    Node* hare = value->car;
    int64_t power = 1;
    int64_t steps = 1;
    while (car_linked(hare)) {
      if (hare == tortoise) return 0;
      if (steps == power) {
        tortoise = hare;
        power *= 2;
        steps = 0;
      }
      hare = hare->car;
      ++steps;
    }
    value = hare;
  }
  const uint32_t usize = static_cast<uint32_t>(size);
  switch (type_of(value)) {
    case SUBR:
    case FSUBR:
      return static_cast<int16_t>(value->subr.index) % size;
    case FIXNUM:
      return static_cast<int>(static_cast<uint32_t>(fixnum_value(value)) % usize);
    case FLONUM: {
      float f = static_cast<float>(flonum_value(value));
      return static_cast<int>(std::bit_cast<uint32_t>(f) % usize);
    }
    case STRING:
      return string_hash(string_chars(value), string_length(value), size);
    case FILE_STREAM:
      return 0;
    case CHARACTER:
      return char_code(value) % size;
    case BIGNUM: {
      // Words 0 .. n-1 of the unit array: the sign unit and every digit but
      // the least significant one.
      uint32_t sum = 0;
      for (int64_t i = 0; i < value->count; ++i) sum += value->digits[i];
      return static_cast<int>(sum % usize);
    }
    case COMPLEX:
    case RATIO: {
      int64_t sum = int64_t{hash_walk(value->car, size, depth + 1, budget)} +
                    hash_walk(value->cdr, size, depth + 1, budget);
      return static_cast<int>(sum % size);
    }
    case SYMBOL:
      return string_hash(string_chars(symbol_pname(value)), string_length(symbol_pname(value)), size);
    default:
      break;
  }
  if (!is_vector_like(value)) return 0;
  // The class CLASS is the one object that is its own class.
  if (type_of(value) == OBJECT && vector_size(value) > 0 && vector_ref(value, 0) == value) return 123 % size;
  if (depth >= HASH_DEPTH_LIMIT) return 0;
  uint32_t sum = 0;
  for (int64_t i = 0; i < vector_size(value); ++i) {
    if (--budget < 0) break;
    sum += static_cast<uint32_t>(hash_walk(vector_ref(value, i), size, depth + 1, budget));
  }
  return static_cast<int>(sum % usize);
}

}  // namespace

int value_hash(Node* value, int size) {
  int64_t budget = HASH_SLOT_BUDGET;
  return hash_walk(value, size, 0, budget);
}

void check_symbol_name(Node* name) {
  if (!stringp(name)) signal_error(msg::bad_argument_type, name);
  if (string_length(name) > 259) signal_error(msg::name_too_long, name);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(string_chars(name));
  for (int64_t i = 0; i < string_length(name); ++i)
    if (p[i] < 32 || p[i] > 127) signal_error(msg::non_printing_characters, name);
}

}  // namespace vorle
