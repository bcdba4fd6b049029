// The dispatching macro function of "#": function quotation, vectors,
// structures, feature expressions, read-time evaluation, uninterned symbols,
// numbers in other radixes, complex numbers, character names and block
// comments.  Like every macro function it returns NIL (nothing read) or a
// one-element list holding the object.
//
// The stream stays in this call's argument frame, which the collector marks,
// so it needs no guard of its own here.
#include "reader/dispatch.h"

#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "reader/messages.h"
#include "reader/number.h"
#include "reader/reader.h"
#include "reader/readtable.h"
#include "kernel/store.h"
#include "numbers/number.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cstring>

namespace vorle {

Node* (*read_struct_hook)(Node* list) = read_struct_default;

namespace {

bool suppressed() { return symbol_value(sv_read_suppress) != NIL; }

Node* one_object(Node* obj) {
  Protect guard{obj};
  return cons(obj, NIL);
}

// The next object, skipping white space and comments; end of input signals
// "EOF reached before expression end".
Node* read_next_object(Node* stream) {
  Node* object = NIL;
  for (;;) {
    ReadStatus status = read_one(stream, object);
    if (status == ReadStatus::END) signal_error(msg::eof_before_expression_end);
    if (status == ReadStatus::OBJECT) return object;
  }
}

// The feature test: a non-list is present when it is a member (by identity)
// of *FEATURES*; AND, OR and NOT combine tests.  The walks are bounded, so a
// circular list (which only #. can put here) cannot hang the reader.
bool feature_present(Node* feature) {
  Node* features = symbol_value(sv_features);
  int64_t bound = store.total_nodes;
  for (Node* p = features; consp(p); p = p->cdr) {
    if (p->car == feature) return true;
    if (--bound < 0) signal_error(msg::circular_list);
  }
  return false;
}

bool feature_true(Node* f) {
  check_system_stack();
  if (!consp(f)) return feature_present(f);
  Node* op = f->car;
  int64_t bound = store.total_nodes;
  if (op == s_and || op == s_or) {
    bool is_and = op == s_and;
    for (Node* p = f->cdr; consp(p); p = p->cdr) {
      if (feature_true(p->car) != is_and) return !is_and;
      if (--bound < 0) signal_error(msg::circular_list);
    }
    return is_and;
  }
  if (op == s_not && consp(f->cdr)) return !feature_true(f->cdr->car);
  signal_error(msg::bad_feature, f);
}

Node* read_feature(Node* stream, bool plus) {
  Node* expression = read_next_object(stream);
  bool wanted = feature_true(expression) == plus;
  if (wanted) return one_object(read_next_object(stream));
  Node* saved_dyn = dyn_env;
  Protect guard{saved_dyn};
  bind_special(sv_read_suppress, s_t);
  read_next_object(stream);
  unbind_to(saved_dyn);
  return NIL;
}

Node* read_vector(Node* stream) {
  stream_unget_char(stream, '(');
  int count = 0;
  Node* list = read_list_elements(stream, count);
  Protect guard{list};
  Node* vector = new_vector(count);
  Node* p = list;
  for (int i = 0; i < count && consp(p); ++i, p = p->cdr) vector_set(vector, i, p->car);
  return one_object(vector);
}

// #:name -- the token's name, case-converted, with colons as ordinary
// characters.
Node* read_uninterned(Node* stream) {
  Token tok = read_token(stream);
  if (suppressed()) return one_object(NIL);
  char name[TOKEN_MAX + 1];
  std::memcpy(name, token_buffer, static_cast<size_t>(tok.length) + 1);
  return one_object(new_symbol(name));
}

// #nR: one or two decimal digits, then R.
Node* read_radix_prefix(Node* stream, int first) {
  int radix = first - '0';
  int c = stream_get_char(stream);
  if (c >= '0' && c <= '9') {
    radix = radix * 10 + (c - '0');
    c = stream_get_char(stream);
  }
  if ((c != 'r' && c != 'R') || radix < 2 || radix > 36) signal_error(msg::bad_radix_specifier);
  return one_object(read_radix_number(stream, radix));
}

// #C(re im): a proper list of exactly two elements.
Node* read_complex(Node* stream) {
  Node* spec = read_next_object(stream);
  Protect guard{spec};
  if (!consp(spec) || !consp(spec->cdr) || spec->cdr->cdr != NIL)
    signal_error(msg::bad_complex_number, spec);
  if (suppressed()) return one_object(NIL);
  return one_object(make_complex(spec->car, spec->cdr->car));
}

Node* read_structure(Node* stream) {
  int count = 0;
  Node* list = read_list_elements(stream, count);
  if (suppressed()) return one_object(NIL);
  return one_object(read_struct_hook(list));
}

// #.form: the form is evaluated, except while reading is suppressed (a
// feature-excluded form is skipped without running anything in it).
Node* read_evaluated(Node* stream) {
  Node* form = read_next_object(stream);
  if (suppressed()) return one_object(NIL);
  Protect guard{form};
  // The form sees the lexical environment of the code that reads.
  void* activation = enter_classic();
  Node* v = evaluate(form);
  leave_classic(activation);
  return one_object(v);
}

inline bool name_char(int c) {
  return c == '\\' || c == '|' || char_class(c) == CC_CONSTITUENT;
}

inline char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The other names of control characters, upper case; -1 for none.
int extra_character_code(const char* name) {
  static constexpr struct {
    const char* name;
    int code;
  } names[] = {{"TAB", 9},       {"RETURN", 13}, {"LINEFEED", 10}, {"PAGE", 12},
               {"BACKSPACE", 8}, {"ESCAPE", 27}, {"NULL", 0}};
  for (const auto& e : names)
    if (std::strcmp(name, e.name) == 0) return e.code;
  return -1;
}

// #\name: the first character is always taken, then constituents, backslashes
// and vertical bars; the name keeps at most 259 characters.
Node* read_character(Node* stream) {
  constexpr int NAME_MAX = TOKEN_MAX - 1;
  char name[TOKEN_MAX + 1];
  int n = 0;
  int c = stream_get_char(stream);
  if (c != END_OF_INPUT) {
    name[n++] = static_cast<char>(c);
    while (n < NAME_MAX) {
      c = stream_get_char(stream);
      if (c == END_OF_INPUT) break;
      if (!name_char(c)) {
        stream_unget_char(stream, c & 0xFF);
        break;
      }
      name[n++] = static_cast<char>(c);
    }
  }
  name[n] = '\0';
  if (suppressed()) return one_object(NIL);
  if (n <= 1) return one_object(char_node(n == 0 ? 0 : static_cast<unsigned char>(name[0])));
  int last = static_cast<unsigned char>(name[n - 1]);
  for (int i = 0; i < n; ++i) name[i] = ascii_upper(name[i]);
  int meta = 0;
  const char* rest = name;
  if (rest[0] == 'M' && rest[1] == '-') {
    meta = 128;
    rest += 2;
  }
  size_t length = std::strlen(rest);
  int code;
  if (std::strcmp(rest, "NEWLINE") == 0) {
    code = 10;
  } else if (std::strcmp(rest, "SPACE") == 0) {
    code = 32;
  } else if (std::strcmp(rest, "RUBOUT") == 0) {
    code = 127;
  } else if (int named = extra_character_code(rest); named >= 0) {
    code = named;
  } else if (length == 1) {
    code = last;
  } else if (length == 3 && rest[0] == 'C' && rest[1] == '-') {
    code = static_cast<unsigned char>(rest[2]) & 0x1F;
  } else {
    Node* shown = make_string(rest);
    signal_error(msg::unknown_character_name, shown);
  }
  code += meta;
  if (code > 255) {
    Node* shown = make_fixnum(code);
    signal_error(msg::character_code_out_of_range, shown);
  }
  return one_object(char_node(code));
}

// #| ... |#, nested; end of input ends it silently.
Node* skip_block_comment(Node* stream) {
  int depth = 1;
  int previous = END_OF_INPUT;
  for (;;) {
    int c = stream_get_char(stream);
    if (c == END_OF_INPUT) return NIL;
    if (previous == '|' && c == '#') {
      if (--depth == 0) return NIL;
      previous = END_OF_INPUT;
    } else if (previous == '#' && c == '|') {
      ++depth;
      previous = END_OF_INPUT;
    } else {
      previous = c;
    }
  }
}

}  // namespace

Node* read_struct_default(Node* list) { signal_error(msg::bad_struct_literal, list); }

Node* bi_rm_hash() {
  Node* stream = next_argument();
  next_argument();
  last_argument();
  int c = stream_get_char(stream);
  if (c == END_OF_INPUT) signal_error(msg::eof_before_expression_end);
  // Every sub-character but the function quote and the comment begins the
  // object a quote prefix may be waiting for.
  if (c != '\'' && c != '|')
    if (FormRead* f = form_read_of(stream)) f->awaiting = false;
  switch (c) {
    case '\'': {
      Node* form = read_quoted(stream, s_function);
      return one_object(form);
    }
    case '(':
      return read_vector(stream);
    case 'S':
    case 's':
      return read_structure(stream);
    case '+':
    case '-':
      return read_feature(stream, c == '+');
    case '.':
      return read_evaluated(stream);
    case ':':
      return read_uninterned(stream);
    case 'B':
    case 'b':
      return one_object(read_radix_number(stream, 2));
    case 'O':
    case 'o':
      return one_object(read_radix_number(stream, 8));
    case 'X':
    case 'x':
      return one_object(read_radix_number(stream, 16));
    case 'D':
    case 'd':
      return one_object(read_radix_number(stream, 10));
    case 'C':
    case 'c':
      return read_complex(stream);
    case '\\':
      return read_character(stream);
    case '|':
      return skip_block_comment(stream);
    default:
      if (c >= '0' && c <= '9') return read_radix_prefix(stream, c);
      signal_error(msg::illegal_character_after_hash, char_node(c & 0xFF));
  }
}

}  // namespace vorle
