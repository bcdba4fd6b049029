// Reading workspace images: the file is read whole and checked before the
// heap is replaced.
#include "eval/analysed.h"
#include "image/image.h"

#include "kernel/env.h"
#include "kernel/stacks.h"
#include "eval/binding.h"
#include "host/host.h"
#include "host/whole_file.h"
#include "image/image_format.h"
#include "image/image_messages.h"
#include "objects/objects.h"
#include "store/gc.h"
#include "kernel/roots.h"
#include "kernel/store.h"
#include "symbols/package.h"
#include "symbols/package_index.h"
#include "data/hash_index.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/functable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace vorle {

ImageHooks image_hooks = {nullptr, nullptr};

using namespace image;

namespace {

// The highest node number an image may use; an image needs a segment node
// for every number up to its highest, so a damaged number must not make the
// reader ask for gigabytes.
constexpr uint32_t MAX_NUMBER = 32u * 1024 * 1024;
constexpr int64_t MAX_STRING_LENGTH = 0x7ffffffe;

}  // namespace

struct DecodedNode {
  uint32_t number;
  uint8_t type;
  uint8_t flags;
  uint32_t w0;
  uint32_t w1;
  size_t data;  // offset of the node's data in the file
};

struct DecodedImage {
  std::vector<uint8_t> file;
  uint32_t roots[HEADER_ROOTS] = {};
  std::vector<DecodedNode> nodes;  // in increasing number order
  std::vector<int32_t> index;      // node number -> position in nodes, or -1
  uint32_t highest = 0;
  const char* memory_message = nullptr;  // set when the heap would not fit

  const DecodedNode* node(uint32_t number) const {
    if (number >= index.size() || index[number] < 0) return nullptr;
    return &nodes[static_cast<size_t>(index[number])];
  }
};

void DecodedImageDeleter::operator()(DecodedImage* image) const { delete image; }

const char* image_memory_message(const DecodedImage& image) { return image.memory_message; }

ImagePtr pending_image;

namespace {

class Corrupted {};

// Reads the file front to back; running past its end means a damaged file.
class Reader {
 public:
  Reader(const std::vector<uint8_t>& data, size_t pos) : data_(data), pos_(pos) {}
  bool at_end() const { return pos_ >= data_.size(); }
  size_t position() const { return pos_; }
  uint8_t byte() {
    need(1);
    return data_[pos_++];
  }
  uint32_t word() {
    need(4);
    uint32_t v = get32(&data_[pos_]);
    pos_ += 4;
    return v;
  }
  size_t skip(size_t n) {
    need(n);
    size_t at = pos_;
    pos_ += n;
    return at;
  }

 private:
  void need(size_t n) const {
    if (data_.size() - pos_ < n || pos_ > data_.size()) throw Corrupted{};
  }
  const std::vector<uint8_t>& data_;
  size_t pos_;
};

inline int32_t as_int(uint32_t w) { return static_cast<int32_t>(w); }

// The size of the data that follows for a node.
size_t data_size(const DecodedNode& n) {
  switch (n.type) {
    case STRING:
      if (n.w0 > MAX_STRING_LENGTH) throw Corrupted{};
      return static_cast<size_t>(n.w0) + 1;
    case BIGNUM:
      if (n.w0 < 1 || n.w0 > MAX_STRING_LENGTH / 2) throw Corrupted{};
      return 2 * (static_cast<size_t>(n.w0) + 1);
    case FILE_STREAM:
      return as_int(n.w0) > 2 ? FILE_NAME_BYTES + 4 : 0;
    default:
      if ((n.type & VECTOR_BIT) == 0) return 0;
      if (n.w0 > MAX_VECTOR_SLOTS + 1) throw Corrupted{};
      return 4 * static_cast<size_t>(n.w0);
  }
}

void read_node_section(DecodedImage& img, Reader& in) {
  img.nodes.reserve(img.file.size() / (2 * RAW_RECORD_BYTES));
  uint32_t current = FIRST_NUMBER;
  uint32_t next_free = FIRST_NUMBER;  // every record must have a higher number
  while (!in.at_end()) {
    uint8_t type = in.byte();
    if (type == 0) {
      uint32_t n = in.word();
      if (n == 0) break;
      if (n < next_free) throw Corrupted{};
      current = n;
      continue;
    }
    if (!valid_type(type) || current > MAX_NUMBER) throw Corrupted{};
    DecodedNode d{current, type, 0, in.word(), in.word(), 0};
    if (type == SYMBOL) d.flags = in.byte();
    img.nodes.push_back(d);
    next_free = ++current;
  }
  img.highest = img.nodes.empty() ? 0 : img.nodes.back().number;
  img.index.assign(static_cast<size_t>(img.highest) + 1, -1);
  for (size_t i = 0; i < img.nodes.size(); ++i) img.index[img.nodes[i].number] = static_cast<int32_t>(i);
}

void read_data_section(DecodedImage& img, Reader& in) {
  for (DecodedNode& n : img.nodes) {
    size_t size = data_size(n);
    if (size == 0) continue;
    n.data = in.skip(size);
    const uint8_t* p = &img.file[n.data];
    if (n.type == STRING && p[size - 1] != 0) throw Corrupted{};
    if (n.type == FILE_STREAM && std::memchr(p, 0, FILE_NAME_BYTES) == nullptr) throw Corrupted{};
  }
  if (!in.at_end()) throw Corrupted{};
}

// The checks that make the rebuilt heap one the rest of the system can walk:
// every pointer leads to a node of the image, counts and block sizes agree,
// built-ins name entries of this function table, the shared fixnums and
// characters are where they belong, and symbols and packages have the shape
// the symbol lookup relies on.
class Checker {
 public:
  explicit Checker(const DecodedImage& img) : img_(img) {}

