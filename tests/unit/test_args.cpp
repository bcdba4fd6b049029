// Keyword arguments, the :TEST/:KEY protocol, form lists, equality, the
// type predicates and the native stack guard.
#include "kernel/args.h"
#include "eval/equality.h"
#include "kernel/stackcheck.h"
#include "host/host.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "eval/test_calls.h"
#include "eval/eval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace vorle {
// Checks how built-ins read their arguments and how values are compared. ArgsTest sets up the
// store and the few symbols the argument code looks up, and keeps them protected until TearDown.
// Frame lays out arguments for code that reads the global cursor directly, while call_builtin runs
// a complete built-in. The stack tests move native_stack_base to simulate a small stack, so the
// base, the mark and the full flag are shared state that TearDown must put back. Errors are
// observed through signals(), which reports whether its function signalled.
Node* bi_eq();
Node* bi_eql();
Node* bi_equal();
Node* bi_set_stack_mark();
Node* bi_atom();
Node* bi_null();
Node* bi_listp();
Node* bi_endp();
Node* bi_numberp();
Node* bi_rationalp();
Node* bi_integerp();
Node* bi_symbolp();
Node* bi_streamp();
Node* bi_open_stream_p();
Node* bi_input_stream_p();
Node* bi_output_stream_p();
}  // namespace vorle

using namespace vorle;
using vorle::test::call_builtin;
using vorle::test::signals;

namespace {

// A key function for the tests: the CAR of its one argument.
Node* key_car() {
  Node* x = next_argument();
  last_argument();
  return car_or_nil(x);
}

// An argument frame built by hand with the cursor on its arguments, as a
// built-in sees it; popped again when the object goes away.
class Frame {
 public:
  // The arguments start three cells above the frame's start, hence f + 3. Setting arg_ptr and
  // arg_count by hand puts the cursor where a built-in would find it. The values must stay valid
  // while the frame exists, because unread() reads straight from these cells.
  explicit Frame(const std::vector<Node*>& args) {
    Node** f = begin_frame(NIL);
    for (Node* a : args) arg_push(a);
    finish_frame(f, static_cast<int>(args.size()));
    arg_ptr = f + 3;
    arg_count = static_cast<int>(args.size());
  }
  // The frame is popped first; saved_ is destroyed after this body has run, so the caller's cursor
  // comes back last.
  ~Frame() { pop_frame(); }
  std::vector<Node*> unread() const { return {arg_ptr, arg_ptr + arg_count}; }

 private:
  // Constructed before the constructor body moves the cursor, so it captures the state from before
  // this frame.
  CursorSave saved_;
};

class ArgsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_files_init();
    store_init();
    // Read before a test can move the base, since TearDown restores exactly this value.
    saved_base_ = native_stack_base;
    stack_mark = STACK_MARK_DEFAULT;
    stack_full_flag = false;
    // Protection starts before the first symbol is made. Protect refers to the variables
    // themselves, so values assigned below are covered too, and a collection during a later
    // allocation keeps the earlier nodes. Another node member needs a place here and a larger
    // count in Protect<15>.
    guard_.emplace(s_t, s_eql, s_identity, k_key, k_test, k_test_not, k_allow_other_keys, f_, g_, h_, a_, b_,
                   c_, eql_subr_, car_subr_);
    s_t = new_symbol("T");
    // T evaluates to itself, as code that evaluates it expects.
    set_symbol_value(s_t, s_t);
    s_eql = new_symbol("EQL");
    eql_subr_ = new_subr(bi_eql, SUBR, 116);
    // The cell must be EQL's own function: TestArguments expects this very node as the default
    // test, and Tests compares it with a second EQL cell.
    set_symbol_function(s_eql, eql_subr_);
    s_identity = new_symbol("IDENTITY");
    k_key = new_symbol(":KEY");
    k_test = new_symbol(":TEST");
    k_test_not = new_symbol(":TEST-NOT");
    k_allow_other_keys = new_symbol(":ALLOW-OTHER-KEYS");
    f_ = new_symbol("F");
    g_ = new_symbol("G");
    h_ = new_symbol("H");
    a_ = new_symbol(":A");
    b_ = new_symbol(":B");
    c_ = new_symbol(":C");
    car_subr_ = new_subr(key_car, SUBR, 0);
  }
  void TearDown() override {
    guard_.reset();
    native_stack_base = saved_base_;
    stack_mark = STACK_MARK_DEFAULT;
    stack_full_flag = false;
  }

  // Moves the recorded stack base so that about `bytes` of the budget are
  // left at the caller's depth (the real budget is far larger than the
  // native stack a test runs on).
  [[gnu::noinline]] static void pretend_stack_left(intptr_t bytes) {
    char here;
    uintptr_t at = reinterpret_cast<uintptr_t>(&here);
    native_stack_base = reinterpret_cast<char*>(at + static_cast<uintptr_t>(native_stack_budget - bytes));
  }

  // The items must be reachable otherwise (protected or permanent).
  Node* list(std::initializer_list<Node*> items) {
    Node* result = NIL;
    Protect guard{result};
    std::vector<Node*> v(items);
    for (auto it = v.rbegin(); it != v.rend(); ++it) result = cons(*it, result);
    return result;
  }

  Node *f_ = NIL, *g_ = NIL, *h_ = NIL, *a_ = NIL, *b_ = NIL, *c_ = NIL;
  Node *eql_subr_ = NIL, *car_subr_ = NIL;
  char* saved_base_ = nullptr;
  std::optional<Protect<15>> guard_;
};

