// Pieces shared by the FORMAT interpreter and its number and padding
// directives.
#pragma once

#include "kernel/node.h"

#include <cstdint>
#include <string>

namespace vorle::fmt {

constexpr int MAX_PARAMS = 7;
constexpr int ABSENT = -1;
constexpr int PARAM_LIMIT = 256;

// One parsed directive.
struct Directive {
  int param[MAX_PARAMS];
  int count;        // parameter positions written
  bool colon;
  bool at;
  int ch;           // the directive character, ASCII letters upper-cased
  int64_t tilde;    // position of the tilde
  int64_t end;      // position after the directive character
};

inline int param(const Directive& d, int i, int fallback) {
  return (i < d.count && d.param[i] != ABSENT) ? d.param[i] : fallback;
}

// ~A and ~S with their padding (the parameters from index first on).
void put_aesthetic(Node* stream, Node* arg, const Directive& d, bool escape, int first = 0, bool mincol_only = false);
// ~D ~B ~O ~X (radix given; printf_style for D, O and X) and ~R (radix
// from the first parameter, which the caller checked).  With the colon the
// digits are grouped by the comma character and interval parameters that
// follow mincol and padchar.
void put_integer(Node* stream, Node* arg, const Directive& d, int radix, bool printf_style, int first);
// ~R without parameters: English words (colon: ordinal), Roman numerals
// (at-sign; with the colon too, the old additive form).
void put_words(Node* stream, Node* arg, const Directive& d);
// ~$: fixed-point money form.
void put_money(Node* stream, Node* arg, const Directive& d);
// ~E ~F ~G.
void put_float(Node* stream, Node* arg, const Directive& d);

// Writes every byte of a text.
void put_text(Node* stream, const std::string& text);

}  // namespace vorle::fmt
