// SORT's length limit, which needs lists of a million conses: too slow for
// the Lisp-level cases under the collection-at-every-allocation stress run.
#include "data/list_util.h"
#include "kernel/args.h"
#include "symbols_fixture.h"

#include <gtest/gtest.h>

namespace vorle {
Node* bi_sort();
}

using namespace vorle;
using vorle::test::call_builtin;

namespace {

class Lists : public vorle::test::SymbolFixture {
 protected:
  // The list (n-1 ... 1 0), made in segments obtained beforehand so that
  // building it does not collect over and over.
  Node* descending(int64_t n) {
    for (int64_t i = 0; i < n / 10000 + 2; ++i) add_segment();
    Node* l = NIL;
    Protect guard{l};
    for (int64_t i = 0; i < n; ++i) l = cons(make_fixnum(i), l);
    return keep(l);
  }
};

// The split walk adds 2 a step and gives up past 1,000,000: a list of
// 1,000,001 conses is sorted, one of 1,000,002 is too long.
TEST_F(Lists, SortGivesUpPastAMillionElements) {
  Node* lt = symbol_function(sym("<"));
  Node* sorted = call_builtin(bi_sort, {descending(1000001), lt});
  ASSERT_TRUE(consp(sorted));
  EXPECT_EQ(fixnum_value(car(sorted)), 0);
  EXPECT_EQ(list_length_bounded(sorted), 1000001);

  Node* l = descending(1000002);
  EXPECT_EQ(message_of([&] { call_builtin(bi_sort, {l, lt}); }), "too long to process");
  EXPECT_EQ(fixnum_value(car(l)), 1000001);
}

}  // namespace
