// Segments, allocation and the node constructors.
#include "kernel/store.h"

#include "kernel/env.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "store/gc.h"
#include "kernel/roots.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vorle {

Node nil_node{};
StoreCounters store;
uint64_t watched_string_writes = 0;
Node* free_list = NIL;
Segment* first_segment = nullptr;
Segment* last_segment = nullptr;
Segment* fixnum_segment = nullptr;
Segment* char_segment = nullptr;
Node* unbound = NIL;
uint64_t store_epoch = 0;
namespace {
const RootRegistration unbound_root{&unbound, "unbound"};
}
#ifdef VORLE_GC_STRESS
int64_t gc_stress_interval = [] {
  const char* v = std::getenv("VORLE_GC_STRESS");
  return v ? std::atoll(v) : 0LL;
}();
int64_t gc_stress_countdown = 0;

void gc_stress_tick() {
  if (--gc_stress_countdown > 0) return;
  gc_stress_countdown = gc_stress_interval;
  collect();
}
#endif

namespace {

// Test hook: when non-negative, at most this many more segments may be
// obtained (failure injection for "no node space").
int64_t segment_budget = -1;

// The block size at which string and vector space runs a collection: each
// crossing of a multiple of it collects first.  It is 1,000,000 bytes while
// the store is small and grows with the store (see set_block_step), so that
// a program that fills a large heap with strings or vectors does not run a
// full collection for every megabyte it adds.
int64_t block_step = 1000000;

// Reads VORLE_MEMORY_LIMIT, once per process.
void read_memory_limit() {
  if (memory_limit > 0) return;
  memory_limit = default_memory_limit();
  const char* text = std::getenv("VORLE_MEMORY_LIMIT");
  if (!text) return;
  int64_t bytes = 0;
  if (parse_memory_limit(text, bytes)) {
    memory_limit = bytes;
  } else {
    std::fprintf(stderr, msg::bad_memory_limit, text);
    std::fflush(stderr);
  }
}

// Whether real more bytes stay within the memory limit.
bool within_limit(int64_t real) {
  if (memory_limit <= 0) read_memory_limit();
  return real >= 0 && store.real_bytes <= memory_limit - real;
}

void* obtain_block(int64_t bytes) {
  if (!within_limit(bytes)) return nullptr;
  return std::malloc(static_cast<size_t>(bytes));
}

// Obtains a block under the megabyte rule, retrying once after a collection;
// nullptr when the heap (or the memory limit) refuses twice.  The counters
// see `counted` bytes (the figure of the original layout); the block itself
// has `real` bytes.
void* obtain_accounted(int64_t counted, int64_t real) {
  account_block(counted);
  void* p = obtain_block(real);
  if (!p) {
    collect();
    p = obtain_block(real);
  }
  if (p) count_block_bytes(counted, real);
  return p;
}

void* obtain_accounted(int64_t bytes) { return obtain_accounted(bytes, bytes); }

// After a collection that leaves fewer free nodes than live ones (less than
// half the heap free), or fewer than one segment's worth, adds segments of
// the ALLOC size until the free nodes are twice the live ones (and at least
// one segment's worth).  So a growing heap is collected about each time its
// live data doubles, growth costs linear time in all, and a heap whose live
// size stays put is collected after allocating one to two times that size.
// Beside that rule there is a floor: the free nodes are brought up to at
// least HEAP_FLOOR_FREE, so a program with little live data is not collected
// every few thousand allocations.  (The GC-stress build, which collects at
// every allocation anyway, keeps the heap small so that each collection stays
// cheap.)
// The floor is not applied to the very first segment (the heap of a fresh
// store starts with one), and takes at most half of the memory limit.
void grow_after_collection() {
  int64_t per = store.nodes_per_segment;
  if (per <= 0) return;
  int64_t live = store.total_nodes - store.free_nodes;
  const bool floor = store.segment_count > 2;
  if (store.free_nodes >= live && store.free_nodes >= per && (!floor || store.free_nodes >= HEAP_FLOOR_FREE))
    return;
  int64_t wanted = 2 * live > per ? 2 * live : per;
  int64_t segments = (wanted - store.free_nodes + per - 1) / per;
  for (int64_t i = 0; i < segments; ++i)
    if (!add_segment()) return;
  if (!floor) return;
  if (memory_limit <= 0) read_memory_limit();
  while (store.free_nodes < HEAP_FLOOR_FREE && store.real_bytes + segment_real_bytes(per) <= memory_limit / 2)
    if (!add_segment()) return;
}

// A reserve of nodes for the way back from a full node store.  When no node
// can be found for an allocation, the reserve goes onto the free list just
// before the abort "insufficient node space", so that the report, the top
// level and the reader have nodes to work with and the user can drop the
// data that filled the store (a (SETQ L NIL) must be readable).  It is taken
// again from the free list after a collection that leaves plenty of free
// nodes (store_refill_reserve, at the end of every collection).  While held
// it is a list of conses, so the collector keeps it.
Node* node_reserve = NIL;  // empty (NIL) once given back
const RootRegistration reserve_root{&node_reserve, "node_reserve"};

}  // namespace

