// The node store and the collector.
#include "kernel/env.h"
#include "host/host.h"
#include "store/gc.h"
#include "kernel/roots.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace vorle {
Node* bi_gc();
Node* bi_expand();
Node* bi_alloc();
Node* bi_room();
}  // namespace vorle

using namespace vorle;
using vorle::test::call_builtin;
using vorle::test::drain;
using vorle::test::signals;

namespace {

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    host_files_init();
    store_init();
  }
  void TearDown() override { store_set_segment_budget(-1); }
};

int64_t list_length(Node* l) {
  int64_t n = 0;
  for (; consp(l); l = cdr(l)) ++n;
  return n;
}


TEST_F(Store, InitialSegmentsAndCounters) {
  // The fixnum and character segments, then the first ordinary segment, which
  // the first allocation (NIL's own symbol and its name) added; the
  // collection before it set the node reserve aside.
  EXPECT_EQ(store.segment_count, 3);
  EXPECT_EQ(store.total_nodes, 384 + 256 + 10000);
  EXPECT_EQ(store.free_nodes, 10000 - 2 - NODE_RESERVE);
  EXPECT_EQ(store.nodes_per_segment, 10000);
  EXPECT_EQ(store.total_bytes, 12 * store.total_nodes + 3 * 8 + 5 * 4 + 4);
  EXPECT_EQ(symbol_value(NIL), NIL);
  EXPECT_TRUE(symbolp(NIL));
  EXPECT_STREQ(symbol_name(NIL), "NIL");
  EXPECT_EQ(NIL->flags, SYM_SPECIAL | SYM_CONSTANT);
}

TEST_F(Store, SharedFixnumsAndCharacters) {
  struct Row {
    int64_t value;
    bool shared;
  } rows[] = {{100, true}, {254, true}, {-127, true}, {0, true}, {255, false}, {-128, false}, {100000, false}};
  for (auto r : rows) {
    Node* first = make_fixnum(r.value);
    Protect guard{first};  // a free node would be reused for the second
    EXPECT_EQ(first == make_fixnum(r.value), r.shared) << r.value;
  }
  EXPECT_EQ(fixnum_value(make_fixnum(-128)), -128);
  EXPECT_EQ(make_char(65), make_char(65));
  EXPECT_EQ(char_code(make_char(255)), 255);
  EXPECT_TRUE(signals([] { make_char(256); }));
  EXPECT_TRUE(signals([] { make_char(-1); }));
}

TEST_F(Store, VectorsAndStrings) {
  Node* v = new_vector(0);
  EXPECT_EQ(vector_size(v), 0);
  EXPECT_EQ(v->slots, nullptr);
  EXPECT_TRUE(signals([] { new_vector(1000001); }));
  Node* s = make_string("abc");
  EXPECT_EQ(string_length(s), 3);
  EXPECT_STREQ(string_chars(s), "abc");
  Node* b = new_bignum(3);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(b->digits[i], 0);
}

TEST_F(Store, MegabyteRuleRunsACollection) {
  int64_t before = store.collections;
  int64_t room = 1000000 - store.total_bytes % 1000000;
  new_string(room + 10);  // crosses the next multiple of 1,000,000 bytes
  EXPECT_EQ(store.collections, before + 1);
}

TEST_F(Store, MillionConsListAndCircularListSurvive) {
  Node* list = NIL;
  Protect guard{list};
  for (int i = 0; i < 1000000; ++i) list = cons(make_fixnum(i % 200), list);
  collect();
  EXPECT_EQ(list_length(list), 1000000);
  EXPECT_TRUE(store_verify());
  // A circular list, through the cdr and through the car.
  Node* last = list;
  while (cdr(last) != NIL) last = cdr(last);
  set_cdr(last, list);
  set_car(list, list);
  collect();
  EXPECT_TRUE(store_verify());
  EXPECT_EQ(car(list), list);
  set_cdr(last, NIL);
  set_car(list, NIL);
  list = NIL;
  collect();
  EXPECT_GE(store.free_nodes, 1000000);
}

TEST_F(Store, DeeplyNestedVectorsNeedNoNativeRecursion) {
  Node* top = NIL;
  Protect guard{top};
  for (int i = 0; i < 300000; ++i) {
    Node* v = new_vector(1);
    vector_set(v, 0, top);
    top = v;
  }
  collect();
  int depth = 0;
  for (Node* v = top; v != NIL; v = vector_ref(v, 0)) ++depth;
  EXPECT_EQ(depth, 300000);
  EXPECT_TRUE(store_verify());
}

