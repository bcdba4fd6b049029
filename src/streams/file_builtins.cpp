// The file built-ins: OPEN, CLOSE, FILE-POSITION, FILE-LENGTH, TRUENAME,
// DELETE-FILE, READ-BYTE and WRITE-BYTE, and the file-name argument rule.
#include "kernel/args.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "numbers/integer.h"
#include "kernel/store.h"
#include "streams/file_messages.h"
#include "streams/files.h"
#include "streams/stream.h"
#include "streams/stream_messages.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace vorle {

namespace {

constexpr int CONSOLE_HANDLE = 2;
// The element size lives in the stream's 16-bit field, in bytes.
constexpr int64_t MAX_ELEMENT_BITS = 32000000;
constexpr int64_t MAX_ELEMENT_BYTES = INT16_MAX;

inline int handle_of(const Node* s) { return static_cast<int>(s->handle); }

// A file-table entry that OPEN holds while it decides what to do with it;
// any way out of OPEN that does not hand it to a stream closes it again.
class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile() { close(); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  void open(const char* name, const char* mode) { handle = host_open(name, mode); }
  bool is_open() const { return handle >= 0; }
  void close() {
    if (handle >= 0) host_close(handle);
    handle = -1;
  }
  int release() {
    int h = handle;
    handle = -1;
    return h;
  }

  int handle = -1;
};

enum class IfExists { BACKUP, GIVE_NIL, ERROR, OVERWRITE, APPEND, SUPERSEDE };
enum class IfMissing { GIVE_NIL, ERROR, CREATE };

struct ElementType {
  bool binary = false;
  bool is_unsigned = false;
  int bytes = 1;
};

ElementType parse_element_type(Node* v) {
  ElementType t;
  if (v == s_character) return t;
  t.binary = true;
  if (v == s_unsigned_byte || v == s_fixnum) {
    t.is_unsigned = true;
    return t;
  }
  if (v == s_signed_byte) return t;
  if (consp(v) && (v->car == s_unsigned_byte || v->car == s_signed_byte) && consp(v->cdr) && v->cdr->cdr == NIL &&
      fixnump(v->cdr->car)) {
    int64_t bits = fixnum_value(v->cdr->car);
    // A size of 0 would leave nothing to read and a zero divisor for the
    // positions; sizes beyond the 16-bit field cannot be kept.
    if (bits > 0 && bits % 8 == 0 && bits <= MAX_ELEMENT_BITS && bits / 8 <= MAX_ELEMENT_BYTES) {
      t.is_unsigned = v->car == s_unsigned_byte;
      t.bytes = static_cast<int>(bits / 8);
      return t;
    }
  }
  signal_error(msg::invalid_argument, v);
}

inline int element_size(const Node* s) { return (s->fs.flags & FS_BINARY) ? s->fs.count : 1; }

// Output still buffered for a stream is written before its position is
// looked at or moved, so that a failure is reported rather than lost.
void flush_for_seek(Node* s) {
  if ((s->fs.flags & FS_WRITING) && !host_flush(handle_of(s))) signal_error(msg::write_failed, s);
}

// Takes a binary FILE-STREAM argument.
Node* next_binary_stream_argument() {
  Node* s = next_argument_of_type(FILE_STREAM);
  if (!(s->fs.flags & FS_BINARY)) signal_error(msg::not_a_binary_file);
  return s;
}

// The integer of n little-endian two's complement (or unsigned) bytes.
// Two's complement negation of a little-endian byte string, in place.
void negate_bytes(std::vector<uint8_t>& bytes) {
  unsigned carry = 1;
  for (uint8_t& b : bytes) {
    unsigned v = static_cast<uint8_t>(~b) + carry;
    b = static_cast<uint8_t>(v);
    carry = v >> 8;
  }
}

Node* integer_from_bytes(const std::vector<uint8_t>& bytes, bool is_signed) {
  size_t n = bytes.size();
  bool negative = is_signed && (bytes[n - 1] & 0x80);
  // The magnitude, least significant byte first.
  std::vector<uint8_t> mag(bytes);
  if (negative) negate_bytes(mag);
  size_t used = n;
  while (used > 0 && mag[used - 1] == 0) --used;
  if (used <= 7) {
    int64_t v = 0;
    for (size_t i = used; i-- > 0;) v = (v << 8) | mag[i];
    return make_integer(negative ? -v : v);
  }
  // Beyond 56 bits: a bignum of 16-bit digits, most significant first.
  int64_t digits = static_cast<int64_t>((used + 1) / 2);
  if (digits < 2) digits = 2;
  Node* big = new_bignum(digits);
  big->digits[0] = negative ? 1 : 0;
  for (int64_t d = 0; d < digits; ++d) {
    size_t lo = static_cast<size_t>(2 * d);
    unsigned v = (lo < used ? mag[lo] : 0) | ((lo + 1 < used ? mag[lo + 1] : 0) << 8);
    big->digits[digits - d] = static_cast<uint16_t>(v);
  }
  return big;
}

// The n lowest bytes of an integer's two's complement form, least
// significant first (filled with 0 or 255 beyond the integer's own bytes).
std::vector<uint8_t> integer_to_bytes(const Node* x, int n) {
  std::vector<uint8_t> out(static_cast<size_t>(n), 0);
  bool negative;
  if (fixnump(x)) {
    int64_t v = fixnum_value(x);
    negative = v < 0;
    uint64_t m = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    for (int i = 0; i < n && m != 0; ++i, m >>= 8) out[static_cast<size_t>(i)] = static_cast<uint8_t>(m);
  } else {
    negative = x->digits[0] != 0;
    int64_t digits = x->count;
    for (int64_t d = 0; d < digits; ++d) {
      uint16_t v = x->digits[digits - d];
      int64_t lo = 2 * d;
      if (lo < n) out[static_cast<size_t>(lo)] = static_cast<uint8_t>(v);
      if (lo + 1 < n) out[static_cast<size_t>(lo + 1)] = static_cast<uint8_t>(v >> 8);
    }
  }
  if (negative) negate_bytes(out);
  return out;
}

// Moves an existing file out of the way to its backup name.  Only ordinary
// files are backed up: a device such as /dev/null is written in place, never
// renamed.
void make_backup(Node* name) {
  const char* text = string_chars(name);
  if (host_is_regular_file(text) && !host_backup(text)) signal_error(msg::couldnt_create_backup, name);
}

bool integer_is_negative(const Node* x) { return fixnump(x) ? fixnum_value(x) < 0 : x->digits[0] != 0; }

}  // namespace