  const DecodedNode* at(uint32_t number) const {
    if (number == 0) return nullptr;
    const DecodedNode* d = img_.node(number);
    if (!d) throw Corrupted{};
    return d;
  }
  int type_at(uint32_t number) const { return number == 0 ? static_cast<int>(SYMBOL) : at(number)->type; }
  uint32_t slot(const DecodedNode& n, uint32_t i) const { return get32(&img_.file[n.data + 4 * i]); }

  // A list whose elements are all of one type (NIL elements are allowed
  // where a type of SYMBOL is asked, since NIL is a symbol).
  void check_list_of(uint32_t list, int element_type) const {
    size_t steps = 0;
    while (list != 0) {
      const DecodedNode* c = at(list);
      if (c->type != CONS || ++steps > img_.nodes.size()) throw Corrupted{};
      if (type_at(c->w0) != element_type) throw Corrupted{};
      list = c->w1;
    }
  }

  void run() const {
    if (type_at(img_.roots[0]) != SYMBOL || img_.roots[0] == 0) throw Corrupted{};
    for (uint32_t r : img_.roots) (void)type_at(r);
    // NIL's print name is a string; a program may have changed its text.
    if (img_.roots[4] == 0 || type_at(img_.roots[4]) != STRING) throw Corrupted{};
    if (img_.roots[5] != 0 && type_at(img_.roots[5]) != PACKAGE) throw Corrupted{};

    for (uint32_t i = 0; i < FIXNUM_NODES + CHAR_NODES; ++i) {
      const DecodedNode* d = img_.node(FIRST_NUMBER + i);
      bool fixnum = i < FIXNUM_NODES;
      int32_t want = fixnum ? static_cast<int32_t>(i) + static_cast<int32_t>(FIXNUM_SEGMENT_LOW) : static_cast<int32_t>(i - FIXNUM_NODES);
      if (!d || d->type != (fixnum ? FIXNUM : CHARACTER) || as_int(d->w0) != want) throw Corrupted{};
    }

    for (const DecodedNode& n : img_.nodes) check_node(n);
    // Every saved file is reopened while the heap is rebuilt, when no
    // collection may run to free a handle: they must fit the file table.
    int files = 0;
    for (const DecodedNode& n : img_.nodes)
      if (n.type == FILE_STREAM && as_int(n.w0) > 2) ++files;
    if (files > HOST_FILES - 3) throw Corrupted{};

    check_list_of(img_.roots[1], PACKAGE);
    // VORLE and KEYWORD can be neither deleted nor renamed; USER can be
    // deleted, and is made again when the image is installed.
    bool vorle = false, keyword = false;
    for (uint32_t list = img_.roots[1]; list != 0; list = at(list)->w1) {
      const DecodedNode* p = at(at(list)->w0);
      uint32_t names = slot(*p, PKG_NAMES);
      check_list_of(names, STRING);
      for (; names != 0; names = at(names)->w1) {
        const DecodedNode* s = at(at(names)->w0);
        const char* text = reinterpret_cast<const char*>(&img_.file[s->data]);
        vorle |= std::strcmp(text, "VORLE") == 0;
        keyword |= std::strcmp(text, "KEYWORD") == 0;
      }
    }
    if (!vorle || !keyword) throw Corrupted{};
  }

 private:

  // A list that ends (in NIL or an atom).  The steps of all such walks share
  // one budget, so that lists sharing a long tail cannot make the check slow.
  void check_ends(uint32_t list) const {
    size_t steps = 0;
    while (list != 0 && type_at(list) == CONS) {
      if (++steps > img_.nodes.size() || ++list_steps_ > 8 * img_.nodes.size() + 100000) throw Corrupted{};
      list = at(list)->w1;
    }
  }

  void check_node(const DecodedNode& n) const {
    switch (n.type) {
      case SUBR:
      case FSUBR: {
        uint32_t index = n.w1 & 0xFFFF;
        uint32_t flag = (n.w1 >> 16) & 0xFF;
        if (index >= FUNCTION_TABLE_ENTRIES || flag > 1) throw Corrupted{};
        const FunctionEntry& e = function_table[index];
        if (!e.entry || (e.kind & 0x1F) != n.type) throw Corrupted{};
        break;
      }
      case CHARACTER:
        if (n.w0 > 255) throw Corrupted{};
        break;
      case FILE_STREAM: {
        if (as_int(n.w0) < -1) throw Corrupted{};
        uint8_t flags = static_cast<uint8_t>(n.w1 >> 8);
        int16_t count = static_cast<int16_t>(n.w1 >> 16);
        // A binary stream's element size divides every position; a text
        // stream's column is never negative.
        if ((flags & FS_BINARY) ? count < 1 : count < 0) throw Corrupted{};
        break;
      }
      case BIGNUM:
        if (bignum_digit(n, 0) > 1) throw Corrupted{};  // the sign word
        break;
      case CONS:
        (void)at(n.w0);
        (void)at(n.w1);
        break;
      case RATIO:
        check_ratio(n);
        break;
      case COMPLEX:
        check_complex(n);
        break;
      case UNNAMED_STREAM:
        // The head and the last cons of the queue: both or neither.
        if ((n.w0 != 0 && type_at(n.w0) != CONS) || (n.w1 != 0 && type_at(n.w1) != CONS)) throw Corrupted{};
        if ((n.w0 == 0) != (n.w1 == 0)) throw Corrupted{};
        break;
      default:
        if (n.type & VECTOR_BIT) check_vector(n);
        break;
    }
  }

  // ---- Numbers in their canonical forms ----

  uint32_t bignum_digit(const DecodedNode& n, uint32_t i) const {
    const uint8_t* p = &img_.file[n.data + 2 * i];
    return static_cast<uint32_t>(p[0] | p[1] << 8);
  }

  // An integer's sign (-1, 0, 1) and whether its magnitude is at least 2,
  // beyond the FIXNUM range, or 2^31 exactly.  A BIGNUM's digit words follow
  // its sign word, most significant first.
  struct IntegerInfo {
    int sign;
    bool above_one;
    bool fits_fixnum;
  };
  IntegerInfo integer_info(uint32_t number) const {
    const DecodedNode* d = at(number);
    if (!d) throw Corrupted{};
    if (d->type == FIXNUM) {
      int32_t v = as_int(d->w0);
      return {v < 0 ? -1 : v > 0 ? 1 : 0, v > 1 || v < -1, true};
    }
    if (d->type != BIGNUM) throw Corrupted{};
    uint32_t count = d->w0;
    uint32_t first = 1;
    while (first <= count && bignum_digit(*d, first) == 0) ++first;
    uint32_t significant = count + 1 - first;
    if (significant == 0) return {0, false, true};
    uint64_t magnitude = 0;
    for (uint32_t i = first; i <= count && i < first + 3; ++i) magnitude = magnitude << 16 | bignum_digit(*d, i);
    bool negative = bignum_digit(*d, 0) != 0;
    bool fits = significant <= 2 && (magnitude < 0x80000000u || (negative && magnitude == 0x80000000u));
    return {negative ? -1 : 1, significant > 1 || magnitude > 1, fits};
  }

  static uint32_t gcd32(uint32_t a, uint32_t b) {
    while (b != 0) {
      uint32_t t = a % b;
      a = b;
      b = t;
    }
    return a;
  }

