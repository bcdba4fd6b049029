// The printer: dispatch by node type, lists and vectors under the level and
// length limits, strings, characters, streams and the "#<...>" forms, and
// the built-ins PRIN1, PRINC, PRINT, TERPRI, FRESH-LINE, FLATSIZE and FLATC.
#include "printer/print.h"

#include "kernel/args.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "eval/eval.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "printer/print_internal.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/functable.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace vorle {

// Walks an object recursively and writes its text to a stream one character at a time.
// print_object loads the two counters below from their variables and calls print_node, which picks
// a routine by type tag; containers call print_node again for their parts. The counters are global
// so that nested calls share them: print_level is the number of levels still allowed and falls on
// the way down, while print_length is copied afresh by each list or vector. Structures and objects
// leave through the two hooks, which may run Lisp code. Output can allocate or signal, so nodes
// still needed are held by Protect.
int print_level = PRINT_NO_LIMIT;
int print_length = PRINT_NO_LIMIT;

ObjectPrinter object_printer = print_object_default;
StructPrinter struct_printer = print_struct_default;

namespace {

// A value of the wrong type or out of range never signals; it simply means no limit. Zero is a
// real limit: NIL, -1 and 32768 give 32767, but 0 gives 0.
int limit_from(Node* var) {
  Node* v = symbol_value(var);
  if (fixnump(v) && fixnum_value(v) >= 0 && fixnum_value(v) <= PRINT_NO_LIMIT) return fixnum_value(v);
  return PRINT_NO_LIMIT;
}

// The radix of *PRINT-BASE*: a FIXNUM from 2 to 36, else 10.
int print_radix() {
  Node* b = symbol_value(sv_print_base);
  if (fixnump(b) && fixnum_value(b) >= 2 && fixnum_value(b) <= 36) return fixnum_value(b);
  return 10;
}

void put_identity(Node* stream, const Node* n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lx", static_cast<unsigned long>(print_identity(n)));
  stream_put_string(stream, buf);
}

// "#<kind: #id>" or, with a name, "#<kind-name: #id>".
void put_generic(Node* stream, const char* kind, const char* name, const Node* n) {
  // Only the stream is protected: n is used for its address and never read here. kind and name
  // must stay valid through all the output, so a caller that builds a name from a node has to keep
  // its own copy.
  Protect guard{stream};
  stream_put_string(stream, "#<");
  stream_put_string(stream, kind);
  if (name) {
    stream_put_char(stream, '-');
    stream_put_string(stream, name);
  }
  stream_put_string(stream, ": #");
  put_identity(stream, n);
  stream_put_char(stream, '>');
}

// Puts the characters of a STRING node, all of its length.
void put_string_node(Node* stream, Node* s) {
  Protect guard{stream, s};
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (int64_t i = 0; i < string_length(s); ++i) stream_put_char(stream, static_cast<unsigned char>(string_chars(s)[i]));
}

// The result can be read back: the quote, the backslash and control characters get a backslash,
// but a newline goes out as it is.
void print_escaped_string(Node* stream, Node* s) {
  Protect guard{stream, s};
  stream_put_char(stream, '"');
  for (int64_t i = 0; i < string_length(s); ++i) {
    int c = static_cast<unsigned char>(string_chars(s)[i]);
    // The mask test catches both 127 and 255, which differ only in the top bit. Other bytes from
    // 128 up are put unchanged.
    if ((c < 32 && c != '\n') || c == '\\' || c == '"' || (c & 0x7F) == 0x7F) {
      stream_put_char(stream, '\\');
      switch (c) {
        case '\t': stream_put_char(stream, 't'); break;
        case '\f': stream_put_char(stream, 'f'); break;
        case '\r': stream_put_char(stream, 'r'); break;
        case '"':
        case '\\': stream_put_char(stream, c); break;
        default: {
          char buf[8];
          // Always three octal digits, so a digit that follows in the string cannot be taken as
          // part of the code: byte 1 followed by "7" gives \0017, and 127 gives \177.
          std::snprintf(buf, sizeof buf, "%03o", c);
          stream_put_string(stream, buf);
        }
      }
    } else {
      stream_put_char(stream, c);
    }
  }
  stream_put_char(stream, '"');
}

// The named characters are tested first, so newline never reaches the control branch.
void print_escaped_char(Node* stream, int c) {
  Protect guard{stream};
  stream_put_string(stream, "#\\");
  switch (c) {
    case ' ': stream_put_string(stream, "Space"); return;
    case '\n': stream_put_string(stream, "Newline"); return;
    case 127: stream_put_string(stream, "Rubout"); return;
    case 255: stream_put_string(stream, "M-Rubout"); return;
    default:
      if (c < 32) {
        stream_put_string(stream, "C-");
        // Adding 64 maps a control code to its letter: 1 prints as #\C-A and 9 as #\C-I.
        stream_put_char(stream, c + 64);
      } else {
        stream_put_char(stream, c);
      }
  }
}

// The list must be a cons, since car is taken before any test. With a length limit of 2, (1 2 3)
// prints as "(1 2 ... )", while (1 2) prints whole, because the end of the list is seen before the
// limit is tested again. A circular cdr chain therefore stops too, after at most 32767 elements.
void print_list(Node* stream, Node* list, bool escape) {
  if (print_level == 0) {
    stream_put_char(stream, '#');
    return;
  }
  // Paired with the increment at the end. A jump out of the loop skips that increment; the counter
  // is then put back by PrintLimitsSave in print_object or by print_guarded.
  --print_level;
  Node* p = list;
  Protect guard{stream, p};
  stream_put_char(stream, '(');
  int remaining = print_length;
  for (;;) {
    if (remaining == 0) {
      stream_put_string(stream, "... ");
      break;
    }
    --remaining;
    print_node(stream, car(p), escape);
    p = cdr(p);
    if (!consp(p)) {
      // A dotted tail is printed even when the limit has just been used up: (1 . 2) with a limit
      // of 1 gives "(1 . 2)".
      if (p != NIL) {
        stream_put_string(stream, " . ");
        print_node(stream, p, escape);
      }
      break;
    }
    stream_put_char(stream, ' ');
  }
  stream_put_char(stream, ')');
  ++print_level;
}

// Follows the same limits as print_list, but the element count is known, so an empty vector prints
// "#()" even when the length limit is 0.
void print_vector(Node* stream, Node* v, bool escape) {
  if (print_level == 0) {
    stream_put_char(stream, '#');
    return;
  }
  --print_level;
  Protect guard{stream, v};
  stream_put_string(stream, "#(");
  int remaining = print_length;
  for (int64_t i = 0; i < vector_size(v); ++i) {
    if (i > 0) stream_put_char(stream, ' ');
    // The separating space is already out, so three elements under a limit of 2 give "#(1 2 ...
    // )".
    if (remaining == 0) {
      stream_put_string(stream, "... ");
      break;
    }
    --remaining;
    print_node(stream, vector_ref(v, i), escape);
  }
  stream_put_char(stream, ')');
  ++print_level;
}

// Element 0 of a closure is its name. An empty closure, a name that is not a symbol, or NIL gives
// the form without a name.
void print_closure(Node* stream, Node* c) {
  Node* name = vector_size(c) > 0 ? vector_ref(c, 0) : NIL;
  Protect guard{stream, c, name};
  if (!symbolp(name) || name == NIL) {
    put_generic(stream, "Closure", nullptr, c);
    return;
  }
  stream_put_string(stream, "#<Closure-");
  put_string_node(stream, symbol_pname(name));
  stream_put_string(stream, ": #");
  put_identity(stream, c);
  stream_put_char(stream, '>');
}

void print_subr(Node* stream, Node* s) {
  const char* kind = type_of(s) == SUBR ? "Subr" : "FSubr";
  int index = s->subr.index;
  // An index past the end of the table, or an entry whose name is null, leaves the name out.
  const char* name = index < FUNCTION_TABLE_ENTRIES ? function_table[index].name : nullptr;
  put_generic(stream, kind, name, s);
}

void print_file_stream(Node* stream, Node* fs) {
  // A negative handle marks a closed stream, and this test must come before the handle is used to
  // look up the file name.
  if (fs->handle < 0) {
    stream_put_string(stream, "#<Closed-Stream>");
    return;
  }
  uint8_t dir = fs->fs.flags & (FS_INPUT | FS_OUTPUT);
  // Anything but exactly one direction flag, so both or neither, prints as "IO-Stream".
  const char* kind = dir == FS_INPUT ? "Input-Stream" : dir == FS_OUTPUT ? "Output-Stream" : "IO-Stream";
  int handle = static_cast<int>(fs->handle);
  const char* file = host_file_name(handle);
  std::string text;
  char buf[96];
  if (fs->fs.flags & FS_BINARY) {
    // The element size is kept in bytes and shown in bits, and the handle is shown plus one: an
    // unsigned two-byte input stream on handle 3 starts with "#<Unsigned-Byte-16-Input-Stream 4:".
    std::snprintf(buf, sizeof buf, "#<%s-Byte-%lu-%s %d:\"", (fs->fs.flags & FS_UNSIGNED) ? "Unsigned" : "Signed",
                  static_cast<unsigned long>(8 * static_cast<long>(fs->fs.count)), kind, handle + 1);
  } else {
    std::snprintf(buf, sizeof buf, "#<Character-%s %d:\"", kind, handle + 1);
  }
  // The name is copied first: the file table may change while we print.
  text = buf;
  text += file ? file : "";
  text += "\">";
  Protect guard{stream};
  for (char ch : text) stream_put_char(stream, static_cast<unsigned char>(ch));
}

void print_package(Node* stream, Node* p) {
  // Element 5 holds the list of the package's names; the first one is printed if it is a string.
  Node* names = vector_size(p) > 5 ? vector_ref(p, 5) : NIL;
  if (consp(names) && stringp(car(names))) {
    Node* name = car(names);
    Protect guard{stream, name};
    stream_put_string(stream, "#<Package ");
    put_string_node(stream, name);
    stream_put_char(stream, '>');
  } else {
    put_generic(stream, "Package ???", nullptr, p);
  }
}

void print_generic_form(Node* stream, Node* obj);

// Within an error report, the code that prints a structure or an object
// (a print function, a :PRIN1 method) runs under an errset frame: when it
// fails, that one object prints in its generic form and the rest of the
// report's object prints as usual.
template <typename Print>
void print_guarded(Node* stream, Node* obj, Print&& print) {
  // Outside an error report nothing is caught, and a failing print function signals to the caller
  // as usual.
  if (report_object_prints == 0) {
    print();
    return;
  }
  Protect guard{stream, obj};
  // Saved by hand because lists being printed when the jump happens have lowered print_level
  // without raising it again.
  int level = print_level;
  int length = print_length;
  {
    Context cx(CX_ERRSET, NIL);
    try {
      NativeSection native;
      print();
      return;
    } catch (Jump& j) {
      // Only jumps aimed at this frame are handled; those to an outer context must pass through,
      // or a throw or return begun inside a print function would be lost.
      if (j.target != &cx) throw;
      cx.restore();
    }
  }
  print_level = level;
  print_length = length;
  // Text written before the failure is not taken back, so the generic form may follow a partial
  // one.
  print_generic_form(stream, obj);
}

void print_struct(Node* stream, Node* s, bool escape) {
  Node* type = vector_size(s) > 0 ? vector_ref(s, 0) : NIL;
  // Hash tables are structures told apart by their type symbol, and they bypass the hook. The NIL
  // test stops a structure without a type from matching while s_hash_table is itself NIL.
  if (type == s_hash_table && type != NIL) {
    put_generic(stream, "Hash-table", nullptr, s);
    return;
  }
  // The hook gets the levels that remain, not the depth reached: with *PRINT-LEVEL* 5, a structure
  // directly inside one list receives 4.
  print_guarded(stream, s, [&] { struct_printer(stream, s, print_level, escape); });
}

}  // namespace

