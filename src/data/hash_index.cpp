// The hidden index of the hash tables (see hash_index.h).
#include "data/hash_index.h"

#include "data/hashtable.h"
#include "eval/equality.h"
#include "store/gc.h"
#include "kernel/store.h"

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vorle {

namespace {

inline uint64_t mix(uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return h;
}

uint64_t bytes_hash(const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= p[i];
    h *= 0x100000001b3ull;
  }
  return mix(h);
}

// The key's identity under the test, as a hash: equal for any two keys the
// test takes as the same.  False for a cons under EQUAL, which is compared
// by its contents and is not indexed.
bool key_hash(const Node* k, HashTest test, uint64_t& h) {
  switch (type_of(k)) {
    case FIXNUM:
      if (test == HashTest::Eq) break;
      h = mix(0x1000000000ull ^ static_cast<uint32_t>(fixnum_value(k)));
      return true;
    case FLONUM: {
      if (test == HashTest::Eq) break;
      double d = flonum_value(k);
      if (d == 0) d = 0;  // 0.0 and -0.0 are EQL
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      h = mix(bits ^ 0x2000000000000000ull);
      return true;
    }
    case BIGNUM: {
      if (test == HashTest::Eq) break;
      // As the comparison does: leading zero digits count for nothing, and a
      // zero magnitude is zero whatever its sign.
      const uint16_t* d = k->digits;
      int64_t i = 1, n = k->count;
      while (i <= n && d[i] == 0) ++i;
      if (i > n) {
        h = mix(0x1000000000ull);  // the fixnum 0's identity
        return true;
      }
      h = bytes_hash(d + i, static_cast<size_t>(n - i + 1) * sizeof(uint16_t)) ^ (d[0] != 0 ? 0x55 : 0x33);
      return true;
    }
    case RATIO:
    case COMPLEX: {
      if (test == HashTest::Eq) break;
      uint64_t a = 0, b = 0;
      key_hash(k->car, test, a);
      key_hash(k->cdr, test, b);
      h = mix(a * 31 + b + static_cast<uint64_t>(type_of(k)));
      return true;
    }
    case STRING:
      if (test != HashTest::Equal) break;
      h = bytes_hash(string_chars(k), static_cast<size_t>(string_length(k))) ^ 0x77;
      return true;
    case CONS:
      if (test == HashTest::Equal) return false;
      break;
    default:
      break;
  }
  h = mix(reinterpret_cast<uintptr_t>(k));
  return true;
}

inline bool same_key(Node* key, Node* stored, HashTest test) {
  switch (test) {
    case HashTest::Eq:
      return key == stored;
    case HashTest::Eql:
      return eql_values(key, stored);
    case HashTest::Equal:
      return equal_values(key, stored);
  }
  return false;
}

struct Slot {
  Node* entry;  // nullptr: empty; tomb(): deleted
  uint64_t hash;
  int64_t bucket;
};
inline Node* tomb() { return reinterpret_cast<Node*>(static_cast<uintptr_t>(1)); }
inline uint64_t slot_hash(uint64_t h, int64_t b) { return mix(h ^ (static_cast<uint64_t>(b) * 0x9e3779b97f4a7c15ull)); }

struct TableIndex {
  Node* table = nullptr;
  HashTest test = HashTest::Eql;
  bool exposed = false;
  bool built = false;
  bool duplicates = false;  // a bucket may hold two entries with the same key
  uint64_t epoch = 0;       // watched_string_writes when built (EQUAL)
  std::vector<uint32_t> opaque;  // per bucket: entries whose key is not indexed
  std::vector<Slot> slots;
  size_t live = 0, used = 0;

  Slot* find(uint64_t h, int64_t b, Node* key) {
    if (slots.empty()) return nullptr;
    size_t mask = slots.size() - 1;
    for (size_t i = slot_hash(h, b) & mask;; i = (i + 1) & mask) {
      Slot& s = slots[i];
      if (s.entry == nullptr) return nullptr;
      if (s.entry != tomb() && s.hash == h && s.bucket == b && same_key(key, s.entry->car, test)) return &s;
    }
  }

  // Enters an entry whose key is not in the index yet.
  void insert(uint64_t h, int64_t b, Node* entry) {
    if ((used + 1) * 4 >= slots.size() * 3) grow();
    size_t mask = slots.size() - 1;
    size_t i = slot_hash(h, b) & mask;
    while (slots[i].entry != nullptr && slots[i].entry != tomb()) i = (i + 1) & mask;
    if (slots[i].entry == nullptr) ++used;
    slots[i] = Slot{entry, h, b};
    ++live;
  }

  void grow() {
    std::vector<Slot> old;
    old.swap(slots);
    size_t size = 64;
    while (size * 3 <= (live + 1) * 8) size *= 2;
    slots.assign(size, Slot{nullptr, 0, 0});
    live = used = 0;
    size_t mask = size - 1;
    for (const Slot& s : old) {
      if (s.entry == nullptr || s.entry == tomb()) continue;
      size_t i = slot_hash(s.hash, s.bucket) & mask;
      while (slots[i].entry != nullptr) i = (i + 1) & mask;
      slots[i] = s;
      ++live;
      ++used;
    }
  }

  void clear(int64_t buckets) {
    slots.clear();
    live = used = 0;
    opaque.assign(static_cast<size_t>(buckets), 0);
    duplicates = false;
  }
};

inline int64_t bucket_count(const Node* table) { return vector_size(table) - HASH_TABLE_FIRST_BUCKET; }

std::unordered_map<const Node*, std::unique_ptr<TableIndex>> indexes;
TableIndex* last_used = nullptr;
bool scan_pending = false;
bool hook_registered = false;

void drop_dead_tables() {
  for (auto it = indexes.begin(); it != indexes.end();) {
    if (!gc_marked(it->first)) {
      if (last_used == it->second.get()) last_used = nullptr;
      it = indexes.erase(it);
    } else {
      ++it;
    }
  }
}

TableIndex* lookup(const Node* table) {
  if (last_used && last_used->table == table) return last_used;
  if (indexes.empty()) return nullptr;
  auto it = indexes.find(table);
  if (it == indexes.end()) return nullptr;
  last_used = it->second.get();
  return last_used;
}

void expose_all_restored();

TableIndex* make_index(Node* table) {
  if (scan_pending) expose_all_restored();
  if (TableIndex* ix = lookup(table)) return ix;
  if (!hook_registered) {
    gc_add_sweep_hook(drop_dead_tables);
    hook_registered = true;
  }
  auto ix = std::make_unique<TableIndex>();
  ix->table = table;
  last_used = ix.get();
  indexes.emplace(table, std::move(ix));
  return last_used;
}

// After a restore: the conses of every table's buckets are flagged, and a
// table whose bucket conses or entries are referred to from anywhere but its
// own buckets was handed to the program before the image was saved (or
// shares its buckets with a copy); it is never indexed.
// (Bits of the flag byte that no cons uses otherwise: a lexical frame
// carries FRAME_AWAITS_ENTRY, 0x01.)
constexpr uint8_t CELL_FLAG = 0x40;
constexpr uint8_t ENTRY_FLAG = 0x80;
constexpr uint8_t OWN_FLAGS = CELL_FLAG | ENTRY_FLAG;

void expose_all_restored() {
  scan_pending = false;
  std::vector<Node*> tables;
  bool foreign = false;
  HeapWalk walk;
  auto each_node = [](auto&& fn) {
    for (Segment* seg = first_segment; seg; seg = seg->next) {
      Node* nodes = seg->nodes();
      for (int64_t i = 0; i < seg->size; ++i)
        if (type_of(&nodes[i]) != FREE) fn(&nodes[i]);
    }
  };
  each_node([&](Node* n) {
    if (is_hash_table(n)) tables.push_back(n);
  });
  if (tables.empty()) return;
  bool shared = false;
  for (Node* t : tables) {
    for (int64_t s = HASH_TABLE_FIRST_BUCKET; s < vector_size(t); ++s) {
      int64_t steps = 0;
      for (Node* c = vector_ref(t, s); consp(c) && steps <= store.total_nodes; c = c->cdr, ++steps) {
        if (c->flags & CELL_FLAG) shared = true;
        c->flags |= CELL_FLAG;
        if (consp(c->car)) c->car->flags |= ENTRY_FLAG;
      }
    }
  }
  auto flagged = [](const Node* x) { return x != nullptr && x != NIL && consp(x) && (x->flags & OWN_FLAGS) != 0; };
  each_node([&](Node* n) {
    if (foreign) return;
    int type = type_of(n);
    if (type == CONS || type == UNNAMED_STREAM) {
      if (n->flags & CELL_FLAG) return;  // a bucket cons: its entry and the rest of its bucket
      if (flagged(n->car) || flagged(n->cdr)) foreign = true;
    } else if (is_vector_like(n) && n->slots != nullptr) {
      int64_t from = is_hash_table(n) ? HASH_TABLE_FIRST_BUCKET : 0;
      for (int64_t s = 0; s < vector_size(n); ++s) {
        Node* x = n->slots[s];
        if (!flagged(x)) continue;
        if (s >= from && from > 0 && (x->flags & CELL_FLAG)) continue;  // a bucket head
        foreign = true;
      }
    }
  });
  if (nil_node.slots != nullptr)
    for (int64_t s = 0; s < nil_node.count; ++s)
      if (flagged(nil_node.slots[s])) foreign = true;
  for (Node* t : tables) {
    for (int64_t s = HASH_TABLE_FIRST_BUCKET; s < vector_size(t); ++s) {
      int64_t steps = 0;
      for (Node* c = vector_ref(t, s); consp(c) && steps <= store.total_nodes; c = c->cdr, ++steps) {
        c->flags &= static_cast<uint8_t>(~OWN_FLAGS);
        if (consp(c->car)) c->car->flags &= static_cast<uint8_t>(~OWN_FLAGS);
      }
    }
  }
  if (!foreign && !shared) return;
  // Something outside the tables holds part of one: none of the restored
  // tables is indexed.
  for (Node* t : tables) {
    auto ix = std::make_unique<TableIndex>();
    ix->table = t;
    ix->exposed = true;
    indexes[t] = std::move(ix);
  }
  if (!hook_registered) {
    gc_add_sweep_hook(drop_dead_tables);
    hook_registered = true;
  }
  last_used = nullptr;
}

// Enters, for each bucket, the first entry of each key, walking the buckets
// as GETHASH would.  A bucket that does not end gives up the index.
void build(TableIndex& ix, HashTest test) {
  Node* table = ix.table;
  ix.test = test;
  ix.clear(bucket_count(table));
  for (int64_t b = 0; b < bucket_count(table); ++b) {
    int64_t steps = 0;
    for (Node* c = vector_ref(table, HASH_TABLE_FIRST_BUCKET + b); consp(c); c = c->cdr) {
      if (++steps > store.total_nodes) {
        ix.exposed = true;
        ix.clear(0);
        return;
      }
      Node* entry = c->car;
      if (!consp(entry)) continue;
      uint64_t h;
      if (!key_hash(entry->car, test, h)) {
        ++ix.opaque[static_cast<size_t>(b)];
        continue;
      }
      if (ix.find(h, b, entry->car) != nullptr) {
        ix.duplicates = true;
        continue;
      }
      ix.insert(h, b, entry);
      if (test == HashTest::Equal && stringp(entry->car)) watch_string(entry->car);
    }
  }
  ix.built = true;
  ix.epoch = watched_string_writes;
}

inline bool stale(const TableIndex& ix, HashTest test) {
  return !ix.built || ix.test != test || (test == HashTest::Equal && ix.epoch != watched_string_writes);
}

}  // namespace