  // Numerator non-zero and carrying the sign, denominator at least 2, each
  // a FIXNUM when it fits; two FIXNUM parts have no common divisor.
  void check_ratio(const DecodedNode& n) const {
    IntegerInfo num = integer_info(n.w0);
    IntegerInfo den = integer_info(n.w1);
    if (num.sign == 0 || den.sign <= 0 || !den.above_one) throw Corrupted{};
    if ((num.fits_fixnum && type_at(n.w0) != FIXNUM) || (den.fits_fixnum && type_at(n.w1) != FIXNUM))
      throw Corrupted{};
    if (type_at(n.w0) == FIXNUM && type_at(n.w1) == FIXNUM) {
      int64_t a = as_int(at(n.w0)->w0);
      uint32_t magnitude = static_cast<uint32_t>(a < 0 ? -a : a);
      if (gcd32(magnitude, static_cast<uint32_t>(as_int(at(n.w1)->w0))) != 1) throw Corrupted{};
    }
  }

  // Both parts FLONUM, or both rational with an imaginary part that is not
  // zero.
  void check_complex(const DecodedNode& n) const {
    if (n.w0 == 0 || n.w1 == 0) throw Corrupted{};
    int re = type_at(n.w0), im = type_at(n.w1);
    if (re == FLONUM && im == FLONUM) return;
    auto rational = [](int t) { return t == FIXNUM || t == BIGNUM || t == RATIO; };
    if (!rational(re) || !rational(im)) throw Corrupted{};
    if (im == FIXNUM && as_int(at(n.w1)->w0) == 0) throw Corrupted{};
  }

  // ---- Closures: the parameter lists as the lambda-list parser makes them ----

  bool symbol_at(uint32_t number) const { return type_at(number) == SYMBOL; }

  // The elements of a proper list, in order; f gets each element's number.
  template <class F>
  void each_element(uint32_t list, F f) const {
    size_t steps = 0;
    while (list != 0) {
      const DecodedNode* c = at(list);
      if (c->type != CONS || ++steps > img_.nodes.size() || ++list_steps_ > 8 * img_.nodes.size() + 100000)
        throw Corrupted{};
      f(c->w0);
      list = c->w1;
    }
  }

  // The number of the k-th element of a list that has at least k+1
  // elements.
  uint32_t element(uint32_t list, int k) const {
    for (int i = 0; i < k; ++i) {
      const DecodedNode* c = at(list);
      if (!c || c->type != CONS) throw Corrupted{};
      list = c->w1;
    }
    const DecodedNode* c = at(list);
    if (!c || c->type != CONS) throw Corrupted{};
    return c->w0;
  }

  std::string_view text_of(uint32_t string) const {
    const DecodedNode* d = at(string);
    if (!d || d->type != STRING) throw Corrupted{};
    return std::string_view(reinterpret_cast<const char*>(&img_.file[d->data]), d->w0);
  }

  void check_closure(const DecodedNode& n) const {
    auto need_symbol = [this](uint32_t x) {
      if (!symbol_at(x)) throw Corrupted{};
    };
    each_element(slot(n, 2), need_symbol);
    each_element(slot(n, 3), [&](uint32_t spec) {  // (variable init supplied)
      need_symbol(element(spec, 0));
      need_symbol(element(spec, 2));
    });
    need_symbol(slot(n, 4));
    bool first = true;
    each_element(slot(n, 5), [&](uint32_t spec) {  // [&ALLOW-OTHER-KEYS] (keyword variable init supplied)
      if (first && spec != 0 && symbol_at(spec)) {
        // Only &ALLOW-OTHER-KEYS may stand first, as the evaluator takes any
        // other symbol there for the description of a keyword parameter (the installer makes it
        // the built-in symbol of that name, which a program may have
        // uninterned and so had renewed).
        const DecodedNode* sym = at(spec);
        if (text_of(slot(*sym, SYM_PNAME)) != std::string_view("&ALLOW-OTHER-KEYS")) throw Corrupted{};
        first = false;
        return;
      }
      first = false;
      (void)element(spec, 0);
      need_symbol(element(spec, 1));
      need_symbol(element(spec, 3));
    });
    each_element(slot(n, 6), [&](uint32_t spec) {  // (variable init)
      need_symbol(element(spec, 0));
      (void)element(spec, 1);
    });
  }