using KeywordArgs = ArgsTest;
using ArgTests = ArgsTest;
using EqualityPredicates = ArgsTest;
using StackGuard = ArgsTest;

TEST_F(KeywordArgs, LeftmostWinsAndEveryOccurrenceIsConsumed) {
  Frame fr({k_key, f_, k_test, g_, k_key, h_});
  Node* v = NIL;
  // Takes F and drops both :KEY pairs, so only :TEST G is left. That is why the second lookup of
  // :KEY below fails although H was never returned.
  ASSERT_TRUE(get_keyword_argument(k_key, v));
  EXPECT_EQ(v, f_);
  EXPECT_EQ(fr.unread(), (std::vector<Node*>{k_test, g_}));
  ASSERT_TRUE(get_keyword_argument(k_test, v));
  EXPECT_EQ(v, g_);
  EXPECT_EQ(arg_count, 0);
  EXPECT_FALSE(get_keyword_argument(k_key, v));
  check_no_other_keywords();
}

TEST_F(KeywordArgs, OtherPairsKeepTheirOrder) {
  Frame fr({a_, small_fixnum(1), k_key, f_, b_, small_fixnum(2), k_key, g_, c_, small_fixnum(3)});
  Node* v = NIL;
  // Removing the pairs at positions 2 and 4 closes the gaps without reordering: A 1, B 2, C 3
  // remain, and arg_count falls from 10 to 6.
  ASSERT_TRUE(get_keyword_argument(k_key, v));
  EXPECT_EQ(v, f_);
  EXPECT_EQ(fr.unread(), (std::vector<Node*>{a_, small_fixnum(1), b_, small_fixnum(2), c_, small_fixnum(3)}));
  ASSERT_TRUE(get_keyword_argument(b_, v));
  EXPECT_EQ(v, small_fixnum(2));
  EXPECT_EQ(fr.unread(), (std::vector<Node*>{a_, small_fixnum(1), c_, small_fixnum(3)}));
  v = h_;
  EXPECT_FALSE(get_keyword_argument(k_test, v));
  EXPECT_EQ(v, h_);  // untouched when absent
}

TEST_F(KeywordArgs, OddCountSignals) {
  Frame fr({k_key, f_, k_test});
  Node* v = NIL;
  // The :KEY F pair is complete, yet the call still signals because three arguments cannot form
  // pairs.
  EXPECT_TRUE(signals([&] { get_keyword_argument(k_key, v); }));
}