HashAnswer hash_index_find(Node* table, HashTest test, Node* key, int64_t b, Node*& entry) {
  TableIndex* ix = lookup(table);
  if (ix == nullptr) {
    // Small tables go without: an index is made once the table holds more
    // entries than a walk of one bucket passes over cheaply.
    int64_t n = 0;
    for (Node* c = vector_ref(table, HASH_TABLE_FIRST_BUCKET + b); consp(c) && n <= 8; c = c->cdr) ++n;
    if (n <= 8) return HashAnswer::NoIndex;
    ix = make_index(table);
  }
  if (ix->exposed) return HashAnswer::NoIndex;
  if (stale(*ix, test)) {
    build(*ix, test);
    if (ix->exposed) return HashAnswer::NoIndex;
  }
  uint64_t h;
  if (!key_hash(key, test, h)) return ix->opaque[static_cast<size_t>(b)] != 0 ? HashAnswer::NoIndex : HashAnswer::Missing;
  Slot* s = ix->find(h, b, key);
  if (s == nullptr) return HashAnswer::Missing;
  entry = s->entry;
  return HashAnswer::Found;
}

void hash_index_pushed(Node* table, HashTest test, Node* entry, int64_t b) {
  TableIndex* ix = lookup(table);
  if (ix == nullptr || ix->exposed) return;
  if (stale(*ix, test)) {
    ix->built = false;
    return;
  }
  uint64_t h;
  if (!key_hash(entry->car, test, h)) {
    ++ix->opaque[static_cast<size_t>(b)];
    return;
  }
  if (Slot* s = ix->find(h, b, entry->car)) {
    // At the front of the bucket the new entry is the one found.
    s->entry = entry;
    ix->duplicates = true;
  } else {
    ix->insert(h, b, entry);
  }
  if (test == HashTest::Equal && stringp(entry->car)) watch_string(entry->car);
}