  void check_vector(const DecodedNode& n) const {
    uint32_t count = n.w0;
    switch (n.type) {
      case SYMBOL:
        if (count != SYMBOL_SIZE) throw Corrupted{};
        break;
      case CLOSURE:
        if (count != CLOSURE_SIZE) throw Corrupted{};
        break;
      case PACKAGE:
        if (count != PACKAGE_SIZE) throw Corrupted{};
        break;
      case ARRAY:
        if (count > MAX_VECTOR_SLOTS) throw Corrupted{};
        break;
      default:  // OBJECT, STRUCT: the class or type, then the slots
        if (count < 1) throw Corrupted{};
        break;
    }
    for (uint32_t i = 0; i < count; ++i) (void)type_at(slot(n, i));
    if (n.type == CLOSURE) {
      check_closure(n);
    } else if (n.type == SYMBOL) {
      uint32_t name = slot(n, SYM_PNAME);
      uint32_t package = slot(n, SYM_PACKAGE);
      if (name == 0 || type_at(name) != STRING) throw Corrupted{};
      if (package != 0 && type_at(package) != PACKAGE) throw Corrupted{};
    } else if (n.type == PACKAGE) {
      // The symbol lookup walks the buckets and the package lists without a
      // bound of its own: they must end.
      for (uint32_t t : {slot(n, PKG_INTERNALS), slot(n, PKG_EXTERNALS)}) {
        if (t == 0) throw Corrupted{};
        const DecodedNode* table = at(t);
        if (table->type != ARRAY || table->w0 != PACKAGE_BUCKETS) throw Corrupted{};
        for (uint32_t b = 0; b < PACKAGE_BUCKETS; ++b) check_ends(slot(*table, b));
      }
      for (int s : {PKG_SHADOWING, PKG_USES, PKG_USED_BY, PKG_NAMES}) check_ends(slot(n, static_cast<uint32_t>(s)));
    }
  }

  const DecodedImage& img_;
  mutable size_t list_steps_ = 0;
};

// The real bytes the rebuilt heap takes, counted in the order the installer
// takes them: the segments first, then the blocks node by node, then NIL's
// slots.  The message of the first that would pass the limit, or nullptr.
const char* over_memory_limit(const DecodedImage& img, int64_t limit) {
  int64_t per = store.nodes_per_segment > 0 ? store.nodes_per_segment : DEFAULT_SEGMENT_NODES;
  int64_t bytes = segment_real_bytes(FIXNUM_NODES) + segment_real_bytes(CHAR_NODES);
  if (bytes > limit) return imgmsg::no_memory_fixnum_segment;
  if (img.highest >= FIRST_ORDINARY_NUMBER) {
    int64_t segments = (static_cast<int64_t>(img.highest) - FIRST_ORDINARY_NUMBER) / per + 1;
    bytes += segments * segment_real_bytes(per);
  }
  if (bytes > limit) return imgmsg::no_memory_segment;
  for (const DecodedNode& n : img.nodes) {
    const char* message = nullptr;
    switch (n.type) {
      case STRING:
        bytes += static_cast<int64_t>(n.w0) + 1;
        message = imgmsg::no_memory_string;
        break;
      case BIGNUM:
        bytes += 2 * (static_cast<int64_t>(n.w0) + 1);
        message = imgmsg::no_memory_bignum;
        break;
      default:
        if ((n.type & VECTOR_BIT) == 0) continue;
        bytes += static_cast<int64_t>(n.w0) * static_cast<int64_t>(sizeof(Node*));
        message = imgmsg::no_memory_vector;
        break;
    }
    if (bytes > limit) return message;
  }
  bytes += SYMBOL_SIZE * static_cast<int64_t>(sizeof(Node*));
  return bytes > limit ? imgmsg::no_memory_vector : nullptr;
}

// ---- Installing ----------------------------------------------------------

[[noreturn]] void out_of_memory(const char* message) { fatal_exit(message); }

// Reopens a file that was open when the image was saved, for reading and
// writing when it was writable, else for reading, positioned at the saved
// position when that lies within the file, else at its end; -1 when it does
// not open.
int reopen_file(const char* name, bool writable, int64_t position) {
  int h = host_open(name, writable ? "r+" : "r");
  if (h < 0) return -1;
  if (host_seek(h, 0, HostSeek::END)) {
    int64_t length = host_tell(h);
    if (position >= 0 && length >= 0 && position < length) host_seek(h, position, HostSeek::START);
  }
  return h;
}

void* block(size_t bytes, const char* message) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (!p) out_of_memory(message);
  return p;
}

// Frees every block and closes every file of the current heap, then the
// segments themselves.
void discard_heap() {
  store_unpoison_segments();
  for (Segment* seg = first_segment; seg; seg = seg->next) {
    Node* nodes = seg->nodes();
    for (int64_t i = 0; i < seg->size; ++i) {
      Node* n = &nodes[i];
      if (type_of(n) == PACKAGE) {
        std::free(n->slots);
        n->slots = nullptr;
      } else if (type_of(n) != FREE) {
        release_node_blocks(n);
      }
    }
  }
  for (Segment* seg = first_segment; seg;) {
    Segment* next = seg->next;
    std::free(seg);
    seg = next;
  }
  std::free(nil_node.slots);
  nil_node.slots = nullptr;
  nil_node.count = 0;
  first_segment = last_segment = fixnum_segment = char_segment = nullptr;
}