Node* next_file_name_argument() {
  Node* arg = next_argument();
  Node* name;
  switch (type_of(arg)) {
    case STRING:
      name = arg;
      break;
    case SYMBOL:
      name = symbol_pname(arg);
      break;
    case FILE_STREAM:
      if (arg->handle > CONSOLE_HANDLE && host_file_name(handle_of(arg))) {
        name = make_string(host_file_name(handle_of(arg)));
        break;
      }
      bad_argument(arg);
    default:
      bad_argument(arg);
  }
  if (std::memchr(string_chars(name), '\0', static_cast<size_t>(string_length(name)))) bad_argument(arg);
  if (string_length(name) > FILE_NAME_MAX) signal_error(msg::file_name_too_long, name);
  return name;
}

Node* bi_open() {
  Node* name = next_file_name_argument();
  Protect guard{name};
  Node* v;
  uint8_t flags = FS_INPUT;
  if (get_keyword_argument(k_direction, v)) {
    if (v == k_input)
      flags = FS_INPUT;
    else if (v == k_output)
      flags = FS_OUTPUT;
    else if (v == k_io)
      flags = FS_INPUT | FS_OUTPUT;
    else if (v == k_probe)
      flags = 0;
    else
      signal_error(msg::invalid_argument, v);
  }
  const bool probe = flags == 0;
  const bool readable = flags & FS_INPUT;
  const bool writable = flags & FS_OUTPUT;
  ElementType type;
  if (get_keyword_argument(k_element_type, v)) type = parse_element_type(v);
  if (!probe && type.binary) flags |= FS_BINARY | (type.is_unsigned ? FS_UNSIGNED : 0);

  IfExists if_exists = IfExists::BACKUP;
  if (get_keyword_argument(k_if_exists, v) && writable) {
    if (v == k_rename || v == k_new_version)
      if_exists = IfExists::BACKUP;
    else if (v == NIL)
      if_exists = IfExists::GIVE_NIL;
    else if (v == k_error)
      if_exists = IfExists::ERROR;
    else if (v == k_overwrite)
      if_exists = IfExists::OVERWRITE;
    else if (v == k_append)
      if_exists = IfExists::APPEND;
    else if (v == k_supersede || v == k_rename_and_delete)
      if_exists = IfExists::SUPERSEDE;
    else
      signal_error(msg::invalid_argument, v);
  }
  IfMissing if_missing;
  if (get_keyword_argument(k_if_does_not_exist, v)) {
    if (v == NIL)
      if_missing = IfMissing::GIVE_NIL;
    else if (v == k_error)
      if_missing = IfMissing::ERROR;
    else if (v == k_create)
      if_missing = IfMissing::CREATE;
    else
      signal_error(msg::invalid_argument, v);
  } else if ((readable && !writable) ||
             (writable && (if_exists == IfExists::OVERWRITE || if_exists == IfExists::APPEND))) {
    if_missing = IfMissing::ERROR;
  } else {
    if_missing = writable ? IfMissing::CREATE : IfMissing::GIVE_NIL;
  }
  check_no_other_keywords();

  // The node exists before the file is opened, so that no failure to
  // allocate can leave an open file without a stream.
  Node* stream = new_file_stream(-1, flags);
  Protect stream_guard{stream};
  if (type.binary && !probe) stream->fs.count = static_cast<int16_t>(type.bytes);

  OpenFile file;
  file.open(string_chars(name), writable ? "r+" : "r");
  bool create = false;
  if (!file.is_open()) {
    // A file that exists but cannot be opened for update (a write-only file)
    // is still an existing file: it is never truncated without its backup.
    if (writable && host_file_exists(string_chars(name))) {
      switch (if_exists) {
        case IfExists::GIVE_NIL:
          return NIL;
        case IfExists::ERROR:
          signal_error(msg::file_exists, name);
        case IfExists::BACKUP:
          make_backup(name);
          create = true;
          break;
        case IfExists::SUPERSEDE:
          create = true;
          break;
        case IfExists::OVERWRITE:
        case IfExists::APPEND:
          signal_error(msg::couldnt_create_file, name);
      }
    } else {
      switch (if_missing) {
        case IfMissing::GIVE_NIL:
          return NIL;
        case IfMissing::ERROR:
          signal_error(msg::file_does_not_exist, name);
        case IfMissing::CREATE:
          create = true;
          break;
      }
    }
  } else if (writable) {
    switch (if_exists) {
      case IfExists::GIVE_NIL:
        return NIL;
      case IfExists::ERROR:
        file.close();
        signal_error(msg::file_exists, name);
      case IfExists::BACKUP:
        file.close();
        make_backup(name);
        create = true;
        break;
      case IfExists::OVERWRITE:
        break;
      case IfExists::APPEND:
        host_seek(file.handle, 0, HostSeek::END);
        break;
      case IfExists::SUPERSEDE:
        file.close();
        create = true;
        break;
    }
  }
  if (create) {
    file.open(string_chars(name), readable ? "w+" : "w");
    if (!file.is_open()) signal_error(msg::couldnt_create_file, name);
  }
  // A probe only asks whether the file is there (or could be created).
  if (probe) return stream;
  stream->handle = file.release();
  return stream;
}

