// The hidden name index of the package tables (see package_index.h).
#include "symbols/package_index.h"

#include "kernel/symbols.h"
#include "store/gc.h"
#include "kernel/store.h"
#include "symbols/package.h"
#include "symbols/package_internal.h"

#include <cstring>
#include <memory>
#include <vector>

namespace vorle {

namespace {

using namespace package_detail;

uint64_t name_hash(const char* name, int64_t length) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (int64_t i = 0; i < length; ++i) {
    h ^= static_cast<unsigned char>(name[i]);
    h *= 0x100000001b3ull;
  }
  return h ^ (h >> 29);
}

// An open-addressing map from a name to a symbol of that print name.  The
// names are the symbols' own print names, which stay as they were entered
// while the index is valid (a write to one invalidates every index).
class NameMap {
 public:
  Node* find(uint64_t h, const char* name, int64_t length) const {
    if (slots_.empty()) return nullptr;
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const Entry& e = slots_[i];
      if (e.sym == nullptr) return nullptr;
      if (e.sym != tomb() && e.hash == h && name_equal(symbol_pname(e.sym), name, length)) return e.sym;
    }
  }

  // Enters sym under its print name, replacing the symbol held for that
  // name, if any.
  void set(uint64_t h, Node* sym) {
    if ((used_ + 1) * 4 >= slots_.size() * 3) grow();
    Name n = name_of(sym);
    size_t mask = slots_.size() - 1;
    size_t free_slot = SIZE_MAX;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Entry& e = slots_[i];
      if (e.sym == nullptr) {
        if (free_slot == SIZE_MAX) {
          free_slot = i;
          ++used_;
        }
        break;
      }
      if (e.sym == tomb()) {
        if (free_slot == SIZE_MAX) free_slot = i;
        continue;
      }
      if (e.hash == h && name_equal(symbol_pname(e.sym), n.bytes, n.length)) {
        e.sym = sym;
        return;
      }
    }
    slots_[free_slot] = Entry{sym, h};
    ++live_;
  }

  void erase(uint64_t h, const char* name, int64_t length) {
    if (slots_.empty()) return;
    size_t mask = slots_.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Entry& e = slots_[i];
      if (e.sym == nullptr) return;
      if (e.sym != tomb() && e.hash == h && name_equal(symbol_pname(e.sym), name, length)) {
        e.sym = tomb();
        --live_;
        return;
      }
    }
  }

  void clear() {
    slots_.clear();
    live_ = used_ = 0;
  }

 private:
  struct Entry {
    Node* sym;
    uint64_t hash;
  };
  // A deleted entry; never a node.
  static Node* tomb() { return reinterpret_cast<Node*>(static_cast<uintptr_t>(1)); }

  void grow() {
    std::vector<Entry> old;
    old.swap(slots_);
    size_t size = 64;
    while (size * 3 <= (live_ + 1) * 8) size *= 2;
    slots_.assign(size, Entry{nullptr, 0});
    live_ = used_ = 0;
    size_t mask = size - 1;
    for (const Entry& e : old) {
      if (e.sym == nullptr || e.sym == tomb()) continue;
      size_t i = e.hash & mask;
      while (slots_[i].sym != nullptr) i = (i + 1) & mask;
      slots_[i] = e;
      ++live_;
      ++used_;
    }
  }

  std::vector<Entry> slots_;
  size_t live_ = 0;  // entries holding a symbol
  size_t used_ = 0;  // entries holding a symbol or a tomb
};

struct PackageIndex {
  Node* package;
  bool exposed = false;
  bool built = false;
  uint64_t epoch = 0;  // watched_string_writes when built
  NameMap maps[2];
};

std::vector<std::unique_ptr<PackageIndex>> indexes;
PackageIndex* last_used = nullptr;
// Set when the heap was replaced: the tables a program holds are found by
// one walk over the new heap before any index is made.
bool scan_pending = false;
bool hook_registered = false;

void drop_dead_packages() {
  for (size_t i = 0; i < indexes.size();) {
    if (!gc_marked(indexes[i]->package)) {
      if (last_used == indexes[i].get()) last_used = nullptr;
      indexes[i] = std::move(indexes.back());
      indexes.pop_back();
    } else {
      ++i;
    }
  }
}

PackageIndex* lookup(Node* package) {
  if (last_used && last_used->package == package) return last_used;
  for (auto& ix : indexes) {
    if (ix->package == package) {
      last_used = ix.get();
      return last_used;
    }
  }
  return nullptr;
}

bool is_table(const Node* n) { return type_of(n) == ARRAY && vector_size(n) == PACKAGE_BUCKETS; }