void print_generic(Node* stream, Node* obj) { print_generic_form(stream, obj); }

namespace {

void print_generic_form(Node* stream, Node* obj) {
  const char* kind = "Unknown";
  const char* name = nullptr;
  // Owns the characters that name points to, so it has to live until put_generic returns.
  std::string type_name;
  switch (type_of(obj)) {
    case FREE: kind = "Free"; break;
    case SUBR: kind = "Subr"; break;
    case FSUBR: kind = "FSubr"; break;
    case FIXNUM: kind = "Fixnum"; break;
    case FLONUM: kind = "Flonum"; break;
    case STRING: kind = "String"; break;
    case FILE_STREAM: kind = "File-Stream"; break;
    case CHARACTER: kind = "Character"; break;
    case BIGNUM: kind = "Bignum"; break;
    case CONS: kind = "Cons"; break;
    case COMPLEX: kind = "Complex"; break;
    case RATIO: kind = "Ratio"; break;
    case UNNAMED_STREAM: kind = "Unnamed-Stream"; break;
    case SYMBOL: kind = "Symbol"; break;
    case OBJECT: kind = "Object"; break;
    case ARRAY: kind = "Array"; break;
    case CLOSURE: kind = "Closure"; break;
    case PACKAGE: kind = "Package"; break;
    case STRUCT: {
      kind = "Struct";
      Node* type = vector_size(obj) > 0 ? vector_ref(obj, 0) : NIL;
      // Each step is checked before the next read, since this form is the fallback for structures
      // whose normal printing failed. A type without a usable name just gives "#<Struct: #id>".
      if (symbolp(type) && type != NIL && stringp(symbol_pname(type))) {
        Node* pname = symbol_pname(type);
        type_name.assign(string_chars(pname), static_cast<size_t>(string_length(pname)));
        name = type_name.c_str();
      }
      break;
    }
    default: break;
  }
  put_generic(stream, kind, name, obj);
}

}  // namespace

