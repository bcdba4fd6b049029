// Symbols: entering names, variable and function lookup through the
// environments, property lists, constants and the two hash functions.
//
// A symbol's flag byte is always written whole: 0 ordinary, SYM_SPECIAL, or
// SYM_SPECIAL | SYM_CONSTANT.  The unbound marker in a value or function cell
// means "unbound"; cells are compared with it by identity.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

// The symbol of that name, found or created.  A leading colon sends the rest
// of the name to KEYWORD; any other name goes to the current package (the
// value of *PACKAGE*): an internal, external or inherited symbol is found,
// else a new internal one is made there.  NIL when *PACKAGE* holds no live
// package.
Node* enter_symbol(const char* name);
// The start-up form: a name without a colon is found in VORLE or created
// there as an external symbol; a keyword as enter_symbol.
Node* enter_builtin_symbol(const char* name);

// Object frames of the lexical environment, (object . class), are searched by
// the object system through these hooks; while they are null an object frame
// matches nothing.  Lookup answers true and sets value when the symbol names
// an instance or class variable; assignment answers true when it stored the
// value.  Neither may allocate.
using ObjectFrameLookup = bool (*)(Node* frame, Node* sym, Node*& value);
using ObjectFrameAssign = bool (*)(Node* frame, Node* sym, Node* value);
extern ObjectFrameLookup object_frame_lookup;
extern ObjectFrameAssign object_frame_assign;

// The visible value: the innermost lexical entry or object variable, else
// the value cell.  May be the unbound marker.  Does not allocate.
Node* lookup_value(Node* sym);
// As lookup_value; while the result is unbound, the continuable "unbound
// variable" error is signalled and the lookup made again.
Node* get_value(Node* sym);
// Assigns the visible binding; "can't assign/bind to constant" for a
// constant.  Does not allocate unless it signals.
void set_value(Node* sym, Node* value);

// The visible function: a local definition of the function environment, else
// the function cell.  May be the unbound marker.  Does not allocate.
Node* lookup_function(Node* sym);
// As lookup_function, with the continuable "unbound function" error.
Node* get_function(Node* sym);

// Property lists.  find_property answers the cons whose CAR is the value
// paired with the indicator, or NIL; the walk goes two conses at a time and
// stops without error at an odd element or a dotted tail.  Only
// put_property allocates.
Node* find_property(Node* plist, Node* indicator);
Node* get_property(Node* sym, Node* indicator);
void put_property(Node* sym, Node* value, Node* indicator);
void remove_property(Node* sym, Node* indicator);

// Value cell := value, flags := special and constant, without checks.
void define_constant(Node* sym, Node* value);

// The flag byte := flags.  A change of the special or the constant flag
// changes how analysed code must bind, look up and assign the symbol, so it
// makes analyses stale.
void set_symbol_flags(Node* sym, uint8_t flags);
// The function cell := fn.  Replacing a special form, or making one of a
// symbol, changes how analysed code must treat a form headed by the symbol,
// so it makes analyses stale.
void define_function(Node* sym, Node* fn);

// The string hash: h := (h * 2) XOR c over the bytes taken as signed 8-bit
// values in 32-bit arithmetic, then |h rem size|.  size > 0.
int string_hash(const char* bytes, int64_t length, int size);
int string_hash(const char* bytes, int size);
// The value hash of HASH and the hash tables, in 0 .. size-1.  size > 0.
// Walks into CARs and slots.  A value that leads back to itself still gets a
// hash, the same each time: a looping CAR chain counts as 0, and slot
// vectors nested deeper than a fixed bound, or read beyond a fixed number of
// slots, count as 0.  Never allocates and never signals.
int value_hash(Node* value, int size);

// The GENSYM state goes back to its start: prefix "G", counter 1.
void gensym_reset();

// The name checks of MAKE-SYMBOL and INTERN: a STRING of at most 259 bytes,
// each in 32..127 ("bad argument type", "too long", "non-printing
// characters").
void check_symbol_name(Node* name);

}  // namespace vorle