// The node store, the stacks and the evaluator's state as a restore leaves
// them before the image fills them.
void reset_store() {
  int64_t per_segment = store.nodes_per_segment;
  int64_t collection_time = store.collection_time;
  store = StoreCounters{};
  store.nodes_per_segment = per_segment;
  store.collection_time = collection_time;
  free_list = NIL;
  gc_forget_symbols();
  // Every global that holds a node (the package list, the environments, the
  // unbound marker, the value of a jump...) is registered as a root.
  int root_count = 0;
  const RootEntry* roots = registered_roots(root_count);
  for (int i = 0; i < root_count; ++i) *roots[i].location = NIL;
  stacks_init();
  // No frame is registered but, at start-up, the one that catches a failure
  // of the initialization: it stays, since it only ends the program.
  mv_count = 0;
  fixnum_segment = new_segment(FIXNUM_NODES);
  if (!fixnum_segment) out_of_memory(imgmsg::no_memory_fixnum_segment);
  char_segment = new_segment(CHAR_NODES);
  if (!char_segment) out_of_memory(imgmsg::no_memory_char_segment);
}

class Installer {
 public:
  explicit Installer(const DecodedImage& img) : img_(img) {
    bases_.push_back({fixnum_segment, FIRST_NUMBER});
    bases_.push_back({char_segment, FIRST_CHAR_NUMBER});
    int64_t per = store.nodes_per_segment > 0 ? store.nodes_per_segment : DEFAULT_SEGMENT_NODES;
    uint32_t next = FIRST_ORDINARY_NUMBER;
    while (next <= img.highest) {
      Segment* seg = new_segment(per);
      if (!seg) out_of_memory(imgmsg::no_memory_segment);
      bases_.push_back({seg, next});
      next += static_cast<uint32_t>(per);
    }
  }

  Node* pointer(uint32_t number) const {
    if (number == 0) return NIL;
    if (number < FIRST_CHAR_NUMBER) return fixnum_segment->nodes() + (number - FIRST_NUMBER);
    if (number < FIRST_ORDINARY_NUMBER) return char_segment->nodes() + (number - FIRST_CHAR_NUMBER);
    uint32_t per = bases_.size() > 2 ? static_cast<uint32_t>(bases_[2].segment->size) : 1;
    size_t k = 2 + (number - FIRST_ORDINARY_NUMBER) / per;
    return bases_[k].segment->nodes() + (number - bases_[k].base);
  }

  void fill() {
    for (const DecodedNode& d : img_.nodes) fill_node(d);
  }

  // The closures whose key list begins with a symbol (&ALLOW-OTHER-KEYS).
  std::vector<Node*> keys_led_by_symbol;