void hash_index_removed(Node* table, HashTest test, Node* entry, int64_t b) {
  TableIndex* ix = lookup(table);
  if (ix == nullptr || ix->exposed) return;
  if (stale(*ix, test)) {
    ix->built = false;
    return;
  }
  uint64_t h;
  if (!key_hash(entry->car, test, h)) {
    if (ix->opaque[static_cast<size_t>(b)] > 0) --ix->opaque[static_cast<size_t>(b)];
    return;
  }
  Slot* s = ix->find(h, b, entry->car);
  if (s == nullptr || s->entry != entry) return;
  if (ix->duplicates) {
    // A later entry of the same key in the bucket is found from now on.
    int64_t steps = 0;
    for (Node* c = vector_ref(table, HASH_TABLE_FIRST_BUCKET + b); consp(c); c = c->cdr) {
      if (++steps > store.total_nodes) break;
      if (consp(c->car) && c->car != entry && same_key(entry->car, c->car->car, test)) {
        s->entry = c->car;
        return;
      }
    }
  }
  s->entry = tomb();
  --ix->live;
}

void hash_index_cleared(Node* table) {
  TableIndex* ix = lookup(table);
  if (ix == nullptr || ix->exposed) return;
  ix->built = false;
}

void hash_index_expose(Node* table) {
  TableIndex* ix = make_index(table);
  ix->exposed = true;
  ix->built = false;
  ix->clear(0);
}

void hash_index_forget_all() {
  indexes.clear();
  last_used = nullptr;
  scan_pending = true;
}

}  // namespace vorle
