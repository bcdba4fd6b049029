// The node: every Lisp value is a pointer to one of these cells.
//
// A node has two data words, a type byte and a flag byte.  On this 64-bit
// host the words are wide enough for native pointers; what each word holds
// depends on the type code (see the table in the constructors below).  The
// mark bit and the left bit of the type byte are clear on every node outside
// a collection.
#pragma once

#include <cstdint>
#include <cstddef>

namespace vorle {

struct Node;
using Builtin = Node* (*)();

enum NodeType : uint8_t {
  FREE = 0,
  SUBR = 1,
  FSUBR = 2,
  FIXNUM = 4,
  FLONUM = 5,
  STRING = 6,
  FILE_STREAM = 7,
  CHARACTER = 8,
  BIGNUM = 9,
  CONS = 10,
  COMPLEX = 11,
  RATIO = 12,
  UNNAMED_STREAM = 13,
  SYMBOL = 17,
  OBJECT = 18,
  ARRAY = 19,
  CLOSURE = 20,
  STRUCT = 21,
  PACKAGE = 23,
};

constexpr uint8_t TYPE_MASK = 0x1F;
constexpr uint8_t MARK_BIT = 0x20;
constexpr uint8_t LEFT_BIT = 0x40;
constexpr uint8_t VECTOR_BIT = 0x10;

// Symbol flag byte values.
constexpr uint8_t SYM_SPECIAL = 0x01;
constexpr uint8_t SYM_CONSTANT = 0x02;

// Slot numbers of a symbol's slot vector.
enum SymbolSlot { SYM_VALUE = 0, SYM_FUNCTION = 1, SYM_PLIST = 2, SYM_PNAME = 3, SYM_PACKAGE = 4 };
constexpr int SYMBOL_SIZE = 5;
constexpr int CLOSURE_SIZE = 11;
constexpr int PACKAGE_SIZE = 6;
constexpr int PACKAGE_BUCKETS = 199;

// Flag bit of a STRING: some native index depends on its bytes (a symbol's
// print name in a package index, a key in a hash-table index).  Every
// built-in that changes the bytes of an existing string calls
// note_string_write, which counts the writes to watched strings, so the
// indexes know when to rebuild.
constexpr uint8_t STRING_WATCHED = 0x01;
extern uint64_t watched_string_writes;

// Flag bits of a FILE-STREAM.
constexpr uint8_t FS_READING = 0x01;   // the last operation was a read
constexpr uint8_t FS_WRITING = 0x02;   // the last operation was a write
constexpr uint8_t FS_INPUT = 0x04;     // readable
constexpr uint8_t FS_OUTPUT = 0x08;    // writable
constexpr uint8_t FS_BINARY = 0x10;    // elements are bytes
constexpr uint8_t FS_UNSIGNED = 0x20;  // binary elements are unsigned

struct FileStreamInfo {
  uint8_t saved;     // the pushed-back character; 0 means none
  uint8_t flags;     // FS_... bits
  int16_t count;     // text: output column; binary: element size in bytes
  uint32_t spare;
};

struct SubrInfo {
  uint16_t index;        // function-table index
  uint8_t sets_values;   // 1 when the built-in sets the multiple values itself
  uint8_t jump_safe;     // 1 for the evaluator's own FSUBRs, which a jump may skip by longjmp
  uint32_t spare2;
};

struct Node {
  union {
    Node* car;          // CONS, COMPLEX (real), RATIO (numerator), UNNAMED-STREAM (head)
    int64_t fixnum;     // FIXNUM (always within int32 range), CHARACTER code
    double flonum;      // FLONUM
    int64_t count;      // STRING length, BIGNUM digits, slot count of vector-like nodes
    int64_t handle;     // FILE-STREAM host handle, -1 when closed
    Builtin entry;      // SUBR, FSUBR
  };
  union {
    Node* cdr;          // CONS, COMPLEX (imag), RATIO (denominator), UNNAMED-STREAM (tail), free list link
    char* chars;        // STRING: length+1 bytes, NUL-terminated
    uint16_t* digits;   // BIGNUM: count+1 words
    Node** slots;       // vector-like nodes
    FileStreamInfo fs;  // FILE-STREAM
    SubrInfo subr;      // SUBR, FSUBR
  };
  uint8_t type;
  uint8_t flags;
};

// NIL is a static node outside every segment.
extern Node nil_node;
inline constexpr Node* NIL = &nil_node;

inline int type_of(const Node* n) { return n->type & TYPE_MASK; }
inline bool is_vector_like(const Node* n) { return (n->type & VECTOR_BIT) != 0; }

inline bool consp(const Node* n) { return type_of(n) == CONS; }
inline bool symbolp(const Node* n) { return type_of(n) == SYMBOL; }
inline bool fixnump(const Node* n) { return type_of(n) == FIXNUM; }
inline bool flonump(const Node* n) { return type_of(n) == FLONUM; }
inline bool stringp(const Node* n) { return type_of(n) == STRING; }
inline bool characterp(const Node* n) { return type_of(n) == CHARACTER; }
inline bool closurep(const Node* n) { return type_of(n) == CLOSURE; }
inline bool arrayp(const Node* n) { return type_of(n) == ARRAY; }
inline bool objectp(const Node* n) { return type_of(n) == OBJECT; }
inline bool packagep(const Node* n) { return type_of(n) == PACKAGE; }
inline bool listp(const Node* n) { return n == NIL || consp(n); }

inline Node* car(const Node* n) { return n->car; }
inline Node* cdr(const Node* n) { return n->cdr; }
inline void set_car(Node* n, Node* v) { n->car = v; }
inline void set_cdr(Node* n, Node* v) { n->cdr = v; }

// car/cdr of anything: NIL for non-conses.
inline Node* car_or_nil(const Node* n) { return consp(n) ? n->car : NIL; }
inline Node* cdr_or_nil(const Node* n) { return consp(n) ? n->cdr : NIL; }

inline int32_t fixnum_value(const Node* n) { return static_cast<int32_t>(n->fixnum); }
inline int char_code(const Node* n) { return static_cast<int>(n->fixnum); }
inline double flonum_value(const Node* n) { return n->flonum; }

inline int64_t string_length(const Node* n) { return n->count; }
inline char* string_chars(const Node* n) { return n->chars; }

inline void note_string_write(const Node* s) {
  if (s->flags & STRING_WATCHED) ++watched_string_writes;
}
inline void watch_string(Node* s) { s->flags |= STRING_WATCHED; }

inline int64_t vector_size(const Node* n) { return n->count; }
inline Node* vector_ref(const Node* n, int64_t i) { return n->slots[i]; }
inline void vector_set(Node* n, int64_t i, Node* v) { n->slots[i] = v; }

// Symbol slots.
inline Node* symbol_value(const Node* s) { return s->slots[SYM_VALUE]; }
inline Node* symbol_function(const Node* s) { return s->slots[SYM_FUNCTION]; }
inline Node* symbol_plist(const Node* s) { return s->slots[SYM_PLIST]; }
inline Node* symbol_pname(const Node* s) { return s->slots[SYM_PNAME]; }
inline Node* symbol_package(const Node* s) { return s->slots[SYM_PACKAGE]; }
inline const char* symbol_name(const Node* s) { return symbol_pname(s)->chars; }
inline void set_symbol_value(Node* s, Node* v) { s->slots[SYM_VALUE] = v; }
inline void set_symbol_function(Node* s, Node* v) { s->slots[SYM_FUNCTION] = v; }
inline void set_symbol_plist(Node* s, Node* v) { s->slots[SYM_PLIST] = v; }
inline void set_symbol_package(Node* s, Node* v) { s->slots[SYM_PACKAGE] = v; }
inline bool symbol_special(const Node* s) { return (s->flags & SYM_SPECIAL) != 0; }
inline bool symbol_constant(const Node* s) { return (s->flags & SYM_CONSTANT) != 0; }

}  // namespace vorle
