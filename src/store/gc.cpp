// The mark-and-sweep collector and the memory built-ins.
//
// Conses (and the other cons-like nodes) are marked by pointer reversal, so
// long lists need no native stack.  Vector-like nodes are scanned from an
// explicit work list rather than by native recursion, so deeply nested
// vectors, structures and symbols cannot overflow the native stack either.
#include "store/gc.h"

#include "eval/args.h"
#include "eval/env.h"
#include "eval/eval.h"
#include "eval/stacks.h"
#include "host/host.h"
#include "store/store.h"
#include "streams/stream.h"
#include "symbols/symbols.h"
#include "toplevel/context.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vorle {

namespace {

bool marked(const Node* n) { return (n->type & MARK_BIT) != 0; }
bool cons_like(const Node* n) {
  int t = type_of(n);
  return t >= CONS && t <= 15;
}

// Vector-like nodes whose slots are still to be scanned.
std::vector<Node*> pending_vectors;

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

// Marks everything reachable from n through car, cdr and slots.
void mark_from(Node* this_node) {
  Node* prev = NIL;
  Node* cur = this_node;
  for (;;) {
    // Descend.
    while (cur != NIL && !marked(cur)) {
      cur->type |= MARK_BIT;
      if (cons_like(cur)) {
        if (cur->car != NIL) {
          cur->type |= LEFT_BIT;
          Node* next = cur->car;
          cur->car = prev;
          prev = cur;
          cur = next;
          continue;
        }
        if (cur->cdr != NIL) {
          Node* next = cur->cdr;
          cur->cdr = prev;
          prev = cur;
          cur = next;
          continue;
        }
        break;
      }
      if (is_vector_like(cur) && cur->count > 0) pending_vectors.push_back(cur);
      break;
    }
    // Retreat.
    for (;;) {
      if (prev == NIL) return;
      Node* b = prev;
      if (b->type & LEFT_BIT) {
        b->type &= static_cast<uint8_t>(~LEFT_BIT);
        Node* n = b->car;
        b->car = cur;
        if (b->cdr != NIL) {
          Node* next = b->cdr;
          b->cdr = n;
          cur = next;
          break;  // descend into the cdr, b stays the back pointer
        }
        cur = b;
        prev = n;
      } else {
        Node* n = b->cdr;
        b->cdr = cur;
        cur = b;
        prev = n;
      }
    }
  }
}

void mark(Node* n) {
  if (n == NIL || n == nullptr) return;
  mark_from(n);
  while (!pending_vectors.empty()) {
    Node* v = pending_vectors.back();
    pending_vectors.pop_back();
    scan_vector(v);
  }
}

void release_blocks(Node* n) {
  switch (type_of(n)) {
    case STRING:
      if (n->chars) {
        std::free(n->chars);
        store.total_bytes -= n->count + 1;
      }
      break;
    case FILE_STREAM:
      if (n->handle != -1 && n->handle != 0 && n->handle != 1 && n->handle != 2)
        host_close(static_cast<int>(n->handle));
      break;
    case BIGNUM:
      if (n->digits) {
        std::free(n->digits);
        store.total_bytes -= 2 * n->count + 2;
      }
      break;
    case SYMBOL:
    case OBJECT:
    case ARRAY:
    case CLOSURE:
    case STRUCT:
      if (n->count != 0) {
        std::free(n->slots);
        store.total_bytes -= SLOT_BYTES * n->count;
      }
      break;
    default:
      break;
  }
}

void sweep() {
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
      if (n->type != FREE) release_blocks(n);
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
}

// A variable that exists but has no value yet (during start-up) counts as NIL.
bool variable_set(Node* sym) {
  if (sym == NIL) return false;
  Node* v = symbol_value(sym);
  return v != NIL && v != unbound;
}

bool flag_set() { return variable_set(sv_gc_flag); }

void report(const char* text) {
  Node* stream = symbol_value(sv_debug_io);
  stream_put_string(stream, text);
}

// True while the hook's binding is being set up, so that collections run by
// those few allocations do not call the hook again.
bool hook_setup = false;

void call_hook() {
  if (hook_setup || !variable_set(sv_gc_hook)) return;
  Node* f = symbol_value(sv_gc_hook);
  struct Setup {
    Setup() { hook_setup = true; }
    ~Setup() { hook_setup = false; }
  };
  Node* old_dyn = dyn_env;
  Protect guard{f, old_dyn};
  {
    Setup setup;
    Node* entry = cons(sv_gc_hook, f);
    dyn_env = cons(entry, dyn_env);
    set_symbol_value(sv_gc_hook, NIL);
  }
  Node** frame = begin_frame(f);
  arg_push(make_fixnum(store.total_nodes));
  arg_push(make_fixnum(store.free_nodes));
  finish_frame(frame, 2);
  apply_frame(2);
  unbind_to(old_dyn);
}

}  // namespace

