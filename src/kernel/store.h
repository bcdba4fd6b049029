// The node store: segments of nodes, the free list, the counters and the
// constructors every other module uses.
//
// Invariant: every node reachable from a root is valid at every allocation.
// A constructor may run a collection; it protects its own arguments and
// partial results, and the caller protects every other node pointer it holds
// across the call (see Protect in kernel/roots.h).
#pragma once

#include "kernel/node.h"

#include <cstdint>

namespace vorle {

struct Segment {
  int64_t size;
  Segment* next;
  Node* nodes() { return reinterpret_cast<Node*>(this + 1); }
};

// Memory figures are counted as the original 32-bit layout would use them,
// so ROOM and the megabyte rule behave the same on every host.
constexpr int64_t NODE_BYTES = 12;
constexpr int64_t SEGMENT_BYTES = 8;
constexpr int64_t SLOT_BYTES = 4;

// The bytes a segment of n nodes really takes on this host, header included.
constexpr int64_t segment_real_bytes(int64_t n) {
  return static_cast<int64_t>(sizeof(Segment)) + n * static_cast<int64_t>(sizeof(Node));
}

constexpr int FIXNUM_SEGMENT_LOW = -128;
constexpr int FIXNUM_SEGMENT_HIGH = 255;
constexpr int FIXNUM_CACHE_LOW = -127;   // make_fixnum shares -127..254
constexpr int FIXNUM_CACHE_HIGH = 254;
constexpr int64_t MAX_VECTOR_SLOTS = 1000000;
constexpr int64_t DEFAULT_SEGMENT_NODES = 10000;
// The free nodes a collection leaves at the least, growing the heap if need
// be (see grow_after_collection); none in the GC-stress build.
#ifdef VORLE_GC_STRESS
constexpr int64_t HEAP_FLOOR_FREE = 0;
#else
constexpr int64_t HEAP_FLOOR_FREE = 250000;
#endif

struct StoreCounters {
  int64_t total_nodes = 0;
  int64_t free_nodes = 0;
  int64_t segment_count = 0;
  int64_t nodes_per_segment = DEFAULT_SEGMENT_NODES;
  int64_t total_bytes = 0;
  int64_t collections = 0;
  int64_t collection_time = 0;
  // The bytes really held in segments, string space and vector space on
  // this host (the figure the memory limit is checked against).
  int64_t real_bytes = 0;
};

extern StoreCounters store;

// Books a block of string or vector space obtained outside the store's own
// constructors (an image restore): `counted` bytes in the original layout's
// figure, `real` bytes on this host.
inline void count_block_bytes(int64_t counted, int64_t real) {
  store.total_bytes += counted;
  store.real_bytes += real;
}

// The memory limit: the most real bytes that segments, string space and
// vector space may hold together.  A segment or block that would pass it is
// refused as though the process heap had refused it.  The default is half
// of the machine's physical memory; the environment variable
// VORLE_MEMORY_LIMIT sets it in bytes, with an optional K, M or G suffix
// (powers of 1024).  It is read once, when the node store is first made.
extern int64_t memory_limit;
// Parses a VORLE_MEMORY_LIMIT value; false (and bytes untouched) when the
// text is not a positive whole number with an optional K, M or G suffix.
bool parse_memory_limit(const char* text, int64_t& bytes);
// The default: half of the physical memory (1 GB when it cannot be found).
int64_t default_memory_limit();
extern Node* free_list;
extern Segment* first_segment;
extern Segment* last_segment;
extern Segment* fixnum_segment;
extern Segment* char_segment;

// GC stress: when the build supports it and VORLE_GC_STRESS=n is set in the
// environment, a collection runs at every n-th node allocation.
#ifdef VORLE_GC_STRESS
extern int64_t gc_stress_interval;
extern int64_t gc_stress_countdown;
void gc_stress_tick();
// VORLE_GC_POISON set in an AddressSanitizer build: the sweep poisons every
// node it puts on the free list, so that any use of a freed node (a pointer
// that was not protected) is reported where it happens.  Allocation lifts
// the poison from the node it takes.
extern bool gc_poison;
void gc_unpoison_node(Node* n);
#endif

// Slow path of allocation: collect, maybe grow, or abort.
Node* allocate_slow();

// Node allocation; every constructor goes through it.  The new node has the
// given type, flags 0, and word 1 NIL.
inline Node* new_node(int type) {
#ifdef VORLE_GC_STRESS
  if (gc_stress_interval > 0) gc_stress_tick();
#endif
  Node* n = free_list;
  if (n == NIL) [[unlikely]] n = allocate_slow();
#ifdef VORLE_GC_STRESS
  if (gc_poison) gc_unpoison_node(n);
#endif
  free_list = n->cdr;
  --store.free_nodes;
  n->type = static_cast<uint8_t>(type);
  n->flags = 0;
  n->cdr = NIL;
  return n;
}

// A new cons.  Taking a node from the free list allocates nothing else; the
// slow path (a collection may run) protects both parts.
Node* cons_slow(Node* a, Node* d);
inline Node* cons(Node* a, Node* d) {
#ifdef VORLE_GC_STRESS
  return cons_slow(a, d);  // with the stress ticks and the poisoning
#else
  Node* n = free_list;
  if (n == NIL) [[unlikely]] return cons_slow(a, d);
  free_list = n->cdr;
  --store.free_nodes;
  n->type = CONS;
  n->flags = 0;
  n->car = a;
  n->cdr = d;
  return n;
#endif
}

// For a buffer that grows outside the store before it becomes a string (a
// line being read): signals "insufficient string space" when a string of
// that many bytes would not fit within the memory limit beside it.
void store_check_string_room(int64_t bytes);

// Counts every collection and every new store, never reset: a cache that
// names nodes by address is still right while the count stands (no node can
// have been freed and made anew in between).
extern uint64_t store_epoch;

void store_init();                 // node-store initialisation (start-up, restore)
Segment* new_segment(int64_t n);   // nullptr when the heap refuses
bool add_segment();
void find_memory();
// Sets aside the nodes that a full node store gives back to the top level
// with its abort ("insufficient node space"), when they are not set aside
// already and at least twice as many are free.  The reserve is held as a
// list of NODE_RESERVE conses, counted as live nodes.
constexpr int64_t NODE_RESERVE = 4096;
void store_refill_reserve();
void account_block(int64_t bytes); // the megabyte rule, before obtaining a block
// Sets the megabyte rule's step from the store's size; the collector calls
// it after each sweep.
void set_block_step();

// Returns true when the node lies inside one of the segments (or is NIL).
bool store_contains(const void* address, size_t bytes);
bool is_valid_node(const Node* n);
// The node whose memory holds the byte at address (NIL for NIL's own), or
// nullptr when the byte lies outside the store.
Node* node_at(const void* address);

Node* new_fixnum(int64_t v);
Node* make_flonum(double x);
Node* make_char(int64_t code);     // "character code out of range" outside 0..255
Node* make_string(const char* text);
Node* make_string(const char* text, int64_t length);
Node* new_string(int64_t length);  // first byte NUL
Node* new_bignum(int64_t digits);
Node* new_vector(int64_t n);       // ARRAY of n NIL slots
Node* new_vector_of_type(int type, int64_t n);
Node* new_symbol(const char* name);
Node* new_closure(Node* name, Node* type, Node* env, Node* fenv);
// The count of closures made so far: a closure captures the lexical
// environment, so the evaluator can tell whether one may have seen a frame.
extern uint64_t closures_made;
Node* new_object(Node* klass, int64_t n);
Node* new_struct(Node* type, int64_t n);
Node* new_package();
Node* new_file_stream(int handle, int flags);
Node* new_unnamed_stream();
Node* new_subr(Builtin entry, int type, int index);

// Shared small fixnums and characters, for the few places that want them
// without a call.
inline Node* small_fixnum(int v) { return &fixnum_segment->nodes()[v - FIXNUM_SEGMENT_LOW]; }
inline Node* char_node(int c) { return &char_segment->nodes()[c]; }

// A FIXNUM: the shared node for -127..254, else a fresh one.
inline Node* make_fixnum(int64_t v) {
  if (v >= FIXNUM_CACHE_LOW && v <= FIXNUM_CACHE_HIGH) [[likely]] return small_fixnum(static_cast<int>(v));
  return new_fixnum(v);
}

// The unbound marker: an uninterned symbol whose value is itself.  Until the
// initial environment makes it, this holds NIL.
extern Node* unbound;

}  // namespace vorle
