// The character built-ins READ-CHAR, PEEK-CHAR, READ-LINE and WRITE-CHAR, and
// the string-stream built-ins.
#include "kernel/args.h"
#include "kernel/stacks.h"
#include "streams/stream_messages.h"
#include "kernel/store.h"
#include "streams/file_messages.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cstdint>
#include <string>

namespace vorle {

namespace {

// An omitted input stream is the value of *STANDARD-INPUT* as it is; a given
// one follows the stream-argument rule.
inline Node* optional_input_stream() {
  return more_arguments() ? next_stream_argument(false) : symbol_value(sv_standard_input);
}

// The eof-error-p and eof-value arguments that end the reading functions.
struct EofArguments {
  Node* error = s_t;
  Node* value = NIL;  // stays on the argument stack, so it needs no guard
  void take() {
    if (more_arguments()) error = next_argument();
    if (more_arguments()) value = next_argument();
    last_argument();
  }
  Node* at_end() const {
    if (error != NIL) signal_error(msg::end_of_file_on_read);
    return value;
  }
};

// The white space that PEEK-CHAR skips when asked to.
inline bool white_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

Node* bi_read_char() {
  Node* s = optional_input_stream();
  EofArguments eof;
  eof.take();
  Protect guard{s};
  int c = stream_get_char(s);
  if (c == END_OF_INPUT) return eof.at_end();
  return char_node(c);
}

Node* bi_peek_char() {
  Node* peek_type = more_arguments() ? next_argument() : NIL;
  Node* s = optional_input_stream();
  EofArguments eof;
  eof.take();
  Protect guard{s};
  int c = stream_peek_char(s);
  if (peek_type != NIL) {
    while (c != END_OF_INPUT && white_space(c)) {
      stream_get_char(s);
      c = stream_peek_char(s);
    }
  }
  if (c == END_OF_INPUT) return eof.at_end();
  return char_node(c);
}

Node* bi_read_line() {
  Node* s = optional_input_stream();
  EofArguments eof;
  eof.take();
  Protect guard{s};
  std::string line;
  if (!stream_read_line(s, line)) return eof.at_end();
  return make_string(line.data(), static_cast<int64_t>(line.size()));
}

Node* bi_write_char() {
  Node* ch = next_argument();
  if (!characterp(ch)) bad_argument(ch);
  Node* s = more_arguments() ? next_stream_argument(true) : symbol_value(sv_standard_output);
  last_argument();
  Protect guard{s};
  stream_put_char(s, char_code(ch));
  return ch;
}

Node* bi_make_string_input_stream() {
  Node* text = next_string_argument();
  int64_t length = string_length(text);
  int64_t start = 0;
  int64_t end = length;
  if (more_arguments()) {
    Node* a = next_argument();
    if (!fixnump(a)) bad_argument(a);
    start = fixnum_value(a);
    if (start < 0 || start > length) signal_error(msg::stream_string_index_out_of_bounds, a);
  }
  if (more_arguments()) {
    Node* a = next_argument();
    if (a != NIL) {
      if (!fixnump(a)) bad_argument(a);
      end = fixnum_value(a);
      if (end < start || end > length) signal_error(msg::stream_string_index_out_of_bounds, a);
    }
  }
  last_argument();
  // The stream holds its own copy of the characters, queued in order.
  Node* s = new_unnamed_stream();
  Node* cell = NIL;
  Protect guard{s, cell};
  for (int64_t i = start; i < end; ++i) {
    cell = cons(char_node(static_cast<unsigned char>(string_chars(text)[i])), NIL);
    if (s->car == NIL)
      s->car = cell;
    else
      s->cdr->cdr = cell;
    s->cdr = cell;
  }
  return s;
}

Node* bi_make_string_output_stream() { return new_unnamed_stream(); }

Node* bi_get_output_stream_string() {
  Node* s = next_argument_of_type(UNNAMED_STREAM);
  last_argument();
  return stream_drain_to_string(s);
}

Node* bi_get_output_stream_list() {
  Node* s = next_argument_of_type(UNNAMED_STREAM);
  last_argument();
  Node* queue = s->car;
  s->car = NIL;
  s->cdr = NIL;
  return queue;
}

}  // namespace vorle
