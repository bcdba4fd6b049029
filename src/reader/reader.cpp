// The read loop, tokens, case conversion, symbols with package prefixes, and
// the READ built-ins.
#include "reader/reader.h"

#include "kernel/case_table.h"
#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "reader/messages.h"
#include "reader/number.h"
#include "reader/readtable.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/messages.h"
#include "symbols/package.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/context.h"
#include "host/console.h"
#include "kernel/list_builder.h"

#include <cstring>

namespace vorle {

char token_buffer[TOKEN_MAX + 1];
FormRead* form_read = nullptr;

namespace {

namespace cs = char_case;

// The token being collected, with one flag per position that records
// whether the case rule applies there (a constituent, not escaped).  It is
// gathered here and copied to token_buffer when complete: reading the
// console may run Lisp code (symbol completion, a collection calling
// *GC-HOOK*) that reads too.
struct TokenBuilder {
  int length = 0;
  char text[TOKEN_MAX + 1];
  bool cased[TOKEN_MAX];

  void add(int c, bool case_rule) {
    if (length >= TOKEN_MAX) return;  // the 261st character and later are dropped
    cased[length] = case_rule;
    text[length++] = static_cast<char>(c);
  }

  // The case rule applied to the text in place.  A UTF-8 sequence is
  // converted as a whole, and only when every byte of it came unescaped.
  // Under :INVERT a token whose cased letters are all of one case has them
  // inverted; a token typed in mixed case keeps its letters as typed.
  void apply_case(ReadtableCase mode) {
    if (mode == ReadtableCase::Preserve) return;
    auto* s = reinterpret_cast<unsigned char*>(text);
    auto whole = [&](int i, int n) {
      for (int k = 0; k < n; ++k)
        if (!cased[i + k]) return false;
      return true;
    };
    if (mode == ReadtableCase::Invert) {
      bool lower = false, upper = false;
      for (int i = 0; i < length;) {
        cs::Unit u = cs::unit_at(s, i, length);
        if (whole(i, u.length)) {
          lower |= (u.flags & cs::LOWER_PAIRED) != 0;
          upper |= (u.flags & cs::UPPER_PAIRED) != 0;
        }
        i += u.length;
      }
      if (lower && upper) return;
    }
    const uint8_t changes = mode == ReadtableCase::Upcase     ? cs::LOWER_PAIRED
                            : mode == ReadtableCase::Downcase ? cs::UPPER_PAIRED
                                                              : (cs::LOWER_PAIRED | cs::UPPER_PAIRED);
    for (int i = 0; i < length;) {
      cs::Unit u = cs::unit_at(s, i, length);
      if ((u.flags & changes) && whole(i, u.length)) std::memcpy(s + i, u.partner, static_cast<size_t>(u.length));
      i += u.length;
    }
  }
};

// Applies a macro function to the stream and the character through the
// ordinary application path.
Node* call_macro(Node* fn, Node* stream, int c) {
  Node** frame = begin_frame(fn);
  arg_push(stream);
  arg_push(char_node(c & 0xFF));
  finish_frame(frame, 2);
  return apply_frame(2);
}

bool blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Interning needs the name to survive allocation; the token buffer does not
// promise that, so the name is copied first.
struct NameCopy {
  char text[TOKEN_MAX + 1];
  int length;
  // n must not exceed TOKEN_MAX, which leaves room for the closing NUL at index n.
  NameCopy(const char* from, int n) : length(n) {
    std::memcpy(text, from, static_cast<size_t>(n));
    text[n] = '\0';
  }
};

// Splits the token at its run of colons. For CL:CAR, colon is 2 and length is 6, so the run is 1
// long, the package name is the first 2 characters and the symbol name is the 3 from index 3. A
// colon at position 0 selects the keyword package.
Node* symbol_with_prefix(const Token& tok) {
  int p = tok.colon;
  if (p + 1 >= tok.length) signal_error(msg::zero_length_name_after_colon);
  int colons = 0;
  while (p + colons < tok.length && token_buffer[p + colons] == ':') ++colons;
  if (p == 0) {
    if (colons > 2) signal_error(msg::too_many_colons);
    // Two colons alone pass the first length check (0 + 1 < 2) and are caught here.
    if (colons >= tok.length) signal_error(msg::zero_length_name_after_colon);
    NameCopy name(token_buffer + colons, tok.length - colons);
    return intern_symbol(name.text, name.length, pkg_keyword);
  }
  NameCopy whole(token_buffer, tok.length);
  Node* package = find_package(whole.text, p);
  if (package == NIL) {
    Node* shown = make_string(whole.text, p);
    signal_error(msg::package_not_found, shown);
  }
  if (colons > 2) signal_error(msg::too_many_colons);
  int start = p + colons;
  if (start >= tok.length) signal_error(msg::zero_length_name_after_colon);
  const char* name = whole.text + start;
  int name_length = tok.length - start;
  if (colons == 1) {
    Node* sym = NIL;
    if (find_symbol(name, name_length, package, sym) != SYM_EXTERNAL) {
      Node* shown = make_string(name, name_length);
      signal_error(msg::external_symbol_not_found, shown);
    }
    return sym;
  }
  Protect guard{package};
  return intern_symbol(name, name_length, package);
}

}  // namespace

int read_char_or_fail(Node* stream) {
  int c = stream_get_char(stream);
  if (c == END_OF_INPUT) signal_error(msg::eof_before_expression_end);
  return c;
}

void read_poll() {
  NativeSection native;
  break_check();
}

int peek_nonblank(Node* stream) {
  for (;;) {
    int c = stream_get_char(stream);
    if (c == END_OF_INPUT) return c;
    if (!blank(c)) {
      stream_unget_char(stream, c);
      return c;
    }
  }
}

Token read_token(Node* stream) {
  Protect guard{stream};
  ReadtableCase mode = readtable_case();
  TokenBuilder b;
  Token tok{0, false, -1, END_OF_INPUT};
  for (uint64_t taken = 1;; ++taken) {
    // A token that never ends (characters past the 260th are dropped, as
    // from /dev/zero) leaves the keyboard polled.
    if (taken % READ_POLL_INTERVAL == 0) read_poll();
    int c = stream_get_char(stream);
    if (c == END_OF_INPUT) break;
    CharClass cls = char_class(c);
    if (cls == CC_SESCAPE) {
      b.add(read_char_or_fail(stream), false);
      tok.escaped = true;
    } else if (cls == CC_MESCAPE) {
      tok.escaped = true;
      for (;;) {
        int d = read_char_or_fail(stream);
        CharClass dc = char_class(d);
        if (dc == CC_MESCAPE) break;
        b.add(dc == CC_SESCAPE ? read_char_or_fail(stream) : d, false);
      }
    } else if (cls == CC_CONSTITUENT || cls == CC_NMACRO) {
      if (c == ':') {
        if (tok.colon < 0 && b.length < TOKEN_MAX) tok.colon = b.length;
        b.add(c, false);
        continue;
      }
      b.add(c, true);
    } else {
      tok.terminator = c;
      break;
    }
  }
  b.apply_case(mode);
  std::memcpy(token_buffer, b.text, static_cast<size_t>(b.length));
  token_buffer[b.length] = '\0';
  tok.length = b.length;
  if (tok.length == 0) signal_error(msg::zero_length_name);
  if (tok.terminator != END_OF_INPUT) {
    bool consume = char_class(tok.terminator) == CC_WHITE_SPACE && symbol_value(sv_preserve_whitespace) == NIL;
    if (!consume) stream_unget_char(stream, tok.terminator);
  }
  return tok;
}

Node* parse_token(Node* stream) {
  Token tok = read_token(stream);
  // Tested after read_token, so the token's characters are consumed even though its value is
  // discarded.
  if (symbol_value(sv_read_suppress) != NIL) return NIL;
  // An escape or a colon rules out a number, so \12 is a symbol named 12.
  if (!tok.escaped && tok.colon < 0) {
    Node* number = NIL;
    if (number_token_test(token_buffer, true, &number)) return number;
  }
  if (tok.colon < 0) {
    Node* package = symbol_value(sv_package);
    if (!package_live(package)) return NIL;
    NameCopy name(token_buffer, tok.length);
    return intern_symbol(name.text, name.length, package);
  }
  return symbol_with_prefix(tok);
}

ReadStatus read_one(Node* stream, Node*& object) {
  check_system_stack();
  int c = stream_get_char(stream);
  if (c == END_OF_INPUT) return ReadStatus::END;
  Node* entry = readtable_entry(c);
  switch (char_class(c)) {
    case CC_WHITE_SPACE:
      return ReadStatus::NOTHING;
    case CC_CONSTITUENT:
    case CC_SESCAPE:
    case CC_MESCAPE: {
      if (FormRead* f = form_read_of(stream)) f->awaiting = false;
      Protect guard{stream};
      stream_unget_char(stream, c);
      object = parse_token(stream);
      return ReadStatus::OBJECT;
    }
    case CC_TMACRO:
    case CC_NMACRO: {
      // An open parenthesis counts as a list open, and a double quote as a
      // string begun, from the moment it is consumed, before its macro
      // function is even called (a stack may overflow on the way).  Quote
      // prefixes leave a waiting prefix waiting; the other macros that make
      // an object say so themselves.
      FormRead* f = form_read_of(stream);
      if (f) {
        if (c == '(') {
          ++f->depth;
          f->awaiting = false;
        } else if (c == '"') {
          f->in_string = true;
          f->awaiting = false;
        }
      }
      Node* result = call_macro(entry->cdr, stream, c);
      if (f) {
        if (c == '(') --f->depth;
        if (c == '"') f->in_string = false;
      }
      if (!consp(result)) return ReadStatus::NOTHING;
      object = result->car;
      return ReadStatus::OBJECT;
    }
    default:
      signal_error(msg::illegal_character, char_node(c & 0xFF));
  }
}

bool read_object(Node* stream, bool recursive, bool preserve, Node*& object, int64_t* form_line) {
  Protect guard{stream};
  Node* saved_dyn = dyn_env;
  Protect guard2{saved_dyn};
  if (!recursive) bind_special(sv_preserve_whitespace, preserve ? s_t : NIL);
  Node* found = NIL;
  Protect guard3{found};
  ReadStatus status;
  // Each step takes one blank, one comment or the whole object, so the line
  // before the step that makes the object is the line the object starts on.
  do {
    if (form_line) *form_line = stream_line(stream);
  } while ((status = read_one(stream, found)) == ReadStatus::NOTHING);
  if (!recursive) unbind_to(saved_dyn);
  if (status != ReadStatus::OBJECT) return false;
  object = found;
  return true;
}

Node* read_quoted(Node* stream, Node* symbol) {
  FormRead* f = form_read_of(stream);
  if (f) f->awaiting = true;
  Protect guard{stream, symbol};
  Node* list = cons(NIL, NIL);
  Protect guard2{list};
  list = cons(symbol, list);
  Node* object = NIL;
  Protect guard3{object};
  for (;;) {
    ReadStatus status = read_one(stream, object);
    if (status == ReadStatus::END) signal_error(msg::eof_before_expression_end);
    if (status == ReadStatus::OBJECT) break;
  }
  if (f) f->awaiting = false;
  list->cdr->car = object;
  return list;
}

Node* read_list_elements(Node* stream, int& count) {
  Protect guard{stream};
  if (peek_nonblank(stream) != '(') signal_error(msg::expecting_open_paren);
  stream_get_char(stream);
  FormRead* f = form_read_of(stream);
  if (f) {
    ++f->depth;
    f->awaiting = false;
  }
  ListBuilder list;
  Node* object = NIL;
  Protect guard2{object};
  count = 0;
  for (;;) {
    int c = peek_nonblank(stream);
    if (c == END_OF_INPUT) signal_error(msg::eof_before_expression_end);
    if (c == ')') break;
    ReadStatus status = read_one(stream, object);
    if (status == ReadStatus::END) signal_error(msg::eof_before_expression_end);
    if (status == ReadStatus::NOTHING) continue;
    list.add(object);
    ++count;
  }
  stream_get_char(stream);
  if (f) --f->depth;
  return list.list();
}

namespace {

bool skip_delimiter(int c) {
  return blank(c) || c == '(' || c == ')' || c == '\'' || c == '`' || c == ',' || c == '"' || c == ';';
}

// The rest of a string literal after its opening quote.
void skip_string_rest(Node* stream) {
  for (;;) {
    int c = stream_get_char(stream);
    if (c == END_OF_INPUT || c == '"') return;
    if (c == '\\' && stream_get_char(stream) == END_OF_INPUT) return;
  }
}

// A token from its first character c on, escapes included; answers the
// delimiter that ended it (consumed), or END_OF_INPUT.
int skip_token_rest(Node* stream, int c) {
  for (;; c = stream_get_char(stream)) {
    if (c == END_OF_INPUT || skip_delimiter(c)) return c;
    if (c == '\\') {
      if (stream_get_char(stream) == END_OF_INPUT) return END_OF_INPUT;
    } else if (c == '|') {
      for (;;) {
        int d = stream_get_char(stream);
        if (d == END_OF_INPUT) return END_OF_INPUT;
        if (d == '|') break;
        if (d == '\\' && stream_get_char(stream) == END_OF_INPUT) return END_OF_INPUT;
      }
    }
  }
}

// A #| ... |# comment after its opening, nested ones included.
void skip_block_comment(Node* stream) {
  long nesting = 1;
  int last = 0;
  while (nesting > 0) {
    int c = stream_get_char(stream);
    if (c == END_OF_INPUT) return;
    if (last == '|' && c == '#') {
      --nesting;
      c = 0;
    } else if (last == '#' && c == '|') {
      ++nesting;
      c = 0;
    }
    last = c;
  }
}

}  // namespace

void read_skip_rest(Node* stream, FormRead& st) {
  Protect guard{stream};
  if (st.in_string) {
    skip_string_rest(stream);
    st.in_string = false;
    st.awaiting = false;
  }
  int c = END_OF_INPUT;
  bool have = false;  // c is a delimiter a token ended with, still to be looked at
  while (st.depth > 0 || st.awaiting) {
    if (!have) c = stream_get_char(stream);
    have = false;
    if (c == END_OF_INPUT) {
      st = FormRead{};
      return;
    }
    if (blank(c)) continue;
    switch (c) {
      case ';':
        do c = stream_get_char(stream);
        while (c != '\n' && c != END_OF_INPUT);
        break;
      case '(':
        ++st.depth;
        st.awaiting = false;
        break;
      case ')':
        if (st.depth > 0) --st.depth;
        st.awaiting = false;
        break;
      case '\'':
      case '`':
        st.awaiting = true;
        break;
      case ',':
        st.awaiting = true;
        c = stream_get_char(stream);
        if (c != '@') have = true;
        break;
      case '"':
        skip_string_rest(stream);
        st.awaiting = false;
        break;
      case '#': {
        int d = stream_get_char(stream);
        if (d == '(') {
          ++st.depth;
          st.awaiting = false;
        } else if (d == '|') {
          skip_block_comment(stream);
        } else if (d == '\'') {
          st.awaiting = true;
        } else if (d == '\\') {
          // #\x: the character itself, then the rest of a name like Space.
          int x = stream_get_char(stream);
          c = x == END_OF_INPUT ? x : skip_token_rest(stream, stream_get_char(stream));
          have = true;
          st.awaiting = false;
        } else {
          c = skip_token_rest(stream, d);
          have = true;
          st.awaiting = false;
        }
        break;
      }
      default:
        c = skip_token_rest(stream, c);
        have = true;
        st.awaiting = false;
        break;
    }
  }
  // A delimiter that ended the last token belongs to what follows.
  if (have) stream_unget_char(stream, c);
  st = FormRead{};
}

// READ and READ-PRESERVING-WHITESPACE: optional stream, eof-error-p
// (default T), eof-value, recursive-p.
namespace {

Node* read_builtin(bool preserve) {
  // Arguments are taken by position, so these four lines must stay in this order.
  Node* stream = more_arguments() ? next_stream_argument(false) : symbol_value(sv_standard_input);
  Node* eof_error = more_arguments() ? next_argument() : s_t;
  Node* eof_value = more_arguments() ? next_argument() : NIL;
  Node* recursive = more_arguments() ? next_argument() : NIL;
  last_argument();
  Protect guard{stream, eof_value};
  Node* object = NIL;
  Protect guard2{object};
  if (read_object(stream, recursive != NIL, preserve, object)) return object;
  if (eof_error != NIL) signal_error(msg::end_of_file_on_read);
  return eof_value;
}

}  // namespace

// Reading a from "a b", READ also takes the space, while the preserving form leaves it in the
// stream. With recursive-p set, both follow the current value of *PRESERVE-WHITESPACE* instead.
Node* bi_read() { return read_builtin(false); }
Node* bi_read_preserving_whitespace() { return read_builtin(true); }

}  // namespace vorle
