// The readtable and its initial contents.
#include "reader/readtable.h"

#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/functable.h"

#include <cstring>

namespace vorle {

namespace {

// Builds the initial readtable and answers what class a character has in the current one.
// Installation fills a vector with class keywords and, for macro characters, conses holding a subr
// made from the function table. Lookups go through the value of *READTABLE* on each call, so a
// rebinding or a changed element takes effect at the next character.
constexpr int READTABLE_SIZE = 256;

// The function-table entries of the built-in macro characters.
constexpr int ENTRY_HASH = 0;
struct MacroChar {
  char c;
  int entry;
};
// The numbers index function_table, so its entries 0 to 7 must keep this order.
constexpr MacroChar terminating_macros[] = {{'\'', 1}, {'"', 2}, {'`', 3}, {',', 4},
                                            {'(', 5},  {')', 6}, {';', 7}};

Node* macro_entry(Node* kind, int index) {
  const FunctionEntry& e = function_table[index];
  // The low five bits of kind give the node type and bit 5 the sets_values flag: 0x21 would split
  // into type 1 and flag 1.
  Node* subr = new_subr(e.entry, e.kind & 0x1F, index);
  subr->subr.sets_values = static_cast<uint8_t>((e.kind >> 5) & 1);
  return cons(kind, subr);
}

}  // namespace

ReadtableCase readtable_case() {
  Node* v = symbol_value(sv_readtable_case);
  if (v == k_downcase) return ReadtableCase::Downcase;
  if (v == k_preserve) return ReadtableCase::Preserve;
  if (v == k_invert) return ReadtableCase::Invert;
  return ReadtableCase::Upcase;
}

Node* readtable_entry(int c) {
  Node* rt = symbol_value(sv_readtable);
  // The range test follows the vector's actual size, as a program may bind a shorter one; a
  // negative code also gives NIL.
  if (!arrayp(rt) || c < 0 || c >= vector_size(rt)) return NIL;
  return vector_ref(rt, c);
}

CharClass char_class(int c) {
  Node* e = readtable_entry(c);
  if (consp(e)) return e->car == k_nmacro ? CC_NMACRO : CC_TMACRO;
  if (e == k_constituent) return CC_CONSTITUENT;
  if (e == k_white_space) return CC_WHITE_SPACE;
  if (e == k_sescape) return CC_SESCAPE;
  if (e == k_mescape) return CC_MESCAPE;
  return CC_ILLEGAL;
}

void install_initial_readtable() {
  Node* rt = new_vector(READTABLE_SIZE);
  // Until it becomes the symbol's value, rt is reachable only through this guard, and making the
  // macro entries below allocates.
  Protect guard{rt};
  for (int c : {9, 32, 12, 13, 10}) vector_set(rt, c, k_white_space);
  for (const char* p = "!$%&*+-./0123456789:<=>?@[]^_{}~"; *p; ++p) vector_set(rt, static_cast<unsigned char>(*p), k_constituent);
  for (int c = 'A'; c <= 'Z'; ++c) {
    vector_set(rt, c, k_constituent);
    // ASCII lower case lies 32 above upper case: 65 (A) gives 97 (a).
    vector_set(rt, c + 32, k_constituent);
  }
  // Code 255 is left out and gets no class here.
  for (int c = 128; c <= 254; ++c) vector_set(rt, c, k_constituent);
  vector_set(rt, '\\', k_sescape);
  vector_set(rt, '|', k_mescape);
  Node* entry = macro_entry(k_nmacro, ENTRY_HASH);
  vector_set(rt, '#', entry);
  for (const MacroChar& m : terminating_macros) {
    entry = macro_entry(k_tmacro, m.entry);
    vector_set(rt, static_cast<unsigned char>(m.c), entry);
  }
  set_symbol_value(sv_readtable, rt);
  sv_readtable->flags = static_cast<uint8_t>(sv_readtable->flags | SYM_SPECIAL);
}

}  // namespace vorle
