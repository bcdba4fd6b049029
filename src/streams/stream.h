// Character input and output on Lisp streams.
//
// Two kinds of stream node carry characters:
//   FILE-STREAM     a slot of the host file table.  Handle 2 is the console,
//                   whose reads and writes go to the line editor and the
//                   console writer; -1 marks a closed stream.  The flags say
//                   which direction the last transfer had, so that the host
//                   file is repositioned whenever the direction changes.
//   UNNAMED-STREAM  an in-memory first-in first-out queue of CHARACTER
//                   conses (word 0 the head, word 1 the last cons).
// A character is a code 0..255; END_OF_INPUT is outside that range.
//
// Every operation here may signal; the ones that write to an UNNAMED-STREAM
// (and so allocate a cons per character) or that push back onto one may run
// a collection.  NIL as a stream reads as end of input and swallows output.
// Any other value that is not a stream (a standard stream variable set to
// something else) is treated the same way, so that error reports about such
// a value cannot loop.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/node.h"

namespace vorle {

// Characters taken from FILE-STREAMs so far (pushed-back ones included); the
// outer loop uses it to tell a loop that reads from one that fails at once
// for ever.
extern uint64_t file_stream_reads;

constexpr int END_OF_INPUT = -1;

// Input.
int stream_get_char(Node* stream);
// Pushing back END_OF_INPUT does nothing.  A FILE-STREAM keeps one saved
// character (0 means none, so a NUL is not kept); an UNNAMED-STREAM gets a
// new head cons.
void stream_unget_char(Node* stream, int c);
int stream_peek_char(Node* stream);
// The line of a text FILE-STREAM that its next character is on, counted from
// 1 at the start of the file (a pushed-back newline still counts as unread);
// 0 for any other stream.
int64_t stream_line(Node* stream);
// Reads one line, without its newline, into line; false when end of input
// came before any character.  A text file is read a whole line at a time.
bool stream_read_line(Node* stream, std::string& line);

// Output.
void stream_put_char(Node* stream, int c);
void stream_put_string(Node* stream, const char* text);
// The current output column: the console's own column, a file stream's
// column while it is writing (else 0), or the characters after the last
// newline queued in a string stream.
int stream_column(Node* stream);
void stream_terpri(Node* stream);
// Puts a newline unless the column is 0; true when it put one.
bool stream_fresh_line(Node* stream);
// Writes buffered console output (a no-op for every other stream).
void stream_flush(Node* stream);

// While a StreamBound lives, at most `limit` characters can be queued on its
// string stream: the one after them jumps to the bound's own frame instead,
// which the bound's owner catches (to learn that a text is at least that
// long without printing it all).  Bounds nest.
class Context;
struct StreamBound {
  StreamBound(Node* stream, int64_t limit, Context* frame);
  ~StreamBound();
  StreamBound(const StreamBound&) = delete;
  StreamBound& operator=(const StreamBound&) = delete;
  Node* stream;
  int64_t left;
  Context* frame;
  StreamBound* prev;
};
extern StreamBound* stream_bound;

// A new STRING of every character queued in an UNNAMED-STREAM, which is left
// empty; "too long to process" beyond 1,000,000 characters.
Node* stream_drain_to_string(Node* stream);

// The stream argument of a built-in, taken from the argument cursor.  NIL
// stands for *STANDARD-INPUT* (input) or *STANDARD-OUTPUT* (output), T for
// *TERMINAL-IO*; a FILE-STREAM must be open ("file not open") and not binary
// ("binary file"); an UNNAMED-STREAM is taken as it is; anything else is a
// "bad argument type".
Node* next_stream_argument(bool output);

// The operations on the standard stream variables that the top level, LOAD,
// tracing and error reporting use (the printer adds the value lines,
// printer/print.h).
void stream_put_message(const char* text);  // *STANDARD-OUTPUT*
void stream_put_error_message(const char* text);
void stream_put_debug_message(const char* text);
void stream_put_trace_message(const char* text);
// Clears the saved character of *TERMINAL-IO* and discards the rest of the
// console line.
void stream_flush_terminal_input();

}  // namespace vorle
