// The mark-and-sweep collector.
//
// Marking uses no native recursion: the CDR chains of conses (and the other
// cons-like nodes) are followed in a loop, their CARs and the vector-like
// nodes wait on explicit work lists, so long lists, deep trees and deeply
// nested vectors, structures and symbols cannot overflow the native stack.
#include "store/gc.h"
#include "kernel/code_writes.h"

#include "kernel/env.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "kernel/store.h"
#include "kernel/symbols.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VORLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VORLE_ASAN 1
#endif
#endif
#if defined(VORLE_GC_STRESS) && defined(VORLE_ASAN)
#include <sanitizer/asan_interface.h>
#define VORLE_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VORLE_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VORLE_POISON(p, n) ((void)(p), (void)(n))
#define VORLE_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace vorle {

#ifdef VORLE_GC_STRESS
bool gc_poison = std::getenv("VORLE_GC_POISON") != nullptr;

void gc_unpoison_node(Node* n) { VORLE_UNPOISON(n, sizeof(Node)); }
#endif

// With poisoning on, the walks over whole segments (the sweep and the heap
// check) lift the poison first and put it back on the free list after.
void store_unpoison_segments() {
#ifdef VORLE_GC_STRESS
  if (!gc_poison) return;
  for (Segment* seg = first_segment; seg; seg = seg->next)
    VORLE_UNPOISON(seg->nodes(), static_cast<size_t>(seg->size) * sizeof(Node));
#endif
}

void store_poison_free_list() {
#ifdef VORLE_GC_STRESS
  if (!gc_poison) return;
  for (Node* n = free_list; n != NIL;) {
    Node* next = n->cdr;
    VORLE_POISON(n, sizeof(Node));
    n = next;
  }
#endif
}

namespace {

bool marked(const Node* n) { return (n->type & MARK_BIT) != 0; }
bool cons_like(const Node* n) {
  int t = type_of(n);
  return t >= CONS && t <= 15;
}

// Vector-like nodes whose slots are still to be scanned.
std::vector<Node*> pending_vectors;
std::vector<GcSweepHook> sweep_hooks;

// The work lists grow from the C++ heap, which may refuse in the middle of a
// collection, where nothing can signal.  A node that finds no room is then
// left off its list (it is marked, or its parent is) and the marking goes
// on; rescan_marked later walks the heap for marked nodes with unmarked
// children, which needs no memory at all.
bool work_lists_overflowed = false;

[[gnu::noinline, gnu::cold]] bool grow_work_list(std::vector<Node*>& list) {
  try {
    list.reserve(list.capacity() < 1024 ? 1024 : list.capacity() * 2);
    return true;
  } catch (const std::bad_alloc&) {
    work_lists_overflowed = true;
    return false;
  }
}

inline void push_work(std::vector<Node*>& list, Node* n) {
  if (list.size() == list.capacity() && !grow_work_list(list)) [[unlikely]]
    return;
  list.push_back(n);
}

void mark_from(Node* n);

void scan_vector(Node* v) {
  int64_t count = v->count;
  Node** slots = v->slots;
  for (int64_t i = 0; i < count; ++i) {
    Node* s = slots[i];
    if (s == NIL) continue;
    if (marked(s) || type_of(s) <= BIGNUM) {
      s->type |= MARK_BIT;
    } else {
      mark_from(s);
    }
  }
}

// The CARs of marked conses that are still to be marked.
std::vector<Node*> pending_cars;

// Marks everything reachable from n through car, cdr and slots.  A chain of
// CDRs is followed in a loop and the CARs wait on a work list, so neither
// long lists nor deep trees use the native stack; nothing but the type byte
// of a node is written, and pointer-free nodes are marked without being
// queued.
void mark_from(Node* n) {
  for (;;) {
    while (n != NIL && !marked(n)) {
      n->type |= MARK_BIT;
      if (!cons_like(n)) {
        if (is_vector_like(n) && n->count > 0) push_work(pending_vectors, n);
        break;
      }
      Node* a = n->car;
      Node* d = n->cdr;
      __builtin_prefetch(d);
      if (a != NIL && !marked(a)) {
        if (type_of(a) <= BIGNUM)
          a->type |= MARK_BIT;
        else
          push_work(pending_cars, a);
      }
      n = d;
    }
    if (pending_cars.empty()) return;
    n = pending_cars.back();
    pending_cars.pop_back();
  }
}

void scan_pending_vectors() {
  while (!pending_vectors.empty()) {
    Node* v = pending_vectors.back();
    pending_vectors.pop_back();
    scan_vector(v);
  }
}

void mark(Node* n) {
  if (n == NIL || n == nullptr) return;
  mark_from(n);
  scan_pending_vectors();
}

// The slow marking after a work list found no room: every marked node of
// the heap has its children marked, pass after pass, until a pass leaves
// nothing off the lists.  A pass that leaves something off has marked at
// least one node more, so the passes end.
void rescan_marked() {
  store_unpoison_segments();
  while (work_lists_overflowed) {
    work_lists_overflowed = false;
    if (nil_node.count > 0) scan_vector(&nil_node);
    scan_pending_vectors();
    for (Segment* seg = first_segment; seg; seg = seg->next) {
      if (seg == fixnum_segment || seg == char_segment) continue;
      Node* nodes = seg->nodes();
      for (int64_t i = 0; i < seg->size; ++i) {
        Node* n = &nodes[i];
        if (!marked(n)) continue;
        if (cons_like(n)) {
          if (!marked(n->car)) mark(n->car);
          if (!marked(n->cdr)) mark(n->cdr);
        } else if (is_vector_like(n) && n->count > 0) {
          scan_vector(n);
          scan_pending_vectors();
        }
      }
    }
  }
}

// The node types that own a block outside the store (see
// release_node_blocks): a dead node of any other type is simply freed.
constexpr uint32_t HOLDS_BLOCKS = (1u << STRING) | (1u << FILE_STREAM) | (1u << BIGNUM) | (1u << SYMBOL) |
                                  (1u << OBJECT) | (1u << ARRAY) | (1u << CLOSURE) | (1u << STRUCT);

void sweep() {
  store_unpoison_segments();
  free_list = NIL;
  store.free_nodes = 0;
  for (Segment* seg = first_segment; seg; seg = seg->next) {
    Node* nodes = seg->nodes();
    int64_t size = seg->size;
    if (seg == fixnum_segment || seg == char_segment) {
      for (int64_t i = 0; i < size; ++i) nodes[i].type &= static_cast<uint8_t>(~MARK_BIT);
      continue;
    }
    for (int64_t i = 0; i < size; ++i) {
      Node* n = &nodes[i];
      if (n->type & MARK_BIT) {
        n->type &= static_cast<uint8_t>(~MARK_BIT);
        continue;
      }
      if ((HOLDS_BLOCKS >> n->type) & 1) release_node_blocks(n);
#ifndef NDEBUG
      n->flags = 0;
#endif
      n->type = FREE;
      n->car = NIL;
      n->cdr = free_list;
      free_list = n;
      ++store.free_nodes;
    }
  }
  store_poison_free_list();
}

}  // namespace