void gc_forget_symbols() { forget_builtin_symbols(); }

void collect() {
  int64_t start = run_time();
  bool flag = flag_set();
  if (flag) {
    Node* stream = symbol_value(sv_debug_io);
    stream_fresh_line(stream);
    char buf[64];
    std::snprintf(buf, sizeof buf, "[ gc: total %" PRId64 ", ", store.total_nodes);
    report(buf);
  }

  mark(package_list);
  // The standard packages are held directly too; a deleted one must not be
  // freed while the reference remains.
  mark(pkg_vorle);
  mark(pkg_keyword);
  mark(pkg_user);
  mark(lex_env);
  mark(fun_env);
  mark(dyn_env);
  // NIL lies outside the segments: mark it and its slots by hand.
  nil_node.type |= MARK_BIT;
  if (nil_node.count > 0) scan_vector(&nil_node);
  while (!pending_vectors.empty()) {
    Node* v = pending_vectors.back();
    pending_vectors.pop_back();
    scan_vector(v);
  }
  mark(unbound);
  for (Node*** p = eval_top; p-- > eval_stack;) mark(**p);
  for (Node** p = arg_stack; p < arg_sp; ++p) mark(*p);
  for (int i = 0; i < mv_count; ++i) mark(mv_buffer[i]);
  mark(jump_value);

  sweep();
  nil_node.type &= static_cast<uint8_t>(~MARK_BIT);
  ++store.collections;
  call_hook();
  if (flag) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%" PRId64 " free ]\n", store.free_nodes);
    report(buf);
  }
  store.collection_time += run_time() - start;
}

bool store_verify() {
  auto check = [](Node* p) { return p == NIL || (is_valid_node(p) && type_of(p) != FREE); };
  for (Segment* seg = first_segment; seg; seg = seg->next) {
    Node* nodes = seg->nodes();
    for (int64_t i = 0; i < seg->size; ++i) {
      Node* n = &nodes[i];
      int t = type_of(n);
      if (t == FREE) continue;
      if (n->type & (MARK_BIT | LEFT_BIT)) return false;
      if (t >= CONS && t <= 15) {
        if (!check(n->car) || !check(n->cdr)) return false;
      } else if (is_vector_like(n)) {
        for (int64_t j = 0; j < n->count; ++j)
          if (!check(n->slots[j])) return false;
      }
    }
  }
  return true;
}

// GC: one collection.
Node* bi_gc() {
  last_argument();
  collect();
  return NIL;
}

// EXPAND [n]: adds up to n segments; returns how many were added.
Node* bi_expand() {
  int64_t n = 1;
  if (more_arguments()) n = fixnum_value(next_fixnum_argument());
  last_argument();
  int64_t added = 0;
  for (; added < n; ++added)
    if (!add_segment()) break;
  return make_fixnum(added);
}

// ALLOC n: the size of later segments; returns the previous setting.
Node* bi_alloc() {
  int32_t n = fixnum_value(next_fixnum_argument());
  if (more_arguments()) next_argument();
  last_argument();
  int64_t previous = store.nodes_per_segment;
  uint32_t u = static_cast<uint32_t>(n);
  if (u > 83331)
    store.nodes_per_segment = 83331;
  else if (u < 1000)
    store.nodes_per_segment = 1000;
  else
    store.nodes_per_segment = n;
  return make_fixnum(previous);
}

// ROOM: the memory statistics on *STANDARD-OUTPUT*.
Node* bi_room() {
  if (more_arguments()) next_argument();
  last_argument();
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "Nodes:       %7ld  Free nodes:  %7ld  Segments:  %4d\n"
                "Allocate:    %7d  Total:       %7ld\n"
                "Collections: %7ld  Time (sec):   %6ld\n",
                static_cast<long>(store.total_nodes), static_cast<long>(store.free_nodes),
                static_cast<int>(store.segment_count), static_cast<int>(store.nodes_per_segment),
                static_cast<long>(store.total_bytes), static_cast<long>(store.collections),
                static_cast<long>(store.collection_time / 1000));
  stream_put_string(symbol_value(sv_standard_output), buf);
  return NIL;
}

}  // namespace vorle
