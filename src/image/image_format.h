// The byte layout of workspace images, shared by the writer and the reader.
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle::image {

// Node numbers: 0 is NIL; the first node of the first segment is 2.  The
// fixnum segment comes first, then the character segment.
constexpr uint32_t FIRST_NUMBER = 2;
constexpr uint32_t FIXNUM_NODES = 384;
constexpr uint32_t CHAR_NODES = 256;
constexpr uint32_t FIRST_CHAR_NUMBER = FIRST_NUMBER + FIXNUM_NODES;
constexpr uint32_t FIRST_ORDINARY_NUMBER = FIRST_CHAR_NUMBER + CHAR_NODES;

constexpr int HEADER_ROOTS = 6;
constexpr int FILE_NAME_BYTES = 260;

// Bytes of the records of the node section.
constexpr int POSITION_RECORD_BYTES = 5;
constexpr int CONS_RECORD_BYTES = 9;
constexpr int RAW_RECORD_BYTES = 9;

inline bool cons_like_type(int type) { return type >= CONS && type <= UNNAMED_STREAM; }

// The node types an image may hold.
inline bool valid_type(int type) {
  switch (type) {
    case SUBR: case FSUBR: case FIXNUM: case FLONUM: case STRING: case FILE_STREAM: case CHARACTER:
    case BIGNUM: case CONS: case COMPLEX: case RATIO: case UNNAMED_STREAM: case SYMBOL: case OBJECT:
    case ARRAY: case CLOSURE: case STRUCT: case PACKAGE:
      return true;
    default:
      return false;
  }
}

inline void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace vorle::image