void release_node_blocks(Node* n) {
  switch (type_of(n)) {
    case STRING:
      if (n->chars) {
        std::free(n->chars);
        count_block_bytes(-(n->count + 1), -(n->count + 1));
      }
      break;
    case FILE_STREAM:
      if (n->handle != -1 && n->handle != 0 && n->handle != 1 && n->handle != 2)
        host_close_collected(static_cast<int>(n->handle));
      break;
    case BIGNUM:
      if (n->digits) {
        std::free(n->digits);
        count_block_bytes(-(2 * n->count + 2), -(2 * n->count + 2));
      }
      break;
    case SYMBOL:
    case OBJECT:
    case ARRAY:
    case CLOSURE:
    case STRUCT:
      if (n->count != 0) {
        std::free(n->slots);
        count_block_bytes(-SLOT_BYTES * n->count, -static_cast<int64_t>(sizeof(Node*)) * n->count);
      }
      break;
    default:
      break;
  }
}


void gc_forget_symbols() { forget_builtin_symbols(); }

void gc_release_work_lists() {
  std::vector<Node*>().swap(pending_cars);
  std::vector<Node*>().swap(pending_vectors);
}

#ifdef VORLE_GC_STRESS
void gc_verify_or_abort(const char* when);
namespace {
// VORLE_GC_VERIFY in the environment: the heap is checked before and after
// every collection.
bool verify_enabled() {
  static const bool enabled = std::getenv("VORLE_GC_VERIFY") != nullptr;
  return enabled;
}
}  // namespace
#endif

GcTimes gc_last_times;

namespace {
int64_t clock_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
}  // namespace

void gc_add_sweep_hook(GcSweepHook hook) {
  for (GcSweepHook h : sweep_hooks)
    if (h == hook) return;
  sweep_hooks.push_back(hook);
}

void collect() {
  int64_t start = run_time();
#ifdef VORLE_GC_STRESS
  if (verify_enabled()) gc_verify_or_abort("before marking");
#endif
  const bool reported = gc_report_start();

  const int64_t mark_start = clock_ns();
  int root_count = 0;
  const RootEntry* roots = registered_roots(root_count);
  for (int i = 0; i < root_count; ++i) mark(*roots[i].location);
  // NIL lies outside the segments: mark it and its slots by hand.
  nil_node.type |= MARK_BIT;
  if (nil_node.count > 0) scan_vector(&nil_node);
  scan_pending_vectors();
  for (Node*** p = eval_top; p-- > eval_stack;) mark(**p);
  for (Node** p = arg_stack; p < arg_sp; ++p) mark(*p);
  for (int i = 0; i < mv_count; ++i) mark(mv_buffer[i]);
  for (Node* n : code_write_remains) mark(n);
  // The built-in symbols are referred to from native code even when a
  // program uninterns them.
#define VORLE_SYMBOL(var, name) mark(var);
#include "kernel/symbol_list.h"
#undef VORLE_SYMBOL
  if (work_lists_overflowed) [[unlikely]] rescan_marked();

  for (GcSweepHook hook : sweep_hooks) hook();
  const int64_t sweep_start = clock_ns();
  sweep();
  gc_last_times.mark_ns = sweep_start - mark_start;
  gc_last_times.sweep_ns = clock_ns() - sweep_start;
  gc_last_times.live_nodes = store.total_nodes - store.free_nodes;
  nil_node.type &= static_cast<uint8_t>(~MARK_BIT);
  ++store.collections;
  ++store_epoch;
  set_block_step();
  store_refill_reserve();
#ifdef VORLE_GC_STRESS
  if (verify_enabled()) gc_verify_or_abort("after the sweep");
#endif
  gc_after_collection(reported);
  store.collection_time += run_time() - start;
}