// After a restore: a package one of whose tables is referred to from
// anywhere but its own package node was handed out before the image was
// saved, and is never indexed.
void scan_for_held_tables() {
  scan_pending = false;
  std::vector<Node*> held;
  auto note = [&](Node* x) {
    if (x != nullptr && is_table(x)) held.push_back(x);
  };
  {
    HeapWalk walk;
    for (Segment* seg = first_segment; seg; seg = seg->next) {
      Node* nodes = seg->nodes();
      for (int64_t i = 0; i < seg->size; ++i) {
        Node* n = &nodes[i];
        int type = type_of(n);
        if (type == FREE) continue;
        if (type == CONS || type == UNNAMED_STREAM) {
          note(n->car);
          note(n->cdr);
        } else if (is_vector_like(n) && n->slots != nullptr) {
          for (int64_t s = type == PACKAGE ? 2 : 0; s < vector_size(n); ++s) note(n->slots[s]);
        }
      }
    }
  }
  if (nil_node.slots != nullptr)
    for (int64_t s = 0; s < nil_node.count; ++s) note(nil_node.slots[s]);
  if (held.empty()) return;
  for (Node* p = package_list; consp(p); p = p->cdr) {
    Node* package = p->car;
    if (!packagep(package)) continue;
    for (Node* t : held) {
      if (t == package->slots[PKG_INTERNALS] || t == package->slots[PKG_EXTERNALS]) {
        package_index_expose(package);
        break;
      }
    }
  }
}

PackageIndex* index_of(Node* package) {
  if (PackageIndex* ix = lookup(package)) return ix;
  if (scan_pending) {
    scan_for_held_tables();
    if (PackageIndex* ix = lookup(package)) return ix;
  }
  if (!hook_registered) {
    gc_add_sweep_hook(drop_dead_packages);
    hook_registered = true;
  }
  indexes.push_back(std::make_unique<PackageIndex>());
  last_used = indexes.back().get();
  last_used->package = package;
  return last_used;
}

// Enters, for each name, the symbol that the walk of one table finds first:
// buckets in order, each from the front, and only symbols whose print name
// leads to the bucket they stand in (a walk never finds the others).
void build(PackageIndex& ix) {
  for (int t : {PKG_INTERNALS, PKG_EXTERNALS}) {
    NameMap& map = ix.maps[t];
    map.clear();
    Node* table = ix.package->slots[t];
    if (!is_table(table)) continue;
    for (int b = 0; b < PACKAGE_BUCKETS; ++b) {
      for (Node* l = vector_ref(table, b); consp(l); l = l->cdr) {
        Node* sym = l->car;
        if (!symbolp(sym)) continue;
        Name n = name_of(sym);
        if (bucket_of(n.bytes, n.length) != b) continue;
        uint64_t h = name_hash(n.bytes, n.length);
        if (map.find(h, n.bytes, n.length) == nullptr) map.set(h, sym);
        watch_string(symbol_pname(sym));
      }
    }
  }
  ix.built = true;
  ix.epoch = watched_string_writes;
}

// The index of a package ready for use, or nullptr when it is not indexed.
PackageIndex* ready(Node* package) {
  PackageIndex* ix = index_of(package);
  if (ix->exposed) return nullptr;
  if (!ix->built || ix->epoch != watched_string_writes) build(*ix);
  return ix;
}

// The index of a package when it is built and current (nothing to maintain
// otherwise: it is built from the buckets at its next use).
PackageIndex* current(Node* package) {
  PackageIndex* ix = lookup(package);
  if (ix == nullptr || ix->exposed || !ix->built) return nullptr;
  if (ix->epoch != watched_string_writes) {
    ix->built = false;
    return nullptr;
  }
  return ix;
}

}  // namespace

IndexAnswer package_index_find(Node* package, int table, const char* name, int64_t length, Node*& sym) {
  PackageIndex* ix = ready(package);
  if (ix == nullptr) return IndexAnswer::NoIndex;
  Node* found = ix->maps[table].find(name_hash(name, length), name, length);
  if (found == nullptr) return IndexAnswer::Missing;
  sym = found;
  return IndexAnswer::Found;
}

void package_index_pushed(Node* package, int table, Node* sym) {
  PackageIndex* ix = current(package);
  if (ix == nullptr) return;
  // The front of its bucket: the walk of this table now finds sym first.
  Name n = name_of(sym);
  ix->maps[table].set(name_hash(n.bytes, n.length), sym);
  watch_string(symbol_pname(sym));
}

void package_index_removed(Node* package, int table, Node* sym) {
  PackageIndex* ix = current(package);
  if (ix == nullptr) return;
  Name n = name_of(sym);
  uint64_t h = name_hash(n.bytes, n.length);
  NameMap& map = ix->maps[table];
  if (map.find(h, n.bytes, n.length) != sym) return;
  // Another symbol of the name may still stand further on in the bucket.
  Node* next = NIL;
  if (find_in_bucket(bucket(package, table, bucket_of(n.bytes, n.length)), n.bytes, n.length, next))
    map.set(h, next);
  else
    map.erase(h, n.bytes, n.length);
}

void package_index_drop(Node* package) {
  PackageIndex* ix = lookup(package);
  if (ix == nullptr) return;
  ix->built = false;
  ix->maps[0].clear();
  ix->maps[1].clear();
}

void package_index_expose(Node* package) {
  PackageIndex* ix = index_of(package);
  ix->exposed = true;
  ix->built = false;
  ix->maps[0].clear();
  ix->maps[1].clear();
}

void package_index_forget_all() {
  indexes.clear();
  last_used = nullptr;
  scan_pending = true;
}

bool package_index_active(Node* package) {
  PackageIndex* ix = lookup(package);
  return ix != nullptr && !ix->exposed;
}

}  // namespace vorle
