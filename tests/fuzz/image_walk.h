// A walk over the records of a workspace image, for the tests and the fuzz
// target that damage one value of one node: where each node's record and
// data lie in the file, and small helpers to find nodes and change a field.
#pragma once

#include "image/image_format.h"
#include "kernel/node.h"
#include "kernel/store.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vorle::image_walk {

struct Record {
  uint32_t number;
  uint8_t type;
  size_t at;          // offset of word 0 in the file (word 1 follows, then a symbol's flag byte)
  size_t data = 0;    // offset of the node's data in the file, 0 when it has none
  size_t data_size = 0;
};

struct Walk {
  std::vector<Record> records;
  std::vector<uint8_t>* file = nullptr;

  uint32_t w0(const Record& r) const { return image::get32(&(*file)[r.at]); }
  uint32_t w1(const Record& r) const { return image::get32(&(*file)[r.at + 4]); }
  void set_w0(const Record& r, uint32_t v) { image::put32(&(*file)[r.at], v); }
  void set_w1(const Record& r, uint32_t v) { image::put32(&(*file)[r.at + 4], v); }
  uint32_t slot(const Record& r, uint32_t i) const { return image::get32(&(*file)[r.data + 4 * i]); }
  void set_slot(const Record& r, uint32_t i, uint32_t v) { image::put32(&(*file)[r.data + 4 * i], v); }

  const Record* by_number(uint32_t number) const {
    for (const Record& r : records)
      if (r.number == number) return &r;
    return nullptr;
  }
  std::string text(uint32_t number) const {
    const Record* r = by_number(number);
    if (!r || r->type != STRING || r->data == 0) return {};
    return std::string(reinterpret_cast<const char*>(&(*file)[r->data]), w0(*r));
  }
  // The name of a symbol node; empty for anything else.
  std::string symbol_name(uint32_t number) const {
    const Record* r = by_number(number);
    if (!r || r->type != SYMBOL) return {};
    return text(slot(*r, SYM_PNAME));
  }
  const Record* symbol(const std::string& name) const {
    for (const Record& r : records)
      if (r.type == SYMBOL && text(slot(r, SYM_PNAME)) == name) return &r;
    return nullptr;
  }
  // The k-th element of a list, or nullopt when it is shorter.
  std::optional<uint32_t> element(uint32_t list, int k) const {
    for (int i = 0;; ++i) {
      const Record* c = by_number(list);
      if (!c || c->type != CONS) return std::nullopt;
      if (i == k) return w0(*c);
      list = w1(*c);
    }
  }
};

// The node number of a small FIXNUM of the shared fixnum segment.
inline uint32_t fixnum_number(int v) { return image::FIRST_NUMBER + static_cast<uint32_t>(v - FIXNUM_SEGMENT_LOW); }

// Walks the records; nullopt when the file is not well formed enough.
inline std::optional<Walk> walk(std::vector<uint8_t>& file) {
  Walk w;
  w.file = &file;
  size_t pos = 4 + 4 * image::HEADER_ROOTS;
  uint32_t current = image::FIRST_NUMBER;
  auto need = [&](size_t n) { return file.size() >= pos && file.size() - pos >= n; };
  for (;;) {
    if (!need(1)) return std::nullopt;
    uint8_t type = file[pos++];
    if (type == 0) {
      if (!need(4)) return std::nullopt;
      uint32_t n = image::get32(&file[pos]);
      pos += 4;
      if (n == 0) break;
      current = n;
      continue;
    }
    if (!need(8 + (type == SYMBOL))) return std::nullopt;
    w.records.push_back({current++, type, pos});
    pos += 8 + (type == SYMBOL);
  }
  for (Record& r : w.records) {
    uint32_t w0 = w.w0(r);
    size_t size = 0;
    if (r.type == STRING)
      size = static_cast<size_t>(w0) + 1;
    else if (r.type == BIGNUM)
      size = 2 * (static_cast<size_t>(w0) + 1);
    else if (r.type == FILE_STREAM)
      size = static_cast<int32_t>(w0) > 2 ? image::FILE_NAME_BYTES + 4 : 0;
    else if (r.type & VECTOR_BIT)
      size = 4 * static_cast<size_t>(w0);
    if (size == 0) continue;
    if (!need(size)) return std::nullopt;
    r.data = pos;
    r.data_size = size;
    pos += size;
  }
  return w;
}

}  // namespace vorle::image_walk
