// The fixture shared by the symbol, package, list, data, bignum and memory tests: the
// initial environment, with *ERROR-OUTPUT* and *DEBUG-IO* on string streams,
// roots for the test's own nodes and the reports of the errors it signals.
#pragma once

#include "kernel/env.h"
#include "host/host.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "kernel/context.h"
#include "toplevel/init_env.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace vorle::test {

class SymbolFixture : public EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    gensym_reset();
    roots_ = enter_builtin_symbol("%TEST-ROOTS");
    set_symbol_value(roots_, NIL);
    // Reports and warnings are collected in string streams.
    set_symbol_value(sv_error_output, new_unnamed_stream());
    set_symbol_value(sv_debug_io, new_unnamed_stream());
    set_symbol_value(sv_package, pkg_user);
  }
  void TearDown() override {
    lex_env = fun_env = NIL;
    object_frame_lookup = nullptr;
    object_frame_assign = nullptr;
  }

  // Keeps a node reachable for the rest of the test.
  Node* keep(Node* x) {
    Protect guard{x};
    Node* cell = cons(x, symbol_value(roots_));
    set_symbol_value(roots_, cell);
    return x;
  }
  Node* str(const char* text) { return keep(make_string(text)); }
  Node* str(const std::string& text) { return keep(make_string(text.data(), static_cast<int64_t>(text.size()))); }
  // A list of reachable items.
  Node* list(std::initializer_list<Node*> items) {
    Node* result = NIL;
    Protect guard{result};
    std::vector<Node*> v(items);
    for (auto it = v.rbegin(); it != v.rend(); ++it) result = cons(*it, result);
    return keep(result);
  }
  // A symbol of the current package (found or made).
  Node* sym(const char* name) { return enter_symbol(name); }
  Node* fix(int64_t v) { return keep(make_fixnum(v)); }

  static std::string error_output() { return drain(symbol_value(sv_error_output)); }
  static std::string debug_output() { return drain(symbol_value(sv_debug_io)); }

  // The report of the error f signals ("error: message - object"), or an
  // empty string when it signals none.
  std::string error_of(const std::function<void()>& f) {
    error_output();
    Context cx(CX_ERRSET, s_t);
    try {
      f();
    } catch (Jump& j) {
      if (j.target != &cx) throw;
      cx.restore();
      std::string text = error_output();
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    }
    return "";
  }

  // Only the message of that report.
  std::string message_of(const std::function<void()>& f) {
    std::string text = error_of(f);
    if (text.rfind("error: ", 0) == 0) text.erase(0, 7);
    size_t dash = text.find(" - ");
    if (dash != std::string::npos) text.erase(dash);
    return text;
  }

  // The second value of the last call that set two values.
  static Node* second_value() { return mv_count >= 2 ? mv_buffer[1] : unbound; }

  Node* roots_ = NIL;
};

}  // namespace vorle::test
