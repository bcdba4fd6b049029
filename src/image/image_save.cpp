// Writing workspace images.
#include "image/image.h"

#include "host/host.h"
#include "host/whole_file.h"
#include "image/image_format.h"
#include "image/image_messages.h"
#include "store/gc.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/functable.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace vorle {

using namespace image;

// The scan steps back over trailing letters and digits, and a dot just before them counts as an
// extension. "a.b" and "work." stay as they are, while "dir.x/file" stops at the slash and becomes
// "dir.x/file.wks".
std::string image_file_name(const std::string& name) {
  size_t i = name.size();
  while (i > 0 && std::isalnum(static_cast<unsigned char>(name[i - 1]))) --i;
  if (i > 0 && name[i - 1] == '.') return name;
  return name + ".wks";
}

namespace {

// Maps node pointers to node numbers: the segments sorted by address, each
// with the number of its first node.
class Numbering {
 public:
  // Numbers follow the segment list and count free nodes too, in step with the walk in save_image.
  // Sorting afterwards changes no number, since each range carries its own base.
  Numbering() {
    uint32_t base = FIRST_NUMBER;
    for (Segment* seg = first_segment; seg; seg = seg->next) {
      ranges_.push_back({seg->nodes(), seg->nodes() + seg->size, base});
      base += static_cast<uint32_t>(seg->size);
    }
    std::sort(ranges_.begin(), ranges_.end(), [](const Range& a, const Range& b) { return a.begin < b.begin; });
  }

  // The search finds the first range that begins after n, so only the range before it can hold n.
  // A pointer below every range or in a gap between two is an error. NIL is 0 without a lookup.
  uint32_t number(const Node* n) const {
    if (n == NIL) return 0;
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), n,
                               [](const Node* p, const Range& r) { return p < r.begin; });
    if (it != ranges_.begin()) {
      --it;
      if (n < it->end) return it->base + static_cast<uint32_t>(n - it->begin);
    }
    signal_error(imgmsg::bad_pointer);
  }

 private:
  struct Range {
    const Node* begin;
    const Node* end;
    uint32_t base;
  };
  std::vector<Range> ranges_;
};

class Writer {
 public:
  explicit Writer(size_t reserve) { out_.reserve(reserve); }
  void byte(uint8_t b) { out_.push_back(b); }
  void word(uint32_t v) {
    uint8_t b[4];
    put32(b, v);
    out_.insert(out_.end(), b, b + 4);
  }
  void bytes(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  const std::vector<uint8_t>& data() const { return out_; }

 private:
  std::vector<uint8_t> out_;
};

// A file stream is saved open when its file has an absolute name that fits
// the image's name field; any other (a name relative to a folder that could
// not be found, or too long for the field) is saved closed, since reopening
// it from another folder would reach another file.
bool reopenable_stream(const Node* n) {
  if (type_of(n) != FILE_STREAM || n->handle <= 2) return false;
  const char* name = host_file_name(static_cast<int>(n->handle));
  // The length must be strictly less than the field size, so that the closing zero fits as well.
  return name && name[0] == '/' && std::strlen(name) < static_cast<size_t>(FILE_NAME_BYTES);
}

// Words 0 and 1 of a node that has no pointers in them, as the 32-bit layout
// holds them; pointers to blocks and entry addresses are written as 0.
void raw_words(const Node* n, uint32_t& w0, uint32_t& w1) {
  w0 = w1 = 0;
  switch (type_of(n)) {
    case SUBR:
    case FSUBR:
      w1 = n->subr.index | static_cast<uint32_t>(n->subr.sets_values) << 16;
      break;
    case FIXNUM:
    case CHARACTER:
      // Going through int32_t keeps the sign bits: -1 is written as 0xFFFFFFFF.
      w0 = static_cast<uint32_t>(static_cast<int32_t>(n->fixnum));
      break;
    case FLONUM: {
      uint64_t bits;
      std::memcpy(&bits, &n->flonum, sizeof bits);
      w0 = static_cast<uint32_t>(bits);
      w1 = static_cast<uint32_t>(bits >> 32);
      break;
    }
    case FILE_STREAM:
      // A handle above 2 that cannot be reopened becomes -1, and other handles keep their value.
      w0 = static_cast<uint32_t>(static_cast<int32_t>(n->handle > 2 && !reopenable_stream(n) ? -1 : n->handle));
      // With saved 0x41, flags 2 and count 5 the word is 0x00050241.
      w1 = n->fs.saved | static_cast<uint32_t>(n->fs.flags) << 8 |
           static_cast<uint32_t>(static_cast<uint16_t>(n->fs.count)) << 16;
      break;
    default:  // STRING, BIGNUM and every vector-like node: the count
      w0 = static_cast<uint32_t>(n->count);
      break;
  }
}


void write_data(Writer& w, const Numbering& numbers, const Node* n) {
  switch (type_of(n)) {
    case STRING:
      // One byte beyond the count is written, so an empty string still takes one byte.
      w.bytes(n->chars, static_cast<size_t>(n->count) + 1);
      break;
    case BIGNUM:
      // The bound is inclusive: a count of 2 writes three digits, six bytes, low byte first.
      for (int64_t i = 0; i <= n->count; ++i) {
        w.byte(static_cast<uint8_t>(n->digits[i]));
        w.byte(static_cast<uint8_t>(n->digits[i] >> 8));
      }
      break;
    case FILE_STREAM: {
      if (!reopenable_stream(n)) break;
      // Zero filling gives the unused end of the field fixed contents. The copy fits because
      // reopenable_stream has checked the length.
      char name[FILE_NAME_BYTES] = {};
      int handle = static_cast<int>(n->handle);
      std::strcpy(name, host_file_name(handle));
      w.bytes(name, FILE_NAME_BYTES);
      host_flush(handle);
      int64_t pos = host_tell(handle);
      // A nonzero saved character moves the position back by one, so 120 is stored as 119.
      if (pos > 0 && n->fs.saved != 0) --pos;
      w.word(static_cast<uint32_t>(pos < 0 ? 0 : pos));
      break;
    }
    default:
      if (is_vector_like(n))
        for (int64_t i = 0; i < n->count; ++i) w.word(numbers.number(n->slots[i]));
      break;
  }
}

}  // namespace

