// The built-in macro functions of the terminating macro characters: quote,
// double quote, backquote, comma, the parentheses and semicolon.  Each is
// called with the stream and the character and returns NIL (no object) or a
// one-element list holding the object read.
#include "kernel/args.h"
#include "kernel/stacks.h"
#include "reader/messages.h"
#include "reader/reader.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/list_builder.h"
#include "kernel/functable.h"

#include <string>

namespace vorle {

namespace {

// The stream argument of a macro function; the character is not needed.
Node* macro_stream() {
  Node* stream = next_argument();
  next_argument();
  last_argument();
  return stream;
}

Node* quoted_result(Node* symbol) {
  Node* stream = macro_stream();
  Node* form = read_quoted(stream, symbol);
  Protect guard{form};
  return cons(form, NIL);
}

inline bool octal_digit(int c) { return c >= '0' && c <= '7'; }

}  // namespace

Node* bi_rm_quote() { return quoted_result(s_quote); }
Node* bi_rm_backquote() { return quoted_result(s_backquote); }

Node* bi_rm_comma() {
  Node* stream = macro_stream();
  Protect guard{stream};
  int c = stream_get_char(stream);
  Node* symbol = s_comma_at;
  if (c != '@') {
    stream_unget_char(stream, c);
    symbol = s_comma;
  }
  Node* form = read_quoted(stream, symbol);
  Protect guard2{form};
  return cons(form, NIL);
}

Node* bi_rm_double_quote() {
  Node* stream = macro_stream();
  Protect guard{stream};
  // The characters are gathered natively, so a literal has no length limit.
  std::string text;
  FormRead* f = form_read_of(stream);
  if (f) {
    f->in_string = true;
    f->awaiting = false;
  }
  for (;;) {
    int c = read_char_or_fail(stream);
    if (c == '"') break;
    if (c == '\\') {
      c = read_char_or_fail(stream);
      switch (c) {
        case 'f':
          c = 12;
          break;
        case 'n':
          c = 10;
          break;
        case 'r':
          c = 13;
          break;
        case 't':
          c = 9;
          break;
        default:
          if (octal_digit(c)) {
            int d2 = read_char_or_fail(stream);
            if (!octal_digit(d2)) signal_error(msg::invalid_octal_digit);
            int d3 = read_char_or_fail(stream);
            if (!octal_digit(d3)) signal_error(msg::invalid_octal_digit);
            c = (64 * (c - '0') + 8 * (d2 - '0') + (d3 - '0')) % 256;
          }
          break;
      }
    }
    text.push_back(static_cast<char>(c));
    // A literal that never ends stops at the memory limit or at Ctrl-C.
    if (text.size() % READ_POLL_INTERVAL == 0) {
      store_check_string_room(static_cast<int64_t>(text.capacity()));
      read_poll();
    }
  }
  if (f) f->in_string = false;
  Node* string = make_string(text.data(), static_cast<int64_t>(text.size()));
  Protect guard2{string};
  return cons(string, NIL);
}

Node* bi_rm_left_paren() {
  // Nested lists recurse through here, so the guard is kept to one slot: the
  // stream stays in this call's argument frame, the last cons is reachable
  // from the list, and cons protects the element it is given.
  Node* stream = macro_stream();
  ListBuilder list;
  Node* object = NIL;
  for (;;) {
    int c = peek_nonblank(stream);
    if (c == ')') break;
    ReadStatus status = read_one(stream, object);
    if (status == ReadStatus::END) signal_error(msg::eof_before_expression_end);
    if (status == ReadStatus::NOTHING) continue;
    if (object == s_dot) {
      if (list.empty()) signal_error(msg::invalid_dotted_pair);
      Node* tail = NIL;
      if (!read_object(stream, true, false, tail)) signal_error(msg::eof_before_expression_end);
      list.finish(tail);
      if (peek_nonblank(stream) != ')') signal_error(msg::invalid_dotted_pair);
      break;
    }
    list.add(object);
  }
  stream_get_char(stream);
  return cons(list.list(), NIL);
}

Node* bi_rm_right_paren() {
  macro_stream();
  signal_error(msg::misplaced_close_paren);
}

Node* bi_rm_semicolon() {
  Node* stream = macro_stream();
  for (;;) {
    int c = stream_get_char(stream);
    if (c == '\n' || c == END_OF_INPUT) break;
  }
  return NIL;
}

}  // namespace vorle