void print_set_limits() {
  print_level = limit_from(sv_print_level);
  print_length = limit_from(sv_print_length);
}

void print_object(Node* stream, Node* obj, bool escape) {
  // Must come before print_set_limits, or it would save the new limits instead of those of the
  // outer print.
  PrintLimitsSave saved;
  print_set_limits();
  print_node(stream, obj, escape);
}

void print_node(Node* stream, Node* obj, bool escape) {
  // Nesting in the data becomes recursion here, so deep or circular structure is stopped by this
  // check if the level limit does not end it first.
  check_system_stack();
  Protect guard{stream, obj};
  switch (type_of(obj)) {
    case SYMBOL:
      print_symbol(stream, obj, escape);
      break;
    case FIXNUM:
      // With *PRINT-BASE* NIL a fixnum is converted directly in decimal, without building a
      // std::string. The buffer end passed to to_chars leaves one byte for the terminator, which
      // to_chars does not write.
      if (symbol_value(sv_print_base) == NIL) {
        char buf[16];
        *std::to_chars(buf, buf + sizeof buf - 1, fixnum_value(obj)).ptr = '\0';
        stream_put_string(stream, buf);
      } else {
        print_integer(stream, obj, print_radix());
      }
      break;
    case BIGNUM:
      print_integer(stream, obj, print_radix());
      break;
    case RATIO:
      // Both halves go through print_node and so use the same radix: ten elevenths in base 16
      // prints as "A/B". Ratios and complex numbers do not use up a print level.
      print_node(stream, car(obj), escape);
      stream_put_char(stream, '/');
      print_node(stream, cdr(obj), escape);
      break;
    case COMPLEX:
      stream_put_string(stream, "#C(");
      print_node(stream, car(obj), escape);
      stream_put_char(stream, ' ');
      print_node(stream, cdr(obj), escape);
      stream_put_char(stream, ')');
      break;
    case FLONUM:
      print_flonum(stream, flonum_value(obj));
      break;
    case STRING:
      if (escape)
        print_escaped_string(stream, obj);
      else
        put_string_node(stream, obj);
      break;
    case CHARACTER:
      if (escape)
        print_escaped_char(stream, char_code(obj));
      else
        stream_put_char(stream, char_code(obj));
      break;
    case CONS:
      print_list(stream, obj, escape);
      break;
    case ARRAY:
      print_vector(stream, obj, escape);
      break;
    case CLOSURE:
      print_closure(stream, obj);
      break;
    case SUBR:
    case FSUBR:
      print_subr(stream, obj);
      break;
    case FILE_STREAM:
      print_file_stream(stream, obj);
      break;
    case UNNAMED_STREAM:
      put_generic(stream, "Unnamed-Stream", nullptr, obj);
      break;
    case OBJECT:
      print_guarded(stream, obj, [&] { object_printer(stream, obj); });
      break;
    case STRUCT:
      print_struct(stream, obj, escape);
      break;
    case PACKAGE:
      print_package(stream, obj);
      break;
    case FREE:
      put_generic(stream, "Free", nullptr, obj);
      break;
    default:
      put_generic(stream, "Unknown", nullptr, obj);
      break;
  }
}

