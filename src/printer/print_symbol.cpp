// The printed form of symbols: package prefixes, escapes and case.
#include "printer/print.h"
#include "printer/print_internal.h"

#include "kernel/case_table.h"
#include "kernel/stacks.h"
#include "reader/number.h"
#include "reader/readtable.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "kernel/symbols.h"

#include <cstdint>

namespace vorle {

namespace {

namespace cs = char_case;

enum class PrintCase { Upcase, Downcase, Capitalize };

PrintCase current_print_case() {
  Node* v = symbol_value(sv_print_case);
  if (v == NIL) return PrintCase::Upcase;
  if (v == k_downcase) return PrintCase::Downcase;
  if (v == k_capitalize) return PrintCase::Capitalize;
  return PrintCase::Upcase;
}

// Whether the reader takes the character as part of a token by itself:
// a constituent or a non-terminating macro character.
bool token_char(int c) {
  CharClass cls = char_class(c);
  return cls == CC_CONSTITUENT || cls == CC_NMACRO;
}

// Counts the letters with a case partner.
void count_cases(const Node* name, bool& upper, bool& lower) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(string_chars(name));
  const int64_t len = string_length(name);
  for (int64_t i = 0; i < len;) {
    cs::Unit u = cs::unit_at(s, i, len);
    if (u.flags & cs::UPPER_PAIRED) upper = true;
    if (u.flags & cs::LOWER_PAIRED) lower = true;
    i += u.length;
  }
}

void put_name(Node* stream, Node* name, bool escape, ReadtableCase mode) {
  Protect guard{stream, name};
  const int64_t len = string_length(name);
  // The characters are read through the node each time: the string stays
  // alive (it is protected) and its block never moves.
  auto at = [&](int64_t i) { return static_cast<unsigned char>(string_chars(name)[i]); };
  auto unit = [&](int64_t i) {
    return cs::unit_at(reinterpret_cast<const unsigned char*>(string_chars(name)), i, len);
  };

  if (escape) {
    if (len == 0) {
      // A name without characters still shows in the output.
      stream_put_string(stream, "||");
      return;
    }
    // Bars when the reader would change the case of a letter, or a
    // character would end the token.
    const uint8_t changed = mode == ReadtableCase::Upcase     ? cs::LOWER_PAIRED
                            : mode == ReadtableCase::Downcase ? cs::UPPER_PAIRED
                                                              : 0;
    bool bars = false;
    for (int64_t i = 0; i < len && !bars;) {
      cs::Unit u = unit(i);
      if (u.flags & changed) bars = true;
      for (int k = 0; k < u.length && !bars; ++k)
        if (!token_char(at(i + k))) bars = true;
      i += u.length;
    }
    if (bars) {
      stream_put_char(stream, '|');
      for (int64_t i = 0; i < len; ++i) {
        int c = at(i);
        if (c == '\\' || c == '|') stream_put_char(stream, '\\');
        stream_put_char(stream, c);
      }
      stream_put_char(stream, '|');
      return;
    }
    if (at(0) == '#' || number_token_test(string_chars(name), false)) stream_put_char(stream, '\\');
  }

  if (mode == ReadtableCase::Invert) {
    bool upper = false, lower = false;
    count_cases(name, upper, lower);
    if (upper && lower) mode = ReadtableCase::Preserve;
  }
  const PrintCase pc = current_print_case();
  bool word_start = true;
  for (int64_t i = 0; i < len;) {
    cs::Unit u = unit(i);
    bool in_word = cs::unit_letter(u);
    bool swap = false;
    switch (mode) {
      case ReadtableCase::Upcase:
        if (pc == PrintCase::Downcase) swap = (u.flags & cs::UPPER_PAIRED) != 0;
        else if (pc == PrintCase::Capitalize) swap = in_word && !word_start && (u.flags & cs::UPPER_PAIRED);
        break;
      case ReadtableCase::Downcase:
        if (pc == PrintCase::Upcase) swap = (u.flags & cs::LOWER_PAIRED) != 0;
        else if (pc == PrintCase::Capitalize) swap = in_word && word_start && (u.flags & cs::LOWER_PAIRED);
        break;
      case ReadtableCase::Preserve:
        break;
      case ReadtableCase::Invert:
        swap = cs::unit_has_partner(u);
        break;
    }
    word_start = !in_word;
    if (u.length == 1) {
      int c = at(i);
      if (escape && (c == ':' || c == '\\' || c == '|')) stream_put_char(stream, '\\');
      stream_put_char(stream, swap ? u.partner[0] : c);
    } else {
      unsigned char bytes[4];
      for (int k = 0; k < u.length; ++k) bytes[k] = swap ? u.partner[k] : at(i + k);
      for (int k = 0; k < u.length; ++k) stream_put_char(stream, bytes[k]);
    }
    i += u.length;
  }
}

}  // namespace

void print_symbol_name(Node* stream, Node* name, bool escape) {
  put_name(stream, name, escape, readtable_case());
}

// The symbol with a package prefix when it is not accessible in the current
// package: "PKG:NAME" for an external symbol, "PKG::NAME" for an internal
// one, ":NAME" for a keyword and "#:NAME" (escaped) for an uninterned one.
void print_symbol(Node* stream, Node* sym, bool escape) {
  if (sym == unbound) {
    stream_put_string(stream, "#<Unbound>");
    return;
  }
  Node* name = symbol_pname(sym);
  Node* prefix = NIL;
  Protect guard{stream, sym, name, prefix};
  ReadtableCase mode = readtable_case();
  Node* current = symbol_value(sv_package);
  if (!package_live(current)) {
    put_name(stream, name, escape, mode);
    return;
  }
  Node* home = symbol_package(sym);
  if (home == pkg_keyword && home != NIL) {
    stream_put_char(stream, ':');
    put_name(stream, name, escape, mode);
    return;
  }
  if (packagep(home)) {
    Node* found = NIL;
    if (find_symbol(string_chars(name), string_length(name), current, found) != SYM_NOT_FOUND && found == sym) {
      put_name(stream, name, escape, mode);
      return;
    }
    prefix = package_name(home);
    if (mode == ReadtableCase::Invert) {
      // The prefix and the name are inverted or kept together.
      bool upper = false, lower = false;
      count_cases(prefix, upper, lower);
      count_cases(name, upper, lower);
      mode = upper && lower ? ReadtableCase::Preserve : ReadtableCase::Invert;
    }
    put_name(stream, prefix, escape, mode);
    found = NIL;
    bool external = find_symbol(string_chars(name), string_length(name), home, found) == SYM_EXTERNAL && found == sym;
    stream_put_string(stream, external ? ":" : "::");
  } else if (escape) {
    stream_put_string(stream, "#:");
  }
  put_name(stream, name, escape, mode);
}

}  // namespace vorle