void store_refill_reserve() {
  if (node_reserve != NIL || store.free_nodes < 2 * NODE_RESERVE) return;
  for (int64_t taken = 0; taken < NODE_RESERVE && free_list != NIL; ++taken) {
    Node* n = free_list;
#ifdef VORLE_GC_STRESS
    if (gc_poison) gc_unpoison_node(n);
#endif
    free_list = n->cdr;
    --store.free_nodes;
    n->type = CONS;
    n->flags = 0;
    n->car = NIL;
    n->cdr = node_reserve;
    node_reserve = n;
  }
}

namespace {

void release_reserve() {
  while (node_reserve != NIL) {
    Node* n = node_reserve;
    node_reserve = n->cdr;
    n->type = FREE;
    n->flags = 0;
    n->car = NIL;
    n->cdr = free_list;
    free_list = n;
    ++store.free_nodes;
  }
}

}  // namespace

int64_t memory_limit = 0;

bool parse_memory_limit(const char* text, int64_t& bytes) {
  if (!text || !*text) return false;
  int64_t value = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9'; ++p) {
    int digit = *p - '0';
    if (value > (INT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  if (p == text) return false;
  int shift = 0;
  switch (*p) {
    case '\0': break;
    case 'K': case 'k': shift = 10; ++p; break;
    case 'M': case 'm': shift = 20; ++p; break;
    case 'G': case 'g': shift = 30; ++p; break;
    default: return false;
  }
  if (*p != '\0' || value == 0 || value > (INT64_MAX >> shift)) return false;
  bytes = value << shift;
  return true;
}

int64_t default_memory_limit() {
  int64_t physical = host_physical_memory();
  return physical > 0 ? physical / 2 : int64_t{1} << 30;
}

void set_block_step() {
  int64_t step = store.total_bytes / 1000000 * 1000000;
  block_step = step > 1000000 ? step : 1000000;
}

void store_set_segment_budget(int64_t n) { segment_budget = n; }

Segment* new_segment(int64_t n) {
  if (segment_budget == 0) return nullptr;
  int64_t real = segment_real_bytes(n);
  if (!within_limit(real)) return nullptr;
  void* block = std::calloc(1, static_cast<size_t>(real));
  if (!block) return nullptr;
  if (segment_budget > 0) --segment_budget;
  ++store_epoch;  // the new nodes may lie where freed ones were
  Segment* seg = static_cast<Segment*>(block);
  seg->size = n;
  seg->next = nullptr;
  if (last_segment)
    last_segment->next = seg;
  else
    first_segment = seg;
  last_segment = seg;
  store.total_nodes += n;
  store.segment_count += 1;
  store.total_bytes += NODE_BYTES * n + SEGMENT_BYTES;
  store.real_bytes += real;
  return seg;
}

bool add_segment() {
  if (store.nodes_per_segment == 0) return false;
  Segment* seg = new_segment(store.nodes_per_segment);
  if (!seg) return false;
  Node* nodes = seg->nodes();
  for (int64_t i = 0; i < seg->size; ++i) {
    Node* n = &nodes[i];
    n->type = FREE;
    n->car = NIL;
    n->cdr = free_list;
    free_list = n;
  }
  store.free_nodes += seg->size;
  return true;
}

void find_memory() {
  collect();
  grow_after_collection();
  store_refill_reserve();
}

Node* allocate_slow() {
  find_memory();
  if (free_list == NIL) {
    release_reserve();
    signal_abort(msg::insufficient_node_space);
  }
  return free_list;
}

void account_block(int64_t bytes) {
  if ((store.total_bytes + bytes) / block_step > store.total_bytes / block_step) collect();
}

bool store_contains(const void* address, size_t bytes) {
  auto a = reinterpret_cast<uintptr_t>(address);
  for (Segment* s = first_segment; s; s = s->next) {
    auto lo = reinterpret_cast<uintptr_t>(s->nodes());
    auto hi = lo + static_cast<uintptr_t>(s->size) * sizeof(Node);
    if (a >= lo && a + bytes <= hi && a + bytes >= a) return true;
  }
  auto lo = reinterpret_cast<uintptr_t>(&nil_node);
  return a >= lo && a + bytes <= lo + sizeof(Node) && a + bytes >= a;
}

Node* node_at(const void* address) {
  auto a = reinterpret_cast<uintptr_t>(address);
  for (Segment* s = first_segment; s; s = s->next) {
    auto lo = reinterpret_cast<uintptr_t>(s->nodes());
    auto hi = lo + static_cast<uintptr_t>(s->size) * sizeof(Node);
    if (a >= lo && a < hi) return s->nodes() + (a - lo) / sizeof(Node);
  }
  auto lo = reinterpret_cast<uintptr_t>(&nil_node);
  return a >= lo && a < lo + sizeof(Node) ? NIL : nullptr;
}

bool is_valid_node(const Node* n) {
  if (n == NIL) return true;
  auto a = reinterpret_cast<uintptr_t>(n);
  for (Segment* s = first_segment; s; s = s->next) {
    auto lo = reinterpret_cast<uintptr_t>(s->nodes());
    auto hi = lo + static_cast<uintptr_t>(s->size) * sizeof(Node);
    if (a >= lo && a < hi) return (a - lo) % sizeof(Node) == 0;
  }
  return false;
}

void store_init() {
  ++store_epoch;
  read_memory_limit();
  store = StoreCounters{};
  block_step = 1000000;
  free_list = NIL;
  node_reserve = NIL;
  first_segment = last_segment = nullptr;
  fixnum_segment = new_segment(FIXNUM_SEGMENT_HIGH - FIXNUM_SEGMENT_LOW + 1);
  char_segment = fixnum_segment ? new_segment(256) : nullptr;
  if (!fixnum_segment || !char_segment) fatal_exit(msg::insufficient_memory);
  for (int i = FIXNUM_SEGMENT_LOW; i <= FIXNUM_SEGMENT_HIGH; ++i) {
    Node* n = small_fixnum(i);
    n->type = FIXNUM;
    n->fixnum = i;
    n->cdr = NIL;
  }
  for (int c = 0; c < 256; ++c) {
    Node* n = char_node(c);
    n->type = CHARACTER;
    n->fixnum = c;
    n->cdr = NIL;
  }
  stacks_init();
  lex_env = fun_env = dyn_env = NIL;
  mv_count = 0;
  unbound = NIL;
  gc_forget_symbols();
  // NIL: a copy of a freshly made symbol; the original node is freed by the
  // next collection.
  nil_node = Node{};
  nil_node.type = SYMBOL;
  nil_node.cdr = NIL;
  Node* sym = new_symbol("NIL");
  nil_node = *sym;
  sym->type = FREE;
  sym->count = 0;
  sym->slots = nullptr;
  set_symbol_value(NIL, NIL);
  set_symbol_function(NIL, NIL);
  nil_node.flags = SYM_SPECIAL | SYM_CONSTANT;
}

Node* cons_slow(Node* a, Node* d) {
  Protect guard{a, d};
  Node* n = new_node(CONS);
  n->car = a;
  n->cdr = d;
  return n;
}

Node* new_fixnum(int64_t v) {
  // A FIXNUM holds 32 bits; callers with wider results make a bignum.
  assert(v >= INT32_MIN && v <= INT32_MAX);
  Node* n = new_node(FIXNUM);
  n->fixnum = static_cast<int32_t>(v);
  return n;
}

Node* make_flonum(double x) {
  Node* n = new_node(FLONUM);
  n->flonum = x;
  return n;
}

Node* make_char(int64_t code) {
  if (code >= 0 && code <= 255) return char_node(static_cast<int>(code));
  signal_error(msg::character_code_out_of_range, make_fixnum(code));
}

void store_check_string_room(int64_t bytes) {
  // The buffer itself and the string to be made of it, side by side.
  if (bytes < 0 || bytes > INT64_MAX / 2 || !within_limit(2 * bytes + 1)) signal_error(msg::insufficient_string_space);
}

Node* new_string(int64_t length) {
  Node* n = new_node(STRING);
  n->count = 0;
  n->chars = nullptr;
  Protect guard{n};
  void* block = obtain_accounted(length + 1);
  if (!block) signal_error(msg::insufficient_string_space);
  n->chars = static_cast<char*>(block);
  n->chars[0] = '\0';
  n->count = length;
  return n;
}

Node* make_string(const char* text, int64_t length) {
  Node* n = new_string(length);
  std::memcpy(n->chars, text, static_cast<size_t>(length));
  n->chars[length] = '\0';
  return n;
}

Node* make_string(const char* text) { return make_string(text, static_cast<int64_t>(std::strlen(text))); }

Node* new_bignum(int64_t digits) {
  Node* n = new_node(BIGNUM);
  n->count = 0;
  n->digits = nullptr;
  Protect guard{n};
  int64_t bytes = 2 * digits + 2;
  void* block = obtain_accounted(bytes);
  if (!block) signal_error(msg::insufficient_string_space);
  std::memset(block, 0, static_cast<size_t>(bytes));
  n->digits = static_cast<uint16_t*>(block);
  n->count = digits;
  return n;
}

Node* new_vector_of_type(int type, int64_t size) {
  if (size > MAX_VECTOR_SLOTS) signal_error(msg::array_too_large);
  Node* n = new_node(ARRAY);
  n->count = 0;
  n->slots = nullptr;
  if (size > 0) {
    Protect guard{n};
    void* block = obtain_accounted(SLOT_BYTES * size, static_cast<int64_t>(sizeof(Node*)) * size);
    if (!block) signal_error(msg::insufficient_vector_space);
    Node** slots = static_cast<Node**>(block);
    for (int64_t i = 0; i < size; ++i) slots[i] = NIL;
    n->slots = slots;
    n->count = size;
  }
  n->type = static_cast<uint8_t>(type);
  return n;
}

Node* new_vector(int64_t n) { return new_vector_of_type(ARRAY, n); }

Node* new_symbol(const char* name) {
  Node* sym = new_vector_of_type(SYMBOL, SYMBOL_SIZE);
  Protect guard{sym};
  set_symbol_value(sym, unbound);
  set_symbol_function(sym, unbound);
  Node* pname = make_string(name);
  sym->slots[SYM_PNAME] = pname;
  return sym;
}

uint64_t closures_made = 0;

Node* new_closure(Node* name, Node* type, Node* env, Node* fenv) {
  ++closures_made;
  Protect guard{name, type, env, fenv};
  Node* c = new_vector_of_type(CLOSURE, CLOSURE_SIZE);
  c->slots[0] = name;
  c->slots[1] = type;
  c->slots[8] = env;
  c->slots[9] = fenv;
  return c;
}

Node* new_object(Node* klass, int64_t n) {
  Protect guard{klass};
  Node* o = new_vector_of_type(OBJECT, n + 1);
  o->slots[0] = klass;
  return o;
}

Node* new_struct(Node* type, int64_t n) {
  Protect guard{type};
  Node* s = new_vector_of_type(STRUCT, n + 1);
  s->slots[0] = type;
  return s;
}

Node* new_package() {
  Node* p = new_vector_of_type(PACKAGE, PACKAGE_SIZE);
  Protect guard{p};
  Node* internals = new_vector(PACKAGE_BUCKETS);
  p->slots[0] = internals;
  Node* externals = new_vector(PACKAGE_BUCKETS);
  p->slots[1] = externals;
  return p;
}

Node* new_file_stream(int handle, int flags) {
  Node* n = new_node(FILE_STREAM);
  n->handle = handle;
  n->fs = FileStreamInfo{};
  n->fs.flags = static_cast<uint8_t>(flags);
  return n;
}

Node* new_unnamed_stream() {
  Node* n = new_node(UNNAMED_STREAM);
  n->car = NIL;
  n->cdr = NIL;
  return n;
}

Node* new_subr(Builtin entry, int type, int index) {
  Node* n = new_node(type);
  n->entry = entry;
  n->subr = SubrInfo{};
  n->subr.index = static_cast<uint16_t>(index);
  return n;
}

}  // namespace vorle