namespace {

// The first fault store_verify finds: the live node, what is wrong with it,
// and the pointer at fault (nullptr for a collector bit left set).  The types
// and the symbol's name are taken while every node is readable (a freed node
// may be poisoned again afterwards).
struct VerifyFault {
  const Node* node = nullptr;
  const char* what = nullptr;
  const Node* target = nullptr;
  int64_t slot = -1;
  int node_type = -1;
  int target_type = -1;  // -1: not a node at all
  const char* symbol = nullptr;
};

bool find_fault_in_segments(VerifyFault& fault);

bool find_fault(VerifyFault& fault) {
  store_unpoison_segments();
  bool found = find_fault_in_segments(fault);
  store_poison_free_list();
  return found;
}

bool find_fault_in_segments(VerifyFault& fault) {
  auto check = [](const Node* p) { return p == NIL || (is_valid_node(p) && type_of(p) != FREE); };
  auto fail = [&fault](const Node* n, const char* what, const Node* target, int64_t slot) {
    fault = VerifyFault{n, what, target, slot};
    fault.node_type = type_of(n);
    if (target && is_valid_node(target)) fault.target_type = type_of(target);
    if (symbolp(n) && is_valid_node(symbol_pname(n)) && stringp(symbol_pname(n))) fault.symbol = symbol_name(n);
    return true;
  };
  for (Segment* seg = first_segment; seg; seg = seg->next) {
    Node* nodes = seg->nodes();
    for (int64_t i = 0; i < seg->size; ++i) {
      Node* n = &nodes[i];
      int t = type_of(n);
      if (t == FREE) continue;
      if (n->type & (MARK_BIT | LEFT_BIT)) return fail(n, "collector bit left set", nullptr, -1);
      if (t >= CONS && t <= 15) {
        if (!check(n->car)) return fail(n, "car", n->car, -1);
        if (!check(n->cdr)) return fail(n, "cdr", n->cdr, -1);
      } else if (is_vector_like(n)) {
        for (int64_t j = 0; j < n->count; ++j)
          if (!check(n->slots[j])) return fail(n, "slot", n->slots[j], j);
      }
    }
  }
  return false;
}

}  // namespace

bool store_verify() {
  VerifyFault fault;
  return !find_fault(fault);
}

#ifdef VORLE_GC_STRESS
namespace {
const char* node_type_name(int type) {
  switch (type) {
    case FREE: return "FREE";
    case SUBR: return "SUBR";
    case FSUBR: return "FSUBR";
    case FIXNUM: return "FIXNUM";
    case FLONUM: return "FLONUM";
    case STRING: return "STRING";
    case FILE_STREAM: return "FILE-STREAM";
    case CHARACTER: return "CHARACTER";
    case BIGNUM: return "BIGNUM";
    case CONS: return "CONS";
    case COMPLEX: return "COMPLEX";
    case RATIO: return "RATIO";
    case UNNAMED_STREAM: return "UNNAMED-STREAM";
    case SYMBOL: return "SYMBOL";
    case OBJECT: return "OBJECT";
    case ARRAY: return "ARRAY";
    case CLOSURE: return "CLOSURE";
    case STRUCT: return "STRUCT";
    case PACKAGE: return "PACKAGE";
    default: return "bad node type";
  }
}
}  // namespace

void gc_verify_or_abort(const char* when) {
  VerifyFault fault;
  if (!find_fault(fault)) return;
  std::fprintf(stderr, "store_verify failed %s (collection %" PRId64 "): a live %s node at %p: %s", when,
               store.collections, node_type_name(fault.node_type), static_cast<const void*>(fault.node), fault.what);
  if (fault.slot >= 0) std::fprintf(stderr, " %" PRId64, fault.slot);
  if (fault.target)
    std::fprintf(stderr, " points at %p (%s)", static_cast<const void*>(fault.target),
                 fault.target_type >= 0 ? node_type_name(fault.target_type) : "not a node");
  if (fault.symbol) std::fprintf(stderr, "; the symbol is %s", fault.symbol);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
  std::abort();
}
#endif

}  // namespace vorle