void print_object_default(Node* stream, Node* object) {
  Protect guard{stream, object};
  Node* klass = vector_size(object) > 0 ? vector_ref(object, 0) : NIL;
  // CLASS is the one class that is its own class.
  bool is_class = objectp(klass) && vector_size(klass) > 0 && vector_ref(klass, 0) == klass;
  // A class prints its own name, an instance the name of its class.
  Node* named = is_class ? object : klass;
  Node* pname = objectp(named) && vector_size(named) > 8 ? vector_ref(named, 8) : NIL;
  Protect guard2{pname};
  stream_put_string(stream, is_class ? "#<class " : "#<a ");
  if (stringp(pname)) {
    put_string_node(stream, pname);
  } else {
    stream_put_string(stream, is_class ? "???" : "??? object");
  }
  stream_put_string(stream, ": #");
  put_identity(stream, object);
  stream_put_char(stream, '>');
}

// depth is used only as the third argument of a user print function; the "#S(" form neither lowers
// print_level nor applies print_length itself.
void print_struct_default(Node* stream, Node* structure, int depth, bool escape) {
  Node* type = vector_size(structure) > 0 ? vector_ref(structure, 0) : NIL;
  Node* specs = NIL;
  Protect guard{stream, structure, type, specs};
  Node* cell = symbolp(type) && sv_struct_print_function != NIL
                   ? find_property(symbol_plist(type), sv_struct_print_function)
                   : NIL;
  if (cell != NIL) {
    Node* function = car(cell);
    Node* level = NIL;
    Protect guard2{function, level};
    // Making the fixnum may allocate, so the function is protected before this and the frame is
    // begun after it.
    level = make_fixnum(depth);
    // The three pushes must match the count given to finish_frame and apply_frame. The function
    // does all the printing, and its result is ignored.
    Node** frame = begin_frame(function);
    arg_push(structure);
    arg_push(stream);
    arg_push(level);
    finish_frame(frame, 3);
    apply_frame(3);
    return;
  }
  stream_put_string(stream, "#S(");
  print_node(stream, type, escape);
  if (symbolp(type)) specs = car_or_nil(find_property(symbol_plist(type), sv_struct_slots));
  // Slot values start at element 1, after the type, and advance in step with the slot specs; a
  // malformed spec is skipped together with its value, so later names still match. A POINT with
  // slots X and Y holding 1 and 2 prints "#S(POINT X 1 Y 2)". The loop ends at the shorter of the
  // two.
  for (int64_t i = 1; i < vector_size(structure) && consp(specs); ++i, specs = cdr(specs)) {
    Node* spec = car(specs);
    if (!consp(spec)) continue;
    stream_put_char(stream, ' ');
    print_node(stream, car(spec), escape);
    stream_put_char(stream, ' ');
    print_node(stream, vector_ref(structure, i), escape);
  }
  stream_put_char(stream, ')');
}