 private:
  void fill_node(const DecodedNode& d) {
    Node* n = pointer(d.number);
    n->type = d.type;
    n->flags = d.type == SYMBOL ? d.flags : 0;
    const uint8_t* data = &img_.file[d.data];
    switch (d.type) {
      case CONS:
      case COMPLEX:
      case RATIO:
      case UNNAMED_STREAM:
        n->car = pointer(d.w0);
        n->cdr = pointer(d.w1);
        break;
      case SUBR:
      case FSUBR: {
        uint16_t index = static_cast<uint16_t>(d.w1 & 0xFFFF);
        n->entry = function_table[index].entry;
        n->subr = SubrInfo{index, static_cast<uint8_t>((d.w1 >> 16) & 0xFF), 0, 0};
        break;
      }
      case FIXNUM:
      case CHARACTER:
        n->fixnum = as_int(d.w0);
        n->cdr = NIL;
        break;
      case FLONUM: {
        uint64_t bits = static_cast<uint64_t>(d.w1) << 32 | d.w0;
        std::memcpy(&n->flonum, &bits, sizeof bits);
        break;
      }
      case STRING: {
        size_t size = static_cast<size_t>(d.w0) + 1;
        n->count = d.w0;
        n->chars = static_cast<char*>(block(size, imgmsg::no_memory_string));
        std::memcpy(n->chars, data, size);
        count_block_bytes(static_cast<int64_t>(size), static_cast<int64_t>(size));
        break;
      }
      case BIGNUM: {
        size_t words = static_cast<size_t>(d.w0) + 1;
        n->count = d.w0;
        n->digits = static_cast<uint16_t*>(block(2 * words, imgmsg::no_memory_bignum));
        for (size_t i = 0; i < words; ++i)
          n->digits[i] = static_cast<uint16_t>(data[2 * i] | data[2 * i + 1] << 8);
        count_block_bytes(static_cast<int64_t>(2 * words), static_cast<int64_t>(2 * words));
        break;
      }
      case FILE_STREAM: {
        int32_t handle = as_int(d.w0);
        n->fs = FileStreamInfo{static_cast<uint8_t>(d.w1), static_cast<uint8_t>(d.w1 >> 8),
                               static_cast<int16_t>(d.w1 >> 16), 0};
        if (handle > 2) {
          const char* name = reinterpret_cast<const char*>(data);
          int64_t position = get32(data + FILE_NAME_BYTES);
          handle = reopen_file(name, (n->fs.flags & FS_OUTPUT) != 0, position);
          n->fs.saved = 0;
        }
        n->handle = handle;
        break;
      }
      default: {  // vector-like
        n->count = d.w0;
        n->slots = nullptr;
        if (d.w0 == 0) break;
        size_t count = d.w0;
        n->slots = static_cast<Node**>(block(count * sizeof(Node*), imgmsg::no_memory_vector));
        for (size_t i = 0; i < count; ++i) n->slots[i] = pointer(get32(data + 4 * i));
        count_block_bytes(SLOT_BYTES * static_cast<int64_t>(count), static_cast<int64_t>(count * sizeof(Node*)));
        if (d.type == CLOSURE) {
          const DecodedNode* keys = img_.node(get32(data + 4 * CL_KEYS));
          if (keys && keys->type == CONS && keys->w0 != 0) {
            const DecodedNode* first = img_.node(keys->w0);
            if (first && first->type == SYMBOL) keys_led_by_symbol.push_back(n);
          }
        }
        break;
      }
    }
  }

  struct Base {
    Segment* segment;
    uint32_t base;
  };
  const DecodedImage& img_;
  std::vector<Base> bases_;
};

// Drops every symbol of NIL's name but NIL from VORLE's tables; nothing
// allocates here.
void drop_foreign_nil(Node* vorle) {
  Node* pname = symbol_pname(NIL);
  for (int t : {PKG_INTERNALS, PKG_EXTERNALS}) {
    Node* table = vorle->slots[t];
    for (int64_t b = 0; b < vector_size(table); ++b) {
      Node** link = &table->slots[b];
      while (consp(*link)) {
        Node* sym = (*link)->car;
        if (sym != NIL && symbolp(sym) && stringp(symbol_pname(sym)) &&
            string_length(symbol_pname(sym)) == string_length(pname) &&
            std::memcmp(string_chars(symbol_pname(sym)), string_chars(pname),
                        static_cast<size_t>(string_length(pname))) == 0) {
          if (symbol_package(sym) == vorle) set_symbol_package(sym, NIL);
          *link = (*link)->cdr;
        } else {
          link = &(*link)->cdr;
        }
      }
    }
  }
}

// Renewing the built-in symbols puts NIL back into VORLE and exports it.  A
// program may have left another symbol of NIL's name in VORLE (uninterning
// NIL and interning the name again), or made VORLE inherit one (uninterning
// NIL and letting VORLE use a package that exports one); NIL takes its place
// there again, as it has it in a session that starts afresh: the other is
// dropped from VORLE's tables, and NIL is made present and external there
// while the use list is set aside, so that the renewal finds it first.
void put_nil_back_in_vorle() {
  Node* vorle = find_package("VORLE");
  if (!packagep(vorle) || !stringp(symbol_pname(NIL))) return;
  drop_foreign_nil(vorle);
  Node* uses = vorle->slots[PKG_USES];
  Protect guard{vorle, uses};
  vorle->slots[PKG_USES] = NIL;
  import_symbol(NIL, vorle);
  export_symbol(NIL, vorle);
  vorle->slots[PKG_USES] = uses;
}

// A closure's key list may begin with &ALLOW-OTHER-KEYS, which the
// evaluator knows by identity: one that is not the built-in symbol (a program
// uninterned it, and the renewal made a new one) is replaced by it.  The
// installer lists the closures whose key list begins with a symbol; the
// collection since may have freed some of them (a freed node is no closure,
// and the renewal makes none).
void relink_allow_other_keys(const std::vector<Node*>& closures) {
  if (closures.empty()) return;
  store_unpoison_segments();  // a freed node is poisoned in a sanitizer build
  for (Node* c : closures) {
    if (type_of(c) != CLOSURE) continue;
    Node* keys = c->slots[CL_KEYS];
    if (consp(keys) && symbolp(keys->car) && keys->car != s_amp_allow_other_keys) keys->car = s_amp_allow_other_keys;
  }
  store_poison_free_list();
}