TEST_F(Store, UnreachableFileStreamIsClosedButStandardHandlesAreNot) {
  std::string name = ::testing::TempDir() + "vorle-gc-stream.txt";
  int h = host_open(name.c_str(), "w");
  ASSERT_GE(h, 3);
  new_file_stream(h, FS_OUTPUT);
  for (int std_handle = 0; std_handle < 3; ++std_handle) new_file_stream(std_handle, FS_OUTPUT);
  collect();
  EXPECT_EQ(host_file(h), nullptr);
  for (int std_handle = 0; std_handle < 3; ++std_handle) EXPECT_NE(host_file(std_handle), nullptr);
  std::remove(name.c_str());
}

// The hook records what it saw.
// The hook records what it saw: numbers, not its argument nodes, which are
// garbage once it returns.
int64_t hook_calls = 0;
int64_t hook_total_arg = -1;
int64_t hook_total_seen = -1;
Node* hook_value_inside = nullptr;

Node* test_hook() {
  ++hook_calls;
  hook_total_arg = fixnum_value(arg_ptr[0]);
  hook_total_seen = store.total_nodes;
  hook_value_inside = symbol_value(sv_gc_hook);
  // Each character written allocates: collections it runs (at every
  // allocation in the stress build) stay out of the text.
  GcQuiet quiet;
  stream_put_string(symbol_value(sv_debug_io), "hook ");
  return NIL;
}

TEST_F(Store, FlagReportAndHook) {
  sv_gc_flag = new_symbol("*GC-FLAG*");
  sv_gc_hook = new_symbol("*GC-HOOK*");
  sv_debug_io = new_symbol("*DEBUG-IO*");
  Protect guard{sv_gc_flag, sv_gc_hook, sv_debug_io};
  Node* out = new_unnamed_stream();
  set_symbol_value(sv_debug_io, out);
  set_symbol_value(sv_gc_flag, sv_gc_flag);
  set_symbol_value(sv_gc_hook, NIL);
  collect();
  std::string text = drain(out);
  EXPECT_EQ(text.rfind("[ gc: total ", 0), 0u) << text;
  EXPECT_NE(text.find(" free ]\n"), std::string::npos);

  Node* hook = new_subr(test_hook, SUBR, 0);
  set_symbol_value(sv_gc_hook, hook);
  hook_calls = 0;
  collect();
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(hook_value_inside, NIL);
  EXPECT_EQ(symbol_value(sv_gc_hook), hook);
  EXPECT_EQ(hook_total_arg, hook_total_seen);
  text = drain(out);
  // The report of that collection holds the hook's output in its middle.  A
  // build that collects at every allocation also reports the collections
  // that the hook's own set-up runs, between the two halves.
#ifdef VORLE_GC_STRESS
  const bool stressed = gc_stress_interval > 0;
#else
  const bool stressed = false;
#endif
  const std::string head = "[ gc: total " + std::to_string(hook_total_arg) + ", ";
  if (stressed) {
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find("hook "), std::string::npos) << text;
  } else {
    EXPECT_EQ(text.rfind(head + "hook ", 0), 0u) << text;
  }
  EXPECT_EQ(text.substr(text.size() - 8), " free ]\n");
  sv_gc_flag = sv_gc_hook = sv_debug_io = NIL;
}

// A collection runs inside whatever allocation needed it; the hook's own
// call must not change the multiple values recorded by the code it interrupts.
TEST_F(Store, HookKeepsTheMultipleValues) {
  sv_gc_hook = new_symbol("*GC-HOOK*");
  sv_debug_io = new_symbol("*DEBUG-IO*");
  Protect guard{sv_gc_hook, sv_debug_io};
  set_symbol_value(sv_debug_io, new_unnamed_stream());
  set_symbol_value(sv_gc_hook, new_subr(test_hook, SUBR, 0));
  Node* a = make_string("a");
  Node* b = make_string("b");
  Protect values_guard{a, b};
  mv_buffer[0] = a;
  mv_buffer[1] = b;
  mv_count = 2;
  hook_calls = 0;
  collect();
  EXPECT_EQ(hook_calls, 1);
  EXPECT_EQ(mv_count, 2);
  EXPECT_EQ(mv_buffer[0], a);
  EXPECT_EQ(mv_buffer[1], b);
  mv_count = 0;
  sv_gc_hook = sv_debug_io = NIL;
}