TEST_F(KeywordArgs, FixnumValue) {
  Frame fr({a_, small_fixnum(7), b_, f_});
  int32_t n = 0;
  ASSERT_TRUE(get_keyword_fixnum(a_, n));
  EXPECT_EQ(n, 7);
  // An absent key returns false without an error, while a key whose value is no FIXNUM, here the
  // symbol F, signals.
  EXPECT_FALSE(get_keyword_fixnum(c_, n));
  EXPECT_TRUE(signals([&] { get_keyword_fixnum(b_, n); }));
}

TEST_F(KeywordArgs, CheckNoOtherKeywords) {
  Node* aok = k_allow_other_keys;
  struct Case {
    std::vector<Node*> args;
    bool accepted;
  };
  // The leftmost :ALLOW-OTHER-KEYS decides, wherever it stands: NIL first and T later is refused.
  // Its presence does not excuse an odd count, so a lone key fails even when it is that key
  // itself.
  std::vector<Case> cases = {
      {{}, true},
      {{a_, f_}, false},
      {{a_, f_, aok, s_t}, true},
      {{aok, s_t, a_, f_}, true},
      {{aok, f_}, true},  // any non-NIL value allows
      {{aok, NIL, a_, f_, aok, s_t}, false},
      {{a_, f_, aok, NIL}, false},
      {{a_}, false},
      {{aok}, false},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // A new frame per case, popped at the end of the loop body, so a case that signalled leaves no
    // arguments for the next one.
    Frame fr(cases[i].args);
    bool failed = signals([] { check_no_other_keywords(); });
    EXPECT_EQ(!failed, cases[i].accepted) << "case " << i;
    if (!failed) {
      // Acceptance also consumes the remaining pairs.
      EXPECT_EQ(arg_count, 0) << "case " << i;
    }
  }
}

TEST_F(KeywordArgs, KeyArgument) {
  {
    Frame fr({k_key, s_identity});
    // IDENTITY comes back as NIL, the same as no key function, so callers can skip the call; the
    // pair is consumed all the same.
    EXPECT_EQ(get_key_argument(), NIL);
    EXPECT_EQ(arg_count, 0);
  }
  {
    Frame fr({k_key, NIL});
    EXPECT_EQ(get_key_argument(), NIL);
  }
  {
    Frame fr({a_, f_});
    EXPECT_EQ(get_key_argument(), NIL);
    // With no :KEY present the unrelated pair stays for a later check to judge.
    EXPECT_EQ(arg_count, 2);
  }
  {
    Frame fr({k_key, car_subr_});
    EXPECT_EQ(get_key_argument(), car_subr_);
  }
}

TEST_F(KeywordArgs, TestArguments) {
  Node* fn = NIL;
  bool expected = false;
  {
    Frame fr({});
    get_test_arguments(fn, expected);
    // Without either keyword the test is the function cell of EQL, not the symbol.
    EXPECT_EQ(fn, eql_subr_);
    EXPECT_TRUE(expected);
  }
  {
    Frame fr({k_test_not, g_});
    get_test_arguments(fn, expected);
    // :TEST-NOT hands back its function unchanged; the negation travels in `expected`, which the
    // test functions compare with the outcome.
    EXPECT_EQ(fn, g_);
    EXPECT_FALSE(expected);
  }
  {
    // :TEST wins; the :TEST-NOT pair stays unread and is refused at the end.
    Frame fr({k_test_not, g_, k_test, f_});
    get_test_arguments(fn, expected);
    EXPECT_EQ(fn, f_);
    EXPECT_TRUE(expected);
    EXPECT_TRUE(signals([] { check_no_other_keywords(); }));
  }
}

