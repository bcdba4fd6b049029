// The character primitives on FILE-STREAM and UNNAMED-STREAM nodes, the
// stream-argument rule of the built-ins and the standard-stream operations.
#include "streams/stream.h"

#include "kernel/args.h"
#include "kernel/context.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "kernel/store.h"
#include "streams/stream_messages.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/context.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>

namespace vorle {

namespace {

constexpr int CONSOLE_HANDLE = 2;
constexpr int64_t DRAIN_LIMIT = 1000000;

inline int handle_of(const Node* s) { return static_cast<int>(s->handle); }

// Moves the host file to where the next transfer starts.  Streams on pipes
// and terminals cannot seek; for them the request is simply refused by the
// host, which is harmless because they never change direction.  Output still
// buffered is written first, so that its failure is not lost in the seek.
void reposition(Node* s, long offset) {
  int h = handle_of(s);
  if ((s->fs.flags & FS_WRITING) && !host_flush(h)) signal_error(msg::write_failed, s);
  host_seek(h, offset, HostSeek::CURRENT);
}

// Makes a file stream ready for reading: the file position is shared by
// both directions, so a read after a write must first settle the position
// (the host library requires a seek).
inline void start_reading(Node* s) {
  if (!(s->fs.flags & FS_READING)) {
    if (s->fs.flags & FS_WRITING) reposition(s, 0);
    s->fs.flags = static_cast<uint8_t>((s->fs.flags | FS_READING) & ~FS_WRITING);
  }
}

int file_get_char(Node* s) {
  if (s->fs.saved != 0) {
    int c = s->fs.saved;
    s->fs.saved = 0;
    return c;
  }
  int h = handle_of(s);
  if (h == -1) signal_error(msg::cant_read_closed_stream);
  if (h == CONSOLE_HANDLE) return console_getc();
  if (!(s->fs.flags & FS_INPUT)) signal_error(msg::cant_read_write_only_stream, s);
  start_reading(s);
  return (s->fs.flags & FS_BINARY) ? host_byte_getc(h) : host_text_getc(h);
}

void file_put_char(Node* s, int c) {
  int h = handle_of(s);
  if (h == -1) signal_error(msg::cant_write_closed_stream);
  if (h == CONSOLE_HANDLE) {
    console_putc(c & 0xFF);
    return;
  }
  if (!(s->fs.flags & FS_OUTPUT)) signal_error(msg::cant_write_read_only_stream, s);
  if (!(s->fs.flags & FS_WRITING)) {
    if (s->fs.flags & FS_READING) {
      // A peeked or pushed-back character was read from the file already:
      // step back over it so that the write lands where it stood.
      if (s->fs.saved != 0) {
        reposition(s, -1);
        s->fs.saved = 0;
      } else {
        reposition(s, 0);
      }
    }
    s->fs.flags = static_cast<uint8_t>((s->fs.flags | FS_WRITING) & ~FS_READING);
    if (!(s->fs.flags & FS_BINARY)) s->fs.count = 0;
  }
  if (s->fs.flags & FS_BINARY) {
    if (!host_byte_putc(c & 0xFF, h)) signal_error(msg::write_failed, s);
    return;
  }
  // The column saturates instead of wrapping on an endless line.
  if (c == '\n')
    s->fs.count = 0;
  else if (s->fs.count < INT16_MAX)
    ++s->fs.count;
  if (!host_text_putc(c & 0xFF, h)) signal_error(msg::write_failed, s);
}

// The head cons of a queue must hold a CHARACTER.
inline int queued_code(Node* cell) {
  if (!consp(cell) || !characterp(cell->car)) signal_error(msg::bad_stream);
  return char_code(cell->car) & 0xFF;
}

int queue_get_char(Node* s) {
  Node* head = s->car;
  if (head == NIL) return END_OF_INPUT;
  int c = queued_code(head);
  s->car = head->cdr;
  if (s->car == NIL) s->cdr = NIL;
  return c;
}

// The output column of the string stream written last, kept as characters
// are queued, so that FORMAT's ~& and ~T and FRESH-LINE into a string need
// not walk the whole queue each time.  It holds while the queue's head and
// tail are the ones recorded (a read or a push-back changes the head) and no
// collection has run since (the stream could be a new one at the same
// address); otherwise the column is found by a walk and recorded again.
struct QueueColumn {
  Node* stream = nullptr;
  Node* head = nullptr;
  Node* tail = nullptr;
  uint64_t epoch = 0;
  int column = 0;
};
QueueColumn queue_column;

inline bool column_known(Node* s) {
  return queue_column.stream == s && queue_column.head == s->car && queue_column.tail == s->cdr &&
         queue_column.epoch == store_epoch;
}

void queue_put_char(Node* s, int c) {
  if (stream_bound && stream_bound->stream == s) [[unlikely]] {
    if (stream_bound->left <= 0) jump_to_context(stream_bound->frame, CX_CATCH, NIL);
    --stream_bound->left;
  }
  bool known = column_known(s);
  Protect guard{s};
  Node* cell = cons(char_node(c & 0xFF), NIL);
  if (s->car == NIL)
    s->car = cell;
  else
    s->cdr->cdr = cell;
  s->cdr = cell;
  // The stream was protected, so the column known before the allocation is
  // its own even if a collection ran meanwhile.
  if (known)
    queue_column = {s, s->car, cell, store_epoch,
                    c == '\n' ? 0 : queue_column.column + (queue_column.column < INT_MAX)};
}

// Characters reach *ERROR-OUTPUT* once the standard streams exist; before
// that (and for the status line during start-up) the console takes them.
void write_status_line(const char* text) {
  NativeSection native;  // called from the console, whose frames must not be jumped over
  if (sv_error_output == NIL || symbol_value(sv_error_output) == unbound)
    console_puts(text);
  else
    stream_put_error_message(text);
}

// The host's status line goes to *ERROR-OUTPUT* from the moment this module
// is part of the program.
[[maybe_unused]] const bool status_writer_installed = (status_line_writer = write_status_line, true);

inline Node* standard_stream(Node* variable) { return variable == NIL ? NIL : symbol_value(variable); }

}  // namespace

uint64_t file_stream_reads = 0;

int stream_get_char(Node* stream) {
  switch (type_of(stream)) {
    case FILE_STREAM: {
      // Only characters delivered count: a closed stream that fails at
      // every read makes no progress.
      int c = file_get_char(stream);
      if (c != END_OF_INPUT) ++file_stream_reads;
      return c;
    }
    case UNNAMED_STREAM:
      return queue_get_char(stream);
    default:
      return END_OF_INPUT;
  }
}

int64_t stream_line(Node* stream) {
  if (type_of(stream) != FILE_STREAM || (stream->fs.flags & FS_BINARY)) return 0;
  int h = handle_of(stream);
  if (h < 0 || h == CONSOLE_HANDLE) return 0;
  return host_text_lines(h) + 1 - (stream->fs.saved == '\n' ? 1 : 0);
}

void stream_unget_char(Node* stream, int c) {
  if (c == END_OF_INPUT) return;
  switch (type_of(stream)) {
    case FILE_STREAM:
      stream->fs.saved = static_cast<uint8_t>(c);
      break;
    case UNNAMED_STREAM: {
      Protect guard{stream};
      Node* cell = cons(char_node(c & 0xFF), stream->car);
      if (stream->car == NIL) stream->cdr = cell;
      stream->car = cell;
      break;
    }
    default:
      break;
  }
}

int stream_peek_char(Node* stream) {
  switch (type_of(stream)) {
    case FILE_STREAM: {
      int c = file_get_char(stream);
      if (c != END_OF_INPUT) stream->fs.saved = static_cast<uint8_t>(c);
      return c;
    }
    case UNNAMED_STREAM:
      if (stream->car == NIL) return END_OF_INPUT;
      return queued_code(stream->car);
    default:
      return END_OF_INPUT;
  }
}

namespace {

// A line is read in pieces of this size.  After each piece, the buffer is
// checked against the memory limit and the keyboard is polled, so that a
// line that never ends (a device, a huge file without a newline) ends in
// "insufficient string space" or at the user's Ctrl-C.
constexpr size_t LINE_PIECE = 65536;

void line_grows(const std::string& line) {
  store_check_string_room(static_cast<int64_t>(line.capacity()));
  NativeSection native;
  break_check();
}

}  // namespace

StreamBound* stream_bound = nullptr;

StreamBound::StreamBound(Node* s, int64_t limit, Context* f) : stream(s), left(limit), frame(f), prev(stream_bound) {
  stream_bound = this;
}

StreamBound::~StreamBound() { stream_bound = prev; }

bool stream_read_line(Node* stream, std::string& line) {
  line.clear();
  if (type_of(stream) == FILE_STREAM) {
    int h = handle_of(stream);
    bool text_file = h != -1 && h != CONSOLE_HANDLE && (stream->fs.flags & FS_INPUT) && !(stream->fs.flags & FS_BINARY);
    if (text_file) {
      if (stream->fs.saved != 0) {
        int c = stream->fs.saved;
        stream->fs.saved = 0;
        if (c == '\n') return true;
        line += static_cast<char>(c);
      }
      start_reading(stream);
      std::string rest;
      HostLine got;
      while ((got = host_text_read_line(h, rest, LINE_PIECE)) == HostLine::PART) {
        line += rest;
        line_grows(line);
      }
      line += rest;
      bool any = got != HostLine::END || !line.empty();
      if (any) ++file_stream_reads;
      return any;
    }
  }
  // Character by character: the console, string streams and whatever else
  // the primitives accept.
  Protect guard{stream};
  for (;;) {
    int c = stream_get_char(stream);
    if (c == END_OF_INPUT) return !line.empty();
    if (c == '\n') return true;
    line += static_cast<char>(c);
    if (line.size() % LINE_PIECE == 0) line_grows(line);
  }
}

void stream_put_char(Node* stream, int c) {
  switch (type_of(stream)) {
    case FILE_STREAM:
      file_put_char(stream, c);
      break;
    case UNNAMED_STREAM:
      queue_put_char(stream, c);
      break;
    default:
      break;
  }
}

void stream_put_string(Node* stream, const char* text) {
  if (type_of(stream) == UNNAMED_STREAM) {
    // Every character allocates here, and a collection may run *GC-HOOK*,
    // which may print: the text may live in a buffer that such a print
    // reuses (the collection keeps the printer's counters itself).
    std::string copy(text);
    Protect guard{stream};
    for (unsigned char ch : copy) queue_put_char(stream, ch);
    return;
  }
  if (type_of(stream) == FILE_STREAM && handle_of(stream) == CONSOLE_HANDLE) {
    // The console checks the interrupt keys before each character, and a
    // break loop entered there may run a collection that frees the node the
    // text lies in (a package or symbol name): the text is copied first.
    std::string copy(text);
    Protect guard{stream};
    for (unsigned char ch : copy) file_put_char(stream, ch);
    return;
  }
  for (const char* p = text; *p; ++p) stream_put_char(stream, static_cast<unsigned char>(*p));
}

int stream_column(Node* stream) {
  switch (type_of(stream)) {
    case FILE_STREAM:
      if (handle_of(stream) == CONSOLE_HANDLE) return console_column();
      return (stream->fs.flags & FS_WRITING) ? stream->fs.count : 0;
    case UNNAMED_STREAM: {
      if (column_known(stream)) return queue_column.column;
      int column = 0;
      for (Node* p = stream->car; consp(p); p = p->cdr) {
        if (characterp(p->car) && char_code(p->car) == '\n')
          column = 0;
        else if (column < INT_MAX)
          ++column;
      }
      queue_column = {stream, stream->car, stream->cdr, store_epoch, column};
      return column;
    }
    default:
      return 0;
  }
}

void stream_terpri(Node* stream) { stream_put_char(stream, '\n'); }

bool stream_fresh_line(Node* stream) {
  if (stream_column(stream) == 0) return false;
  stream_put_char(stream, '\n');
  return true;
}

void stream_flush(Node* stream) {
  if (type_of(stream) == FILE_STREAM && handle_of(stream) == CONSOLE_HANDLE) console_flush();
}

Node* stream_drain_to_string(Node* stream) {
  int64_t n = 0;
  if (type_of(stream) == UNNAMED_STREAM) {
    for (Node* p = stream->car; consp(p); p = p->cdr)
      if (++n > DRAIN_LIMIT) signal_error(msg::too_long_to_process);
  }
  Protect guard{stream};
  Node* text = new_string(n);
  char* chars = string_chars(text);
  int64_t i = 0;
  for (; i < n; ++i) {
    int c = stream_get_char(stream);
    if (c == END_OF_INPUT) break;
    chars[i] = static_cast<char>(c);
  }
  chars[i] = '\0';
  return text;
}

Node* next_stream_argument(bool output) {
  Node* s = next_argument();
  if (s == NIL) return symbol_value(output ? sv_standard_output : sv_standard_input);
  if (s == s_t) return symbol_value(sv_terminal_io);
  switch (type_of(s)) {
    case FILE_STREAM:
      if (s->handle == -1) signal_error(msg::file_not_open);
      if (s->fs.flags & FS_BINARY) signal_error(msg::binary_file);
      return s;
    case UNNAMED_STREAM:
      return s;
    default:
      bad_argument(s);
  }
}

void stream_put_message(const char* text) { stream_put_string(standard_stream(sv_standard_output), text); }
void stream_put_error_message(const char* text) { stream_put_string(standard_stream(sv_error_output), text); }
void stream_put_debug_message(const char* text) { stream_put_string(standard_stream(sv_debug_io), text); }
void stream_put_trace_message(const char* text) { stream_put_string(standard_stream(sv_trace_output), text); }

void stream_flush_terminal_input() {
  Node* t = standard_stream(sv_terminal_io);
  if (type_of(t) == FILE_STREAM) t->fs.saved = 0;
  console_flush_input();
}

}  // namespace vorle