// The report itself allocates on a string stream; when the collection was
// started because no node was free, the nested collection that this report
// runs must stay silent, or each would start the next one.
TEST_F(Store, FlagReportOnAStringStreamWhenNoNodeIsFree) {
  sv_gc_flag = new_symbol("*GC-FLAG*");
  sv_debug_io = new_symbol("*DEBUG-IO*");
  Protect guard{sv_gc_flag, sv_debug_io};
  Node* out = new_unnamed_stream();
  set_symbol_value(sv_debug_io, out);
  set_symbol_value(sv_gc_flag, sv_gc_flag);
  for (int64_t n = store.free_nodes; n > 0; --n) cons(NIL, NIL);
  Node* c = cons(NIL, NIL);
  EXPECT_TRUE(consp(c));
  std::string text = drain(out);
  EXPECT_EQ(text.rfind("[ gc: total ", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 8), " free ]\n") << text;
  sv_gc_flag = sv_debug_io = NIL;
}

// Native code keeps direct references to the built-in symbols, so they live
// on even when no package holds them any more (UNINTERN).
TEST_F(Store, BuiltinSymbolReferencesAreRoots) {
  sv_gc_flag = new_symbol("*GC-FLAG*");
  collect();
  ASSERT_EQ(type_of(sv_gc_flag), SYMBOL);
  EXPECT_STREQ(symbol_name(sv_gc_flag), "*GC-FLAG*");
  sv_gc_flag = NIL;
}

TEST_F(Store, VerifyFindsAPointerToAFreedNode) {
  Node* live = cons(NIL, NIL);
  Protect guard{live};
  Node* dropped = cons(NIL, NIL);
  collect();
  EXPECT_TRUE(store_verify());
  live->car = dropped;  // the mistake an unprotected pointer leads to
  EXPECT_FALSE(store_verify());
  live->car = NIL;
  EXPECT_TRUE(store_verify());
}

TEST_F(Store, NoNodeSpaceIsAnAbortAndLeavesTheStoreConsistent) {
  store_set_segment_budget(0);
  Node* list = NIL;
  Protect guard{list};
  bool aborted = signals([&] {
    for (;;) list = cons(NIL, list);
  });
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(store_verify());
  store_set_segment_budget(-1);
  list = NIL;
  EXPECT_FALSE(signals([] { cons(NIL, NIL); }));
}

TEST_F(Store, AllocExpandAndRoom) {
  struct Row {
    int32_t request;
    int64_t setting;
  } rows[] = {{5, 1000}, {999, 1000}, {0, 1000}, {1000, 1000}, {50000, 50000}, {100000, 83331}, {-5, 83331}};
  int64_t previous = store.nodes_per_segment;
  for (auto r : rows) {
    Node* old = call_builtin(bi_alloc, {make_fixnum(r.request)});
    EXPECT_EQ(fixnum_value(old), previous);
    EXPECT_EQ(store.nodes_per_segment, r.setting) << r.request;
    previous = r.setting;
  }
  call_builtin(bi_alloc, {make_fixnum(1000)});
  int64_t segments = store.segment_count;
  Node* added = call_builtin(bi_expand, {make_fixnum(3)});
  EXPECT_EQ(fixnum_value(added), 3);
  EXPECT_EQ(store.segment_count, segments + 3);
  EXPECT_EQ(fixnum_value(call_builtin(bi_expand, {})), 1);
  EXPECT_TRUE(signals([] { call_builtin(bi_alloc, {NIL}); }));

  sv_standard_output = new_symbol("*STANDARD-OUTPUT*");
  Protect guard{sv_standard_output};
  Node* out = new_unnamed_stream();
  set_symbol_value(sv_standard_output, out);
  call_builtin(bi_room, {});
  std::string text = drain(out);
  char expected[512];
  std::snprintf(expected, sizeof expected,
                "Nodes:       %7ld  Free nodes:  %7ld  Segments:  %4d\nAllocate:    %7d  Total:       %7ld\n"
                "Collections: %7ld  Time (sec):   %6ld\n",
                (long)store.total_nodes, (long)store.free_nodes, (int)store.segment_count,
                (int)store.nodes_per_segment, (long)store.total_bytes, (long)store.collections, 0L);
  // The free count may have dropped by the conses the output itself took.
  EXPECT_EQ(text.substr(0, 14), std::string(expected).substr(0, 14));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  sv_standard_output = NIL;
}

}  // namespace