TEST_F(ArgTests, Tests) {
  Node* x = NIL;
  Node* y = NIL;
  Node* equal_subr = NIL;
  Node* other_eql = NIL;
  Node* consp_subr = NIL;
  Protect guard{x, y, equal_subr, other_eql, consp_subr};
  // x and y are separate lists holding separate 1.5 cells: their cars are EQL by value, the lists
  // themselves are only EQUAL.
  x = list({make_flonum(1.5)});
  y = list({make_flonum(1.5)});
  equal_subr = new_subr(bi_equal, SUBR, 117);
  other_eql = new_subr(bi_eql, SUBR, 116);  // an EQL that is not EQL's own cell
  consp_subr = new_subr(bi_listp, SUBR, 0);

  // Default EQL shortcut, the key on the second argument only.
  Node* fl = car(x);
  // The key applies to y alone, so 1.5 meets (car y) = 1.5. In the next line the whole list x
  // meets 1.5 and fails.
  EXPECT_TRUE(test_two(fl, y, eql_subr_, car_subr_, true));
  EXPECT_FALSE(test_two(x, y, eql_subr_, car_subr_, true));
  // Two distinct lists are not EQL, and since false is the expected outcome the test succeeds.
  EXPECT_TRUE(test_two(x, y, eql_subr_, NIL, false));
  // Through an argument frame.
  EXPECT_TRUE(test_two(x, y, equal_subr, NIL, true));
  EXPECT_FALSE(test_two(x, y, other_eql, NIL, true));
  EXPECT_TRUE(test_two(fl, y, other_eql, car_subr_, true));
  // Key on both sides.
  EXPECT_TRUE(test_two_symmetric(x, y, eql_subr_, car_subr_, true));
  EXPECT_TRUE(test_two_symmetric(x, y, other_eql, car_subr_, true));
  EXPECT_FALSE(test_two_symmetric(x, y, other_eql, NIL, true));
  // One argument.
  EXPECT_TRUE(test_one(x, consp_subr, NIL, true));
  EXPECT_FALSE(test_one(small_fixnum(3), consp_subr, NIL, true));
  EXPECT_TRUE(test_one(x, consp_subr, car_subr_, false));  // (listp 1.5) is NIL
  EXPECT_EQ(apply_one(car_subr_, x), car(x));
}

TEST_F(ArgTests, FormLists) {
  Node* forms = NIL;
  Protect guard{forms};
  forms = list({f_, NIL, small_fixnum(3), make_string("s")});
  Node* rest = forms;
  EXPECT_EQ(take_form(SYMBOL, rest), f_);
  // A copy of the position, so the NIL item can be taken once as a symbol while `rest` stays on it
  // for the next two calls.
  Node* at_nil = rest;
  EXPECT_EQ(take_form(SYMBOL, at_nil), NIL);                // NIL is a symbol
  EXPECT_TRUE(signals([&] { take_form(CONS, rest); }));     // and a list, but no cons
  // Still finds the NIL item, which shows that the failed take above did not advance `rest`. A
  // step forward would have given 3.
  EXPECT_EQ(take_form(FORM_LIST, rest), NIL);
  EXPECT_EQ(take_evaluated_of_type(FIXNUM, rest), small_fixnum(3));
  EXPECT_TRUE(signals([&] { no_more_forms(rest); }));
  // Remembers the cell of the string, which is needed again after `rest` has run out.
  Node* last = rest;
  EXPECT_TRUE(stringp(take_form(FORM_ANY, rest)));
  EXPECT_EQ(rest, NIL);
  no_more_forms(rest);
  EXPECT_TRUE(signals([&] { take_form(FORM_ANY, rest); }));
  EXPECT_TRUE(signals([&] { take_evaluated(rest); }));
  rest = last;
  // The string evaluates without trouble but is no FIXNUM, so the type check is what signals.
  EXPECT_TRUE(signals([&] { take_evaluated_of_type(FIXNUM, rest); }));
}