// A program may have deleted USER; the restored session gets a new one, as
// a fresh session has it: using VORLE, with the nicknames no other package
// has taken since.
void make_user_package() {
  if (pkg_user != NIL) return;
  Node* package = new_package();
  Protect guard{package};
  Node* names = make_string("USER");
  names = cons(names, NIL);
  package->slots[PKG_NAMES] = names;
  for (const char* nick : {"COMMON-LISP-USER", "CL-USER"}) {
    if (find_package(nick) != NIL) continue;
    Node* text = make_string(nick);
    names->cdr = cons(text, names->cdr);
  }
  package_list = cons(package, package_list);
  use_package(pkg_vorle, package);
  pkg_user = package;
}

}  // namespace

ImageLoad decode_image(std::vector<uint8_t> data, ImagePtr& out) {
  ImagePtr img(new DecodedImage);
  img->file = std::move(data);
  if (img->file.size() < 4) return ImageLoad::corrupted;
  if (get32(img->file.data()) != static_cast<uint32_t>(IMAGE_COMPATIBILITY_WORD)) return ImageLoad::foreign;
  try {
    Reader in(img->file, 4);
    for (uint32_t& r : img->roots) r = in.word();
    read_node_section(*img, in);
    read_data_section(*img, in);
    Checker(*img).run();
  } catch (Corrupted&) {
    return ImageLoad::corrupted;
  }
  if (memory_limit > 0) img->memory_message = over_memory_limit(*img, memory_limit);
  bool fits = img->memory_message == nullptr;
  out = std::move(img);
  return fits ? ImageLoad::loaded : ImageLoad::too_big;
}

ImageLoad load_image(const std::string& given, ImagePtr& out, std::string& found_name) {
  std::string name = image_file_name(given);
  std::vector<uint8_t> data;
  // Every byte of an image stands for at least a byte of the heap it holds,
  // but for the names of the few open files: a longer file cannot fit.
  uint64_t most = memory_limit > 0 ? static_cast<uint64_t>(memory_limit) + 64 * 1024 : UINT64_MAX;
  switch (host_read_whole_file(name.c_str(), data, found_name, most)) {
    case HostRead::OK:
      return decode_image(std::move(data), out);
    case HostRead::TOO_BIG: {
      ImagePtr img(new DecodedImage);
      img->memory_message = imgmsg::no_memory_segment;
      out = std::move(img);
      return ImageLoad::too_big;
    }
    case HostRead::FAILED:
      return ImageLoad::corrupted;
    default:  // nothing of that name, or a device, FIFO or socket
      return ImageLoad::not_found;
  }
}

void install_image(ImagePtr image) {
  const DecodedImage& img = *image;
  package_index_forget_all();
  hash_index_forget_all();
  analysed_forget_all();
  discard_heap();
  reset_store();
  Installer installer(img);
  installer.fill();
  std::vector<Node*> closures = std::move(installer.keys_led_by_symbol);
  nil_node.slots = static_cast<Node**>(block(SYMBOL_SIZE * sizeof(Node*), imgmsg::no_memory_vector));
  nil_node.count = SYMBOL_SIZE;
  nil_node.type = SYMBOL;
  nil_node.flags = SYM_SPECIAL | SYM_CONSTANT;
  nil_node.slots[SYM_VALUE] = NIL;
  nil_node.slots[SYM_FUNCTION] = installer.pointer(img.roots[2]);
  nil_node.slots[SYM_PLIST] = installer.pointer(img.roots[3]);
  nil_node.slots[SYM_PNAME] = installer.pointer(img.roots[4]);
  nil_node.slots[SYM_PACKAGE] = installer.pointer(img.roots[5]);
  count_block_bytes(SLOT_BYTES * SYMBOL_SIZE, SYMBOL_SIZE * static_cast<int64_t>(sizeof(Node*)));
  unbound = installer.pointer(img.roots[0]);
  package_list = installer.pointer(img.roots[1]);
  image.reset();
  // The restored *GC-HOOK* and *GC-FLAG* take effect once the symbols that
  // name them and everything they may use are in place again.
  GcQuiet quiet;
  ConflictChecksOff no_conflicts;
  collect();
  put_nil_back_in_vorle();
  if (image_hooks.renew_symbols) image_hooks.renew_symbols();
  make_user_package();
  relink_allow_other_keys(closures);
  objects_relink();
}

}  // namespace vorle