bool save_image(const std::string& given) {
  std::string name = image_file_name(given);
  // Collecting must come first, as the node numbers and the size estimate below are taken from the
  // heap it leaves.
  collect();
  HeapWalk walk;
  Numbering numbers;
  // Ten bytes cover the largest node record: type, two words and a symbol's flags. String and
  // vector data may still make the buffer grow.
  Writer w(static_cast<size_t>(store.total_nodes - store.free_nodes) * 10 + 64);

  w.word(IMAGE_COMPATIBILITY_WORD);
  // References to NIL are written as 0, so its function, property list, name and package go in
  // this header.
  w.word(numbers.number(unbound));
  w.word(numbers.number(package_list));
  w.word(numbers.number(symbol_function(NIL)));
  w.word(numbers.number(symbol_plist(NIL)));
  w.word(numbers.number(symbol_pname(NIL)));
  w.word(numbers.number(symbol_package(NIL)));

  // current counts every node, free ones too; expected is the number that follows from the records
  // written so far.
  uint32_t current = FIRST_NUMBER;
  uint32_t expected = FIRST_NUMBER;
  for (Segment* seg = first_segment; seg; seg = seg->next) {
    Node* nodes = seg->nodes();
    for (int64_t i = 0; i < seg->size; ++i, ++current) {
      const Node* n = &nodes[i];
      int type = type_of(n);
      if (type == FREE) continue;
      // A run of free nodes costs one marker. If 12 to 14 are free, a 0 byte and the number 15
      // come before node 15, so no live type may be 0.
      if (current != expected) {
        w.byte(0);
        w.word(current);
        expected = current;
      }
      w.byte(static_cast<uint8_t>(type));
      if (cons_like_type(type)) {
        w.word(numbers.number(n->car));
        w.word(numbers.number(n->cdr));
      } else {
        uint32_t w0, w1;
        raw_words(n, w0, w1);
        w.word(w0);
        w.word(w1);
        if (type == SYMBOL) w.byte(n->flags);
      }
      ++expected;
    }
  }
  // A marker with number 0 ends the node records.
  w.byte(0);
  w.word(0);

  // Data carries no node numbers, so this pass must visit nodes in the same order as the first.
  for (Segment* seg = first_segment; seg; seg = seg->next) {
    Node* nodes = seg->nodes();
    for (int64_t i = 0; i < seg->size; ++i)
      if (type_of(&nodes[i]) != FREE) write_data(w, numbers, &nodes[i]);
  }
  // The file is written only once the image is complete in memory, so a bad pointer raises its
  // error before this call.
  return host_write_whole_file(name.c_str(), w.data().data(), w.data().size());
}

}  // namespace vorle