namespace {
Node* registered_global = NIL;
}

// A registered global is a root: what it holds survives a collection, and
// registering it twice keeps one entry.
TEST_F(Store, RegisteredGlobalsAreRoots) {
  int before = 0;
  registered_roots(before);
  register_root(&registered_global, "registered_global");
  register_root(&registered_global, "registered_global");
  int after = 0;
  const RootEntry* roots = registered_roots(after);
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(roots[after - 1].location, &registered_global);
  // Built a cell at a time, each new fixnum reachable before the next node.
  registered_global = cons(make_fixnum(2000), NIL);
  registered_global = cons(make_fixnum(1000), registered_global);
  collect();
  ASSERT_TRUE(consp(registered_global));
  EXPECT_EQ(fixnum_value(car(registered_global)), 1000);
  EXPECT_EQ(fixnum_value(car(cdr(registered_global))), 2000);
  EXPECT_TRUE(store_verify());
  registered_global = NIL;
}

// VORLE_MEMORY_LIMIT values: digits with an optional K, M or G (powers of
// 1024, either case); anything else, zero and overflow are refused.
TEST(MemoryLimit, ParsesSizesAndRefusesTheRest) {
  struct Row {
    const char* text;
    bool ok;
    int64_t bytes;
  } rows[] = {{"1", true, 1},
              {"4096", true, 4096},
              {"10k", true, 10240},
              {"256M", true, 256LL << 20},
              {"3G", true, 3LL << 30},
              {"2g", true, 2LL << 30},
              {"", false, 0},
              {"0", false, 0},
              {"0M", false, 0},
              {"-5", false, 0},
              {"+5", false, 0},
              {"5 M", false, 0},
              {"1KB", false, 0},
              {"1T", false, 0},
              {"M", false, 0},
              {"99999999999999999999", false, 0},
              {"9223372036854775807", true, INT64_MAX},
              {"9000000000000G", false, 0}};
  for (auto r : rows) {
    int64_t bytes = -1;
    EXPECT_EQ(parse_memory_limit(r.text, bytes), r.ok) << r.text;
    EXPECT_EQ(bytes, r.ok ? r.bytes : -1) << r.text;
  }
}

// The limit counts real bytes: a block that would pass it is refused as the
// heap would refuse it, and the store stays usable.
TEST_F(Store, MemoryLimitRefusesBlocksAndSegments) {
  int64_t saved = memory_limit;
  memory_limit = store.real_bytes + 100000;
  EXPECT_TRUE(signals([] { new_vector(20000); }));  // 160,000 real bytes
  EXPECT_TRUE(signals([] { new_string(200000); }));
  int64_t segments = store.segment_count;
  EXPECT_FALSE(add_segment());  // 10,000 nodes take 240,016 bytes
  EXPECT_EQ(store.segment_count, segments);
  Node* v = new_vector(1000);
  EXPECT_EQ(vector_size(v), 1000);
  memory_limit = saved;
  EXPECT_TRUE(store_verify());
}

// Deep CAR nesting, a long CDR chain of closures and structures: marked
// without native recursion, everything kept.
TEST_F(Store, DeepCarNestingAndVectorChainsSurvive) {
  Node* deep = NIL;
  Node* chain = NIL;
  Protect guard{deep, chain};
  for (int i = 0; i < 1000000; ++i) deep = cons(deep, NIL);
  for (int i = 0; i < 200000; ++i) {
    Node* c = new_closure(NIL, NIL, chain, NIL);
    chain = new_struct(c, 0);
  }
  collect();
  int64_t depth = 0;
  for (Node* n = deep; n != NIL; n = car(n)) ++depth;
  EXPECT_EQ(depth, 1000000);
  int64_t links = 0;
  for (Node* s = chain; s != NIL; s = vector_ref(vector_ref(s, 0), 8)) ++links;
  EXPECT_EQ(links, 200000);
  EXPECT_TRUE(store_verify());
}
