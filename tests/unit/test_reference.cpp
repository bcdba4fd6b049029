// The function table and the reference of the built-ins: the fixed indices,
// unique names, and an entry of the reference for every built-in function,
// every name that shares a routine, and every special variable and constant
// of the initial environment.
#include "kernel/functable.h"
#include "kernel/reference.h"
#include "symbols_fixture.h"

#include <cstring>
#include <set>
#include <string>

using namespace vorle;

TEST(FunctionTable, FixedIndicesStayAndAddedEntriesFollow) {
  EXPECT_STREQ(function_table[17].name, "EVAL");
  EXPECT_STREQ(function_table[430].name, "GET-KEY");
  EXPECT_STREQ(function_table[431].name, "MAKE-STRING");
  EXPECT_EQ(function_index("GET-KEY"), 430);
  EXPECT_GT(function_index("ARGLIST"), 430);
  EXPECT_EQ(FUNCTION_TABLE_BYTES, (FUNCTION_TABLE_ENTRIES + 1) * 12);
  EXPECT_EQ(function_table[FUNCTION_TABLE_ENTRIES].entry, nullptr);
  std::set<std::string> names;
  for (int i = 0; i < FUNCTION_TABLE_ENTRIES; ++i) {
    if (function_table[i].name) {
      EXPECT_TRUE(names.insert(function_table[i].name).second) << function_table[i].name;
    }
  }
}

TEST(Reference, EveryBuiltinFunctionHasAnEntry) {
  for (int i = 0; i < FUNCTION_TABLE_ENTRIES; ++i) {
    const char* name = function_table[i].name;
    if (!name) continue;
    const ReferenceEntry* e = reference_function(name);
    ASSERT_NE(e, nullptr) << name;
    EXPECT_STREQ(e->name, name);
    EXPECT_EQ(e->lambda_list[0], '(') << name;
    EXPECT_GT(std::strlen(e->text), 5u) << name;
  }
  for (const char* alias : {"NOT", "FIRST", "SECOND", "THIRD", "FOURTH", "REST"})
    EXPECT_NE(reference_function(alias), nullptr) << alias;
  EXPECT_EQ(reference_function("NO-SUCH-BUILTIN"), nullptr);
  EXPECT_EQ(reference_function("*PRINT-BASE*"), nullptr);
  EXPECT_EQ(reference_variable("CAR"), nullptr);
}

class ReferenceVariables : public vorle::test::SymbolFixture {};

// Every symbol of the VORLE package that is special or constant with a
// value at start-up is a documented variable or constant.
TEST_F(ReferenceVariables, EverySpecialVariableAndConstantHasAnEntry) {
  int checked = 0;
  for (int table = 0; table < 2; ++table) {
    Node* buckets = vector_ref(pkg_vorle, table);
    for (int64_t b = 0; b < vector_size(buckets); ++b) {
      for (Node* p = vector_ref(buckets, b); consp(p); p = p->cdr) {
        Node* sym = p->car;
        if (!symbol_special(sym) || symbol_value(sym) == unbound) continue;
        if (symbol_package(sym) != pkg_vorle || std::strcmp(symbol_name(sym), "%TEST-ROOTS") == 0) continue;
        if (symbol_name(sym)[0] == '*' && std::strcmp(symbol_name(sym), "*big0*") == 0) continue;
        if (std::strcmp(symbol_name(sym), "*big-1*") == 0) continue;
        EXPECT_NE(reference_variable(symbol_name(sym)), nullptr) << symbol_name(sym);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 30);
}