TEST_F(ArgTests, Predicates) {
  Node* closed = NIL;
  Node* in = NIL;
  Node* out = NIL;
  Node* unnamed = NIL;
  Node* pair = NIL;
  Protect guard{closed, in, out, unnamed, pair};
  // Descriptor -1 makes a closed stream: it is still a STREAMP, but neither open nor an input
  // stream in spite of FS_INPUT.
  closed = new_file_stream(-1, FS_INPUT);
  in = new_file_stream(0, FS_INPUT);
  out = new_file_stream(1, FS_OUTPUT | FS_BINARY);
  unnamed = new_unnamed_stream();
  pair = cons(small_fixnum(1), small_fixnum(2));
  // Retagging a cons gives the ratio 1/2 without the number code. It then counts as an atom, a
  // number and a rational, but not as an integer.
  pair->type = RATIO;
  struct Case {
    Builtin fn;
    Node* arg;
    Node* result;
  };
  std::vector<Case> cases = {
      {bi_atom, NIL, s_t},          {bi_atom, pair, s_t},         {bi_null, NIL, s_t},
      {bi_null, s_t, NIL},          {bi_listp, NIL, s_t},         {bi_symbolp, NIL, s_t},
      {bi_endp, NIL, s_t},          {bi_numberp, pair, s_t},      {bi_rationalp, pair, s_t},
      {bi_integerp, pair, NIL},     {bi_streamp, closed, s_t},    {bi_open_stream_p, closed, NIL},
      {bi_open_stream_p, out, s_t}, {bi_input_stream_p, in, s_t}, {bi_input_stream_p, out, NIL},
      {bi_output_stream_p, out, s_t}, {bi_output_stream_p, unnamed, s_t}, {bi_input_stream_p, closed, NIL},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(call_builtin(cases[i].fn, {cases[i].arg}), cases[i].result) << "case " << i;
  // The four errors are an improper list end, an argument that is no stream, a missing argument
  // and a surplus one.
  EXPECT_TRUE(signals([] { call_builtin(bi_endp, {small_fixnum(3)}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_open_stream_p, {NIL}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_atom, {}); }));
  EXPECT_TRUE(signals([] { call_builtin(bi_atom, {NIL, NIL}); }));
}

// digits[0] holds the sign, 1 for negative, and the magnitude follows from index 1 with the most
// significant digit first: {1, 5} is 1 * 65536 + 5 = 65541. Leading zeros are stored as given, so
// tests can build unnormalised nodes. The result is unprotected.
Node* make_bignum(bool negative, std::initializer_list<uint16_t> digits) {
  Node* b = new_bignum(static_cast<int64_t>(digits.size()));
  b->digits[0] = negative ? 1 : 0;
  int i = 1;
  for (uint16_t d : digits) b->digits[i++] = d;
  return b;
}

TEST_F(EqualityPredicates, Eql) {
  // The vector gets its full size at once and must not grow: Protect refers to its elements, and a
  // reallocation would move them.
  std::vector<Node*> keep(12, NIL);
  Protect guard{keep[0], keep[1], keep[2], keep[3], keep[4], keep[5], keep[6], keep[7], keep[8], keep[9],
                keep[10], keep[11]};
  keep[0] = make_flonum(1.0);
  keep[1] = make_flonum(1.0);
  keep[2] = make_flonum(std::nan(""));
  keep[3] = new_fixnum(100000);
  keep[4] = new_fixnum(100000);
  keep[5] = make_bignum(false, {1, 5});
  keep[6] = make_bignum(false, {0, 1, 5});  // one leading zero digit
  keep[7] = make_bignum(true, {1, 5});
  keep[8] = make_string("abc");
  keep[9] = make_string("abc");
  keep[10] = cons(keep[0], small_fixnum(2));
  keep[10]->type = COMPLEX;
  keep[11] = cons(keep[1], small_fixnum(2));
  keep[11]->type = COMPLEX;
  EXPECT_TRUE(eql_values(keep[0], keep[1]));
  // A NaN is not EQL to another NaN, unlike the two cells of 1.0 above.
  EXPECT_FALSE(eql_values(keep[2], make_flonum(std::nan(""))));
  EXPECT_FALSE(eql_values(small_fixnum(1), keep[0]));
  EXPECT_TRUE(eql_values(keep[3], keep[4]));
  // 65541 with and without a leading zero digit is the same number, so a plain comparison of digit
  // counts would be wrong.
  EXPECT_TRUE(eql_values(keep[5], keep[6]));
  EXPECT_FALSE(eql_values(keep[5], keep[7]));
  EXPECT_FALSE(eql_values(keep[8], keep[9]));
  EXPECT_TRUE(equal_values(keep[8], keep[9]));
  // The real parts are different cells of 1.0, so complex numbers must compare their parts by EQL
  // and not by address.
  EXPECT_TRUE(eql_values(keep[10], keep[11]));
  EXPECT_FALSE(eql_values(keep[10], keep[0]));
  EXPECT_TRUE(eql_values(char_node('a'), char_node('a')));
  EXPECT_FALSE(eql_values(NIL, keep[0]));
  EXPECT_EQ(call_builtin(bi_eql, {keep[0], keep[1]}), s_t);
  EXPECT_EQ(call_builtin(bi_eq, {keep[0], keep[1]}), NIL);
  EXPECT_EQ(call_builtin(bi_equal, {keep[8], keep[9]}), s_t);
  EXPECT_EQ(call_builtin(bi_eql, {keep[8], keep[9]}), NIL);
  EXPECT_TRUE(signals([&] { call_builtin(bi_equal, {keep[8]}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_eq, {NIL, NIL, NIL}); }));
}

TEST_F(EqualityPredicates, Lists) {
  Node* x = NIL;
  Node* y = NIL;
  Node* s = NIL;
  Node* t = NIL;
  Protect guard{x, y, s, t};
  // Builds the same structure twice from fresh nodes, so equality cannot come from shared cells. s
  // and t are protected, which list() requires of its items.
  for (Node** target : {&x, &y}) {
    s = make_string("a");
    t = cons(make_flonum(2.0), NIL);
    *target = list({small_fixnum(1), s, t});
  }
  EXPECT_TRUE(equal_values(x, y));
  s = make_string("tail");
  // Replaces the final NIL of y by a string, making a dotted list. x still ends in NIL, so they
  // differ until x gets an equal tail of its own.
  set_cdr(cdr(cdr(y)), s);
  EXPECT_FALSE(equal_values(x, y));
  s = make_string("tail");
  set_cdr(cdr(cdr(x)), s);
  EXPECT_TRUE(equal_values(x, y));
  s = make_string("ab");
  t = make_string("abc");
  EXPECT_FALSE(equal_values(s, t));
  x = make_string("");
  y = make_string("");
  EXPECT_TRUE(equal_values(x, y));
  EXPECT_FALSE(equal_values(NIL, x));
  EXPECT_FALSE(equal_values(x, NIL));
}

TEST_F(EqualityPredicates, CircularListsSignal) {
  Node* x = NIL;
  Node* y = NIL;
  Protect guard{x, y};
  x = list({small_fixnum(1), small_fixnum(2)});
  y = list({small_fixnum(1), small_fixnum(2)});
  // Each list now repeats 1 2 1 2 without end. No difference and no NIL would ever stop the
  // comparison, so it has to signal.
  set_cdr(cdr(x), x);
  set_cdr(cdr(y), y);
  EXPECT_TRUE(signals([&] { equal_values(x, y); }));
}

TEST_F(EqualityPredicates, DeepNestingSignalsInsteadOfCrashing) {
  // About 1 MB for 1000000 levels is roughly one byte per level, far less than any call frame, so
  // the guard must step in.
  pretend_stack_left(1 << 20);
  constexpr int depth = 1000000;
  // Room for both lists up front, so building them runs no collection.
  store.nodes_per_segment = 2 * depth + 1000;
  ASSERT_TRUE(add_segment());
  // Restored at once, so later segments have the usual size.
  store.nodes_per_segment = DEFAULT_SEGMENT_NODES;
  Node* x = NIL;
  Node* y = NIL;
  Protect guard{x, y};
  // Nests through the CAR, where a comparison has to descend; a long CDR chain would not test
  // depth in the same way.
  for (int i = 0; i < depth; ++i) x = cons(x, NIL);
  for (int i = 0; i < depth; ++i) y = cons(y, NIL);
  EXPECT_TRUE(signals([&] { equal_values(x, y); }));
  EXPECT_TRUE(stack_full_flag);
  // A shallow nest still compares.
  stack_full_flag = false;
  Node* p = NIL;
  Node* q = NIL;
  Protect guard2{p, q};
  for (int i = 0; i < 100; ++i) p = cons(p, small_fixnum(i));
  for (int i = 0; i < 100; ++i) q = cons(q, small_fixnum(i));
  EXPECT_TRUE(equal_values(p, q));
  // The flag was cleared by hand above, so this shows that 100 levels did not set it again.
  EXPECT_FALSE(stack_full_flag);
}

// Checks the stack after using about levels * 2 KB more of it, checking at
// every level when every_level is set.
[[gnu::noinline]] void check_deeper(int levels, bool every_level) {
  // The volatile buffer forces about 2 KB per level, and the write after the recursive call keeps
  // it from becoming a tail call that reuses the frame. levels + 1 frames are entered: 4 uses
  // about 10 KB, 200 about 400 KB.
  volatile char pad[2048];
  pad[0] = static_cast<char>(levels);
  if (every_level || levels == 0) check_system_stack();
  if (levels > 0) check_deeper(levels - 1, every_level);
  pad[1] = pad[0];
}

TEST_F(StackGuard, SetStackMarkSmallValues) {
  pretend_stack_left(256 * 1024);
  // The call returns the mark it replaces, so the first one reports the default.
  EXPECT_EQ(fixnum_value(call_builtin(bi_set_stack_mark, {new_fixnum(5000)})), STACK_MARK_DEFAULT);
  EXPECT_EQ(stack_mark, 5000);
  // Zero selects the default mark, and so does the negative value below.
  Node* previous = call_builtin(bi_set_stack_mark, {small_fixnum(0)});
  EXPECT_EQ(fixnum_value(previous), 5000);
  EXPECT_EQ(stack_mark, STACK_MARK_DEFAULT);
  EXPECT_EQ(fixnum_value(call_builtin(bi_set_stack_mark, {small_fixnum(-5)})), STACK_MARK_DEFAULT);
  EXPECT_EQ(stack_mark, STACK_MARK_DEFAULT);
  // Further arguments are not examined; a non-FIXNUM mark is refused.
  call_builtin(bi_set_stack_mark, {small_fixnum(100), NIL});
  EXPECT_TRUE(signals([] { call_builtin(bi_set_stack_mark, {NIL}); }));
}

TEST_F(StackGuard, HugeMarkWarnsAtTheNextDeeperCheck) {
  pretend_stack_left(256 * 1024);
  intptr_t left = native_stack_left();
  call_builtin(bi_set_stack_mark, {new_fixnum(100000000)});
  // The huge request is cut down to about what is left at the call. The built-in runs deeper than
  // this function, so the mark cannot exceed `left`.
  EXPECT_GT(stack_mark, left - 20000);
  EXPECT_LE(stack_mark, left);
  EXPECT_TRUE(signals([] { check_deeper(4, false); }));  // "system stack is low"
  EXPECT_TRUE(stack_full_flag);
  // Once warned, checks pass until the hard limit.
  EXPECT_FALSE(signals([] { check_deeper(4, false); }));
  // About 400 KB cannot fit in 256 KB. Checking at every level signals as soon as the limit is
  // crossed.
  EXPECT_TRUE(signals([] { check_deeper(200, true); }));  // "system stack overflow"
}

TEST_F(StackGuard, DefaultMarkOnlyOverflows) {
  pretend_stack_left(256 * 1024);
  // 61 frames take about 122 KB of the 256 KB, which leaves enough not to reach the default mark.
  EXPECT_FALSE(signals([] { check_deeper(60, true); }));
  EXPECT_FALSE(stack_full_flag);
  EXPECT_TRUE(signals([] { check_deeper(200, true); }));
  EXPECT_TRUE(stack_full_flag);
}

TEST_F(StackGuard, WithoutBaseTheWholeBudgetIsLeft) {
  native_stack_base = nullptr;
  EXPECT_EQ(native_stack_left(), static_cast<intptr_t>(native_stack_budget));
  // The mark is capped at the whole budget. With no base the space left stays equal to the budget
  // at any depth, so it does not fall below the mark and the deep check passes.
  call_builtin(bi_set_stack_mark, {new_fixnum(2147483647)});
  EXPECT_EQ(stack_mark, static_cast<int>(native_stack_budget));
  EXPECT_FALSE(signals([] { check_deeper(200, true); }));
}

}  // namespace