Node* bi_close() {
  Node* s = next_argument();
  last_argument();
  switch (type_of(s)) {
    case UNNAMED_STREAM:
      // The queue is dropped and the node becomes a closed file stream.
      s->type = static_cast<uint8_t>((s->type & ~TYPE_MASK) | FILE_STREAM);
      s->handle = -1;
      s->fs = FileStreamInfo{};
      return s_t;
    case FILE_STREAM: {
      int h = handle_of(s);
      if (h == -1 || h == CONSOLE_HANDLE) return NIL;
      std::string name = host_file_name(h) ? host_file_name(h) : "";
      bool written = host_close(h);
      s->handle = -1;
      s->fs.saved = 0;
      if (!written) signal_error(msg::write_failed, make_string(name.c_str()));
      return s_t;
    }
    default:
      bad_argument(s);
  }
}

Node* bi_file_position() {
  Node* s = next_argument_of_type(FILE_STREAM);
  bool moving = more_arguments();
  Node* position = moving ? next_argument() : NIL;
  last_argument();
  int h = handle_of(s);
  if (h == -1) signal_error(msg::file_not_open);
  // The console has no position; its file is never moved.
  if (h == CONSOLE_HANDLE) {
    if (moving && position != k_start && position != k_end && !fixnump(position)) bad_argument(position);
    return NIL;
  }
  int64_t size = element_size(s);
  flush_for_seek(s);
  int64_t here = host_tell(h);
  if (!moving) {
    if (here < 0) return NIL;
    if (s->fs.saved != 0) --here;
    return make_integer(here / size);
  }
  bool moved;
  if (position == k_start) {
    moved = host_seek(h, 0, HostSeek::START);
  } else if (position == k_end) {
    moved = host_seek(h, 0, HostSeek::END);
  } else if (fixnump(position)) {
    int64_t target = static_cast<int64_t>(fixnum_value(position)) * size;
    if (host_seek(h, 0, HostSeek::END)) {
      int64_t length = host_tell(h);
      if (length >= 0 && (target < 0 || target > length)) {
        if (here >= 0) host_seek(h, here, HostSeek::START);
        signal_error(msg::position_outside_file, position);
      }
    }
    moved = host_seek(h, target, HostSeek::START);
  } else {
    bad_argument(position);
  }
  s->fs.saved = 0;
  s->fs.flags = static_cast<uint8_t>(s->fs.flags & ~(FS_READING | FS_WRITING));
  return moved ? s_t : NIL;
}