// Built-ins.

namespace {

// The optional output stream of a printing built-in: omitted, the value of
// *STANDARD-OUTPUT*; given, by the output-stream argument rule.
Node* optional_output_stream() {
  Node* s = more_arguments() ? next_stream_argument(true) : symbol_value(sv_standard_output);
  // Checks for surplus arguments, so it must come after the optional stream has been taken and
  // before anything is printed.
  last_argument();
  return s;
}

Node* print_builtin(bool escape, bool newline) {
  Node* obj = next_argument();
  Node* stream = optional_output_stream();
  Protect guard{obj, stream};
  print_object(stream, obj, escape);
  // The newline follows the object rather than preceding it.
  if (newline) stream_put_char(stream, '\n');
  return obj;
}

// Counts characters by really printing to an unnamed stream, which collects one cons per
// character, so memory use grows with the text. The current print limits apply. For the string
// "ab" the escaped count is 4, with the quotes, and the plain count is 2.
Node* flat_size(bool escape) {
  Node* obj = next_argument();
  last_argument();
  Node* stream = NIL;
  Protect guard{obj, stream};
  stream = new_unnamed_stream();
  print_object(stream, obj, escape);
  int64_t n = 0;
  for (Node* p = stream->car; consp(p); p = cdr(p)) ++n;
  return make_fixnum(n);
}

}  // namespace

Node* bi_prin1() { return print_builtin(true, false); }
Node* bi_princ() { return print_builtin(false, false); }
Node* bi_print() { return print_builtin(true, true); }

Node* bi_terpri() {
  Node* stream = optional_output_stream();
  stream_put_char(stream, '\n');
  return NIL;
}

Node* bi_fresh_line() {
  Node* stream = optional_output_stream();
  // The result tells the caller whether stream_fresh_line reported true.
  return stream_fresh_line(stream) ? s_t : NIL;
}

Node* bi_flatsize() { return flat_size(true); }
Node* bi_flatc() { return flat_size(false); }

namespace {

void print_line_on(Node* variable, Node* obj, bool newline) {
  // The variable's symbol may itself be NIL; then no value is looked up and NIL is passed on as
  // the stream.
  Node* s = variable == NIL ? NIL : symbol_value(variable);
  Protect guard{s, obj};
  print_object(s, obj, true);
  if (newline) stream_terpri(s);
}

}  // namespace

void stream_print_value_line(Node* obj) { print_line_on(sv_standard_output, obj, true); }
void stream_print_error_value_line(Node* obj) { print_line_on(sv_error_output, obj, true); }
void stream_print_debug_value_line(Node* obj) { print_line_on(sv_debug_io, obj, true); }
void stream_print_trace_value(Node* obj) { print_line_on(sv_trace_output, obj, false); }

}  // namespace vorle
