// The reader: turns the characters of a stream into Lisp objects, steered by
// the readtable (reader/readtable.h) and by *READTABLE-CASE*,
// *READ-SUPPRESS*, *PRESERVE-WHITESPACE*, *READ-BASE* and *PACKAGE*.
//
// Every operation here may allocate and may signal; the stream keeps the
// characters that were not consumed.  Callers protect the stream and any
// object they hold across a call.
#pragma once

#include "kernel/node.h"

namespace vorle {

// A token is handed over in one shared buffer; characters beyond the 260th
// of a token are dropped.  The buffer also serves the character-name syntax,
// so its contents last only until the next read.  The radix number reader
// keeps its digits to itself.
constexpr int TOKEN_MAX = 260;
extern char token_buffer[TOKEN_MAX + 1];

enum class ReadStatus {
  END,      // end of input before an object began
  NOTHING,  // white space, a comment or a macro that produced no object
  OBJECT,
};

// Reads one whole object.  Unless recursive, *PRESERVE-WHITESPACE* is bound
// to T (preserve) or NIL for the read.  Answers false at end of input; on
// true, object holds what was read.  With form_line, the stream's line
// (stream_line) where the object begins is kept there as soon as its first
// character is read, so it is known also when reading it fails.
bool read_object(Node* stream, bool recursive, bool preserve, Node*& object, int64_t* form_line = nullptr);

// One step of the read loop; object is set only for ReadStatus::OBJECT.
ReadStatus read_one(Node* stream, Node*& object);

struct Token {
  int length;      // characters in token_buffer (NUL-terminated)
  bool escaped;    // some character came through an escape
  int colon;       // position of the first unescaped colon, or -1
  int terminator;  // the character that ended the token, or END_OF_INPUT
};
// Collects a token in token_buffer with case conversion and escapes, and
// consumes or pushes back its terminator.
Token read_token(Node* stream);

// The object a token stands for: a number, a symbol (interned), or NIL when
// *READ-SUPPRESS* is set or *PACKAGE* holds no live package.
Node* parse_token(Node* stream);

// (symbol object): reads the object after a quote-like macro character.
Node* read_quoted(Node* stream, Node* symbol);

// The elements of a parenthesised list (the dot is an ordinary element here)
// and their count.
Node* read_list_elements(Node* stream, int& count);

// Where the reading of a top-level form stands, so that the rest of a form
// whose reading failed can be skipped before anything else is read from its
// stream: otherwise the data inside it would be read, and evaluated, as forms
// of their own.  The reader keeps the state of the innermost form read
// registered here up to date while it reads from that form's stream.
struct FormRead {
  Node* stream = nullptr;  // protected by whoever registered the read
  long depth = 0;          // lists open (counted without native recursion)
  bool awaiting = false;   // a quote-like prefix waits for its object
  bool in_string = false;  // within a string literal
};
extern FormRead* form_read;

inline FormRead* form_read_of(Node* stream) {
  FormRead* f = form_read;
  return f && f->stream == stream ? f : nullptr;
}

// Consumes what is left of a form whose reading stopped in the given state,
// under the standard syntax (lists, strings, |...|, \ escapes, comments,
// #\ characters), in a loop: a nesting of any depth needs no stack.  The
// state is brought up to date as characters go, so a skip that is cut short
// goes on from there; it ends at the end of the form or of the input.
void read_skip_rest(Node* stream, FormRead& state);

// Long runs of characters (a token or a string literal that never ends)
// poll the keyboard every so many characters; the poll may jump.
constexpr uint64_t READ_POLL_INTERVAL = 65536;
void read_poll();

// The next character that is not blank (space, tab, newline, vertical tab,
// form feed, carriage return), left in the stream; END_OF_INPUT at the end.
int peek_nonblank(Node* stream);

// The next character; end of input signals "EOF reached before expression
// end".
int read_char_or_fail(Node* stream);

}  // namespace vorle