Node* bi_file_length() {
  Node* s = next_argument_of_type(FILE_STREAM);
  last_argument();
  int h = handle_of(s);
  if (h == -1) signal_error(msg::file_not_open);
  if (h == CONSOLE_HANDLE) return NIL;
  flush_for_seek(s);
  int64_t here = host_tell(h);
  if (here < 0 || !host_seek(h, 0, HostSeek::END)) return NIL;
  int64_t length = host_tell(h);
  bool back = host_seek(h, here, HostSeek::START);
  if (length < 0 || !back) return NIL;
  return make_integer(length / element_size(s));
}

Node* bi_truename() {
  Node* arg = arg_count > 0 ? *arg_ptr : NIL;
  Node* name = next_file_name_argument();
  last_argument();
  std::string full;
  if (!host_truename(string_chars(name), full)) signal_error(msg::strange_file_name, arg);
  return make_string(full.c_str(), static_cast<int64_t>(full.size()));
}

// The true name of a file or directory that exists, else NIL.
Node* bi_probe_file() {
  Node* name = next_file_name_argument();
  last_argument();
  const char* text = string_chars(name);
  std::string full;
  if (!(host_file_exists(text) || host_is_directory(text)) || !host_truename(text, full)) return NIL;
  return make_string(full.c_str(), static_cast<int64_t>(full.size()));
}

Node* bi_delete_file() {
  Node* arg = next_argument();
  last_argument();
  std::string name;
  if (type_of(arg) == FILE_STREAM && arg->handle > CONSOLE_HANDLE) {
    int h = handle_of(arg);
    name = host_file_name(h) ? host_file_name(h) : "";
    // The file goes away, so output it could not write is of no concern.
    host_close(h);
    arg->handle = -1;
    arg->fs.saved = 0;
  } else {
    Node* text;
    if (stringp(arg))
      text = arg;
    else if (symbolp(arg))
      text = symbol_pname(arg);
    else
      bad_argument(arg);
    if (std::memchr(string_chars(text), '\0', static_cast<size_t>(string_length(text)))) bad_argument(arg);
    if (string_length(text) > FILE_NAME_MAX) signal_error(msg::file_name_too_long, text);
    name = string_chars(text);
  }
  if (host_delete_file(name.c_str()) == HostRemove::ACCESS_DENIED) signal_error(msg::cannot_delete_file, arg);
  return s_t;
}

Node* bi_read_byte() {
  Node* s = next_binary_stream_argument();
  Node* eof_error = more_arguments() ? next_argument() : s_t;
  Node* eof_value = more_arguments() ? next_argument() : NIL;
  last_argument();
  int n = s->fs.count;
  bool is_signed = !(s->fs.flags & FS_UNSIGNED);
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    int c = stream_get_char(s);
    if (c == END_OF_INPUT) {
      if (eof_error != NIL) signal_error(msg::end_of_file_on_read);
      return eof_value;
    }
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(c);
  }
  if (n == 1) return make_fixnum(is_signed ? static_cast<int8_t>(bytes[0]) : bytes[0]);
  return integer_from_bytes(bytes, is_signed);
}

Node* bi_write_byte() {
  Node* x = next_argument();
  if (!fixnump(x) && type_of(x) != BIGNUM) bad_argument(x);
  Node* s = next_binary_stream_argument();
  last_argument();
  if ((s->fs.flags & FS_UNSIGNED) && integer_is_negative(x)) signal_error(msg::cant_unsigned_write_byte, x);
  int n = s->fs.count;
  if (n == 1 && fixnump(x)) {
    stream_put_char(s, fixnum_value(x) & 0xFF);
    return x;
  }
  for (uint8_t b : integer_to_bytes(x, n)) stream_put_char(s, b);
  return x;
}

}  // namespace vorle
