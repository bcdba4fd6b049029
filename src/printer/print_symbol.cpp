// The printed form of symbols: package prefixes, escapes and case.
#include "printer/print.h"
#include "printer/print_internal.h"

#include "eval/stacks.h"
#include "reader/number.h"
#include "store/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "symbols/symbols.h"

#include <array>
#include <cstdint>

namespace vorle {

namespace {

// The character case table: which codes are letters, which letters have a
// partner of the other case, and the partner.
constexpr uint8_t CASE_LOWER = 0x01;          // a lower-case letter
constexpr uint8_t CASE_LOWER_PAIRED = 0x02;   // a lower-case letter with an upper-case partner
constexpr uint8_t CASE_UPPER_PAIRED = 0x04;   // an upper-case letter with a lower-case partner

struct CaseTable {
  std::array<uint8_t, 256> flags{};
  std::array<uint8_t, 256> partner{};
};

constexpr CaseTable make_case_table() {
  CaseTable t;
  for (int c = 'A'; c <= 'Z'; ++c) {
    t.flags[c] = CASE_UPPER_PAIRED;
    t.partner[c] = static_cast<uint8_t>(c + 32);
    t.flags[c + 32] = CASE_LOWER | CASE_LOWER_PAIRED;
    t.partner[c + 32] = static_cast<uint8_t>(c);
  }
  // The accented letters of the PC character set: lower, upper.
  constexpr int pairs[][2] = {{135, 128}, {129, 154}, {130, 144}, {132, 142}, {134, 143},
                              {145, 146}, {147, 153}, {164, 165}};
  for (const auto& p : pairs) {
    t.flags[p[0]] = CASE_LOWER | CASE_LOWER_PAIRED;
    t.partner[p[0]] = static_cast<uint8_t>(p[1]);
    t.flags[p[1]] = CASE_UPPER_PAIRED;
    t.partner[p[1]] = static_cast<uint8_t>(p[0]);
  }
  constexpr int unpaired[] = {131, 133, 136, 137, 138, 139, 140, 141, 148, 149, 150, 151, 152, 160, 161, 162, 163};
  for (int c : unpaired) t.flags[c] = CASE_LOWER;
  return t;
}

constexpr CaseTable case_table = make_case_table();

inline bool lower_paired(int c) { return (case_table.flags[c] & CASE_LOWER_PAIRED) != 0; }
inline bool upper_paired(int c) { return (case_table.flags[c] & CASE_UPPER_PAIRED) != 0; }
inline bool has_partner(int c) { return (case_table.flags[c] & (CASE_LOWER_PAIRED | CASE_UPPER_PAIRED)) != 0; }
// A character that continues a word when capitalising.
inline bool word_char(int c) { return (case_table.flags[c] & (CASE_LOWER | CASE_UPPER_PAIRED)) != 0; }
inline int partner(int c) { return case_table.partner[c]; }

enum class ReadCase { Upcase, Downcase, Preserve, Invert };
enum class PrintCase { Upcase, Downcase, Capitalize };

ReadCase current_read_case() {
  Node* v = symbol_value(sv_readtable_case);
  if (v == NIL) return ReadCase::Upcase;
  if (v == k_downcase) return ReadCase::Downcase;
  if (v == k_preserve) return ReadCase::Preserve;
  if (v == k_invert) return ReadCase::Invert;
  return ReadCase::Upcase;
}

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
  Node* rt = symbol_value(sv_readtable);
  if (!arrayp(rt) || c >= vector_size(rt)) return false;
  Node* cls = vector_ref(rt, c);
  if (cls == NIL) return false;
  return cls == k_constituent || (consp(cls) && car(cls) == k_nmacro);
}

// Counts the letters with a case partner.
void count_cases(const Node* name, bool& upper, bool& lower) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(string_chars(name));
  for (int64_t i = 0; i < string_length(name); ++i) {
    if (upper_paired(s[i])) upper = true;
    if (lower_paired(s[i])) lower = true;
  }
}

void put_name(Node* stream, Node* name, bool escape, ReadCase mode) {
  Protect guard{stream, name};
  const int64_t len = string_length(name);
  // The characters are read through the node each time: the string stays
  // alive (it is protected) and its block never moves.
  auto at = [&](int64_t i) { return static_cast<unsigned char>(string_chars(name)[i]); };

  if (escape) {
    if (len == 0) {
      // A name without characters still shows in the output.
      stream_put_string(stream, "||");
      return;
    }
    bool bars = false;
    for (int64_t i = 0; i < len && !bars; ++i) {
      int c = at(i);
      if ((mode == ReadCase::Upcase && lower_paired(c)) || (mode == ReadCase::Downcase && upper_paired(c)) ||
          !token_char(c))
        bars = true;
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

  if (mode == ReadCase::Invert) {
    bool upper = false, lower = false;
    count_cases(name, upper, lower);
    if (upper && lower) mode = ReadCase::Preserve;
  }
  const PrintCase pc = current_print_case();
  bool word_start = true;
  for (int64_t i = 0; i < len; ++i) {
    int c = at(i);
    int out = c;
    bool in_word = word_char(c);
    switch (mode) {
      case ReadCase::Upcase:
        if (pc == PrintCase::Downcase) {
          if (upper_paired(c)) out = partner(c);
        } else if (pc == PrintCase::Capitalize) {
          if (in_word && !word_start && upper_paired(c)) out = partner(c);
        }
        break;
      case ReadCase::Downcase:
        if (pc == PrintCase::Upcase) {
          if (lower_paired(c)) out = partner(c);
        } else if (pc == PrintCase::Capitalize) {
          if (in_word && word_start && lower_paired(c)) out = partner(c);
        }
        break;
      case ReadCase::Preserve:
        break;
      case ReadCase::Invert:
        if (has_partner(c)) out = partner(c);
        break;
    }
    word_start = !in_word;
    if (escape && (c == ':' || c == '\\' || c == '|')) stream_put_char(stream, '\\');
    stream_put_char(stream, out);
  }
}

}  // namespace

void print_symbol_name(Node* stream, Node* name, bool escape) {
  put_name(stream, name, escape, current_read_case());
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
  ReadCase mode = current_read_case();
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
    if (mode == ReadCase::Invert) {
      // The prefix and the name are inverted or kept together.
      bool upper = false, lower = false;
      count_cases(prefix, upper, lower);
      count_cases(name, upper, lower);
      mode = upper && lower ? ReadCase::Preserve : ReadCase::Invert;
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
