// Packages: the standard packages, lookup and inheritance, the conflict
// checks with their reports, and the package built-ins.
#include "symbols/messages.h"
#include "symbols/package.h"
#include "symbols_fixture.h"
#include "kernel/messages.h"

#include <string>
#include <vector>

namespace vorle {
// Drives the package system both through its C++ functions and through the Lisp built-ins, then
// looks at the resulting package slots, symbol homes and lookup statuses. The tests share the
// global package list and the current package, which is USER unless a test switches it. Conflict
// tests follow one pattern: empty the debug output, run the refused call, compare the message and
// the report, and then check that the packages are as before. Expected lists spell out their
// order, so a change in where new entries are inserted shows up here.
Node* bi_make_package();
Node* bi_in_package();
Node* bi_find_package();
Node* bi_export();
Node* bi_unexport();
Node* bi_import();
Node* bi_shadowing_import();
Node* bi_shadow();
Node* bi_use_package();
Node* bi_unuse_package();
Node* bi_package_use_list();
Node* bi_package_used_by_list();
Node* bi_package_shadowing_symbols();
Node* bi_package_name();
Node* bi_package_nicknames();
Node* bi_package_obarray();
Node* bi_package_valid_p();
Node* bi_list_all_packages();
Node* bi_unintern();
Node* bi_symbol_package();
Node* bi_find_symbol();
Node* bi_delete_package();
Node* bi_rename_package();
Node* bi_find_all_symbols();
}  // namespace vorle

using namespace vorle;
using vorle::test::call_builtin;
using vorle::test::signals;
using vorle::test::drain;

namespace {

// Helpers that turn Lisp results into C++ values gtest can compare.
class PackageTest : public vorle::test::SymbolFixture {
 protected:
  // Always passes :USE, by default with NIL, so a package made here inherits nothing unless uses
  // is given.
  Node* make_package(const char* name, Node* nicknames = NIL, Node* uses = NIL) {
    return call_builtin(bi_make_package, {str(name), k_nicknames, nicknames, k_use, uses});
  }
  // The status is needed beside the symbol, since a NIL symbol can mean either "not found" or the
  // symbol NIL itself.
  int status(const char* name, Node* package, Node** found = nullptr) {
    Node* sym = NIL;
    int st = find_symbol(name, package, sym);
    if (found) *found = sym;
    return st;
  }
  // Returns NIL for a missing name, so use it only where the expected symbol is not NIL.
  Node* found(const char* name, Node* package) {
    Node* sym = NIL;
    find_symbol(name, package, sym);
    return sym;
  }
  // Takes lists of strings or of symbols; an element that is not a string is read as a symbol.
  static std::vector<std::string> strings(Node* l) {
    std::vector<std::string> out;
    for (; consp(l); l = cdr(l)) out.push_back(stringp(car(l)) ? string_chars(car(l)) : symbol_name(car(l)));
    return out;
  }
  // Keeps the node pointers, so comparing two results tests identity and order, not equal
  // contents.
  static std::vector<Node*> nodes(Node* l) {
    std::vector<Node*> out;
    for (; consp(l); l = cdr(l)) out.push_back(car(l));
    return out;
  }
  using Names = std::vector<std::string>;
};

TEST_F(PackageTest, StandardPackages) {
  EXPECT_EQ(strings(package_slot(pkg_vorle, PKG_NAMES)), (Names{"VORLE", "CL", "COMMON-LISP", "LISP"}));
  EXPECT_EQ(strings(package_slot(pkg_keyword, PKG_NAMES)), (Names{"KEYWORD"}));
  EXPECT_EQ(strings(package_slot(pkg_user, PKG_NAMES)), (Names{"USER", "CL-USER", "COMMON-LISP-USER"}));
  // New packages go to the front of package_list, whereas LIST-ALL-PACKAGES on the next line
  // answers oldest first.
  EXPECT_EQ(nodes(package_list), (std::vector<Node*>{pkg_user, pkg_keyword, pkg_vorle}));
  EXPECT_EQ(nodes(call_builtin(bi_list_all_packages, {})), (std::vector<Node*>{pkg_vorle, pkg_keyword, pkg_user}));
  EXPECT_EQ(nodes(package_slot(pkg_user, PKG_USES)), (std::vector<Node*>{pkg_vorle}));
  EXPECT_EQ(nodes(package_slot(pkg_vorle, PKG_USED_BY)), (std::vector<Node*>{pkg_user}));
  for (const char* name : {"CL", "COMMON-LISP", "LISP", "VORLE"}) EXPECT_EQ(find_package(name), pkg_vorle);
  EXPECT_EQ(find_package("CL-USER"), pkg_user);
  // Package lookup is case sensitive.
  EXPECT_EQ(find_package("vorle"), NIL);

  // *PACKAGE*: home VORLE, special, present and external there.
  EXPECT_EQ(symbol_package(sv_package), pkg_vorle);
  // Compares the whole flags field, so any further flag on the symbol fails here too.
  EXPECT_EQ(sv_package->flags, SYM_SPECIAL);
  EXPECT_EQ(status("*PACKAGE*", pkg_vorle), SYM_EXTERNAL);
  EXPECT_EQ(status("*PACKAGE*", pkg_user), SYM_INHERITED);
  EXPECT_EQ(status("*PACKAGE*", pkg_keyword), SYM_NOT_FOUND);

  // NIL is a symbol like any other: present in VORLE, inherited by USER.
  Node* nil_found = s_t;
  EXPECT_EQ(status("NIL", pkg_user, &nil_found), SYM_INHERITED);
  EXPECT_EQ(nil_found, NIL);
  // With no package argument the lookup starts in the current package, USER; only the second value
  // tells this NIL from a failed search.
  EXPECT_EQ(call_builtin(bi_find_symbol, {str("NIL")}), NIL);
  EXPECT_EQ(second_value(), k_inherited);
  // Interning an inherited name returns the inherited symbol and makes no new one in USER.
  EXPECT_EQ(intern_symbol("NIL", pkg_user), NIL);

  EXPECT_EQ(package_name(pkg_vorle), car(package_slot(pkg_vorle, PKG_NAMES)));
  // An argument that is not a package gets the string "NIL" instead of an error.
  EXPECT_STREQ(string_chars(package_name(fix(3))), "NIL");
  EXPECT_EQ(strings(call_builtin(bi_package_nicknames, {pkg_vorle})), (Names{"CL", "COMMON-LISP", "LISP"}));
}

TEST_F(PackageTest, FindSymbolStatusesAndBuckets) {
  Node* car_sym = enter_builtin_symbol("CAR");
  Node* sym = call_builtin(bi_find_symbol, {str("CAR"), pkg_user});
  EXPECT_EQ(sym, car_sym);
  EXPECT_EQ(second_value(), k_inherited);
  call_builtin(bi_find_symbol, {str("CAR"), str("VORLE")});
  EXPECT_EQ(second_value(), k_external);
  Node* mine = intern_symbol("MINE", pkg_user);
  EXPECT_EQ(call_builtin(bi_find_symbol, {str("MINE")}), mine);
  EXPECT_EQ(second_value(), k_internal);
  EXPECT_EQ(call_builtin(bi_find_symbol, {str("NONE")}), NIL);
  // A failed search still sets two values, both NIL.
  EXPECT_EQ(mv_count, 2);
  EXPECT_EQ(second_value(), NIL);
  EXPECT_EQ(status("MINE", pkg_vorle), SYM_NOT_FOUND);

  // The bucket is the string hash of the name, and new symbols go in front.
  Node* empty = intern_symbol("", pkg_user);
  Node* a = intern_symbol("A", pkg_user);
  // A second argument of NIL asks for the internal table; without it the built-in returns the
  // external one.
  Node* internals = call_builtin(bi_package_obarray, {pkg_user, NIL});
  EXPECT_EQ(internals, package_slot(pkg_user, PKG_INTERNALS));
  EXPECT_EQ(car(vector_ref(internals, 0)), empty);
  // "A" hashes to its character code, 65, and the empty string above to 0. Other symbols may share
  // a bucket, so only its first element is compared.
  EXPECT_EQ(car(vector_ref(internals, 65)), a);
  EXPECT_EQ(call_builtin(bi_package_obarray, {pkg_user}), package_slot(pkg_user, PKG_EXTERNALS));
  EXPECT_EQ(call_builtin(bi_symbol_package, {a}), pkg_user);
  // A target that is not a package yields NIL, not an error.
  EXPECT_EQ(intern_symbol("A", fix(1)), NIL);
}

TEST_F(PackageTest, MakePackage) {
  Node* foo = make_package("FOO", list({str("F1"), sym("F2")}));
  EXPECT_TRUE(packagep(foo));
  // The primary name stays first, but the nicknames come out reversed: (F1 F2) is stored as F2,
  // F1. They may be strings or symbols.
  EXPECT_EQ(strings(package_slot(foo, PKG_NAMES)), (Names{"FOO", "F2", "F1"}));
  EXPECT_EQ(find_package("F1"), foo);
  EXPECT_EQ(car(package_list), foo);
  // Without :USE nothing is inherited.
  enter_builtin_symbol("CAR");
  EXPECT_EQ(status("CAR", foo), SYM_NOT_FOUND);
  // :USE accepts package names as well as package objects.
  Node* bar = call_builtin(bi_make_package, {sym("BAR"), k_use, list({str("VORLE")})});
  EXPECT_EQ(package_name(bar), car(package_slot(bar, PKG_NAMES)));
  EXPECT_STREQ(string_chars(package_name(bar)), "BAR");
  EXPECT_EQ(status("CAR", bar), SYM_INHERITED);
  EXPECT_EQ(nodes(call_builtin(bi_package_use_list, {bar})), (std::vector<Node*>{pkg_vorle}));
  // The latest user stands first, so BAR precedes USER.
  EXPECT_EQ(nodes(call_builtin(bi_package_used_by_list, {pkg_vorle})), (std::vector<Node*>{bar, pkg_user}));

  // Each case breaks one argument rule: a taken name or nickname, a value of the wrong type, an
  // unknown or forbidden package to use, an unknown keyword, a keyword with no value, or a bad
  // name.
  struct Case {
    std::vector<Node*> args;
    const char* message;
  } cases[] = {
      {{str("FOO")}, msg::package_already_exists},
      {{str("NEW"), k_nicknames, list({str("CL")})}, msg::package_already_exists},
      {{str("NEW"), k_nicknames, fix(5)}, msg::must_be_a_list},
      {{str("NEW"), k_nicknames, list({fix(5)})}, msg::not_a_string_or_symbol},
      {{str("NEW"), k_use, fix(5)}, msg::must_be_a_list},
      {{str("NEW"), k_use, list({str("NO-SUCH")})}, msg::package_not_found},
      {{str("NEW"), k_use, list({str("KEYWORD")})}, msg::cant_use_keyword},
      {{str("NEW"), sym("BOGUS"), NIL}, msg::too_many_arguments},
      {{str("NEW"), k_use}, msg::keyword_value_missing},
      {{fix(1)}, msg::bad_argument_type},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(message_of([&] {
                // The arguments come from a vector of varying length, so the call frame is built
                // by hand. They start three slots into the frame, and arg_ptr and arg_count must
                // describe exactly them before the built-in runs. CursorSave is declared ahead of
                // those two assignments and should stay there.
                Node** frame = begin_frame(NIL);
                for (Node* a : c.args) arg_push(a);
                finish_frame(frame, static_cast<int>(c.args.size()));
                CursorSave saved;
                arg_ptr = frame + 3;
                arg_count = static_cast<int>(c.args.size());
                bi_make_package();
              }),
              c.message);
  }
  // Several cases fail only after the name NEW was itself acceptable; none of them may leave a
  // package registered under it. The successful call below also relies on the name being free.
  EXPECT_EQ(find_package("NEW"), NIL);
  // :ALLOW-OTHER-KEYS lets an unknown keyword through.
  EXPECT_TRUE(packagep(call_builtin(bi_make_package, {str("NEW"), sym("BOGUS"), NIL, k_allow_other_keys, s_t})));
}

TEST_F(PackageTest, ExportMakesAccessibleSymbolsExternal) {
  Node* foo = make_package("FOO");
  Node* x = intern_symbol("XX", foo);
  EXPECT_EQ(call_builtin(bi_export, {x, foo}), s_t);
  EXPECT_EQ(status("XX", foo), SYM_EXTERNAL);
  // Exporting moves the symbol between tables. XX is the only symbol of FOO, so its internal
  // bucket must now be empty.
  EXPECT_EQ(vector_ref(package_slot(foo, PKG_INTERNALS), string_hash("XX", PACKAGE_BUCKETS)), NIL);
  // Exporting again changes nothing.
  call_builtin(bi_export, {list({x}), foo});
  EXPECT_EQ(nodes(vector_ref(package_slot(foo, PKG_EXTERNALS), string_hash("XX", PACKAGE_BUCKETS))),
            (std::vector<Node*>{x}));

  // An inherited symbol becomes external in the exporting package too.
  Node* bar = make_package("BAR", NIL, list({foo}));
  call_builtin(bi_export, {x, bar});
  EXPECT_EQ(status("XX", bar), SYM_EXTERNAL);
  // Exporting from BAR does not change the symbol's home.
  EXPECT_EQ(symbol_package(x), foo);

  // FOO does not use USER, so a symbol present only in USER cannot be reached from FOO.
  Node* stranger = intern_symbol("STRANGER", pkg_user);
  EXPECT_EQ(error_of([&] { call_builtin(bi_export, {stranger, foo}); }),
            "error: symbol not accessible - STRANGER");
  // One bad element makes the whole list an error, even when a valid symbol precedes it.
  EXPECT_EQ(message_of([&] { call_builtin(bi_export, {list({x, fix(1)}), foo}); }), msg::bad_argument_type);
  EXPECT_EQ(message_of([&] { call_builtin(bi_export, {x, str("NO-SUCH")}); }), msg::package_not_found);
}

TEST_F(PackageTest, ExportConflictIsReportedAndContinuable) {
  Node* lib = make_package("LIB");
  // APP uses LIB and has its own XX. Exporting LIB's XX would make two different symbols of that
  // name accessible in APP.
  Node* app = make_package("APP", NIL, list({lib}));
  Node* own = intern_symbol("XX", app);
  Node* x = intern_symbol("XX", lib);
  // Reading the debug output also empties it, so the comparison below sees only the text of the
  // refused export.
  debug_output();
  EXPECT_EQ(message_of([&] { call_builtin(bi_export, {x, lib}); }), msg::name_conflict);
  // The double colon in LIB::XX shows that the symbol is still internal when the report is
  // written.
  const std::string report = "Name conflict with APP::XX in #<Package APP>\n  when exporting LIB::XX from #<Package LIB>";
  EXPECT_EQ(debug_output(), report);
  // The check comes before the move, so a refused export leaves the symbol internal.
  EXPECT_EQ(status("XX", lib), SYM_INTERNAL);
  // A new external symbol passes the same check.
  EXPECT_EQ(message_of([&] { create_symbol("XX", lib, true); }), msg::name_conflict);
  EXPECT_EQ(debug_output(), report);
  // Shadowed in the user, the name no longer conflicts.
  call_builtin(bi_shadow, {own, app});
  call_builtin(bi_export, {x, lib});
  EXPECT_EQ(status("XX", lib), SYM_EXTERNAL);
  // APP still finds its own symbol; LIB's now external XX stays hidden behind the shadowing one.
  EXPECT_EQ(found("XX", app), own);
  EXPECT_EQ(debug_output(), "");
}

TEST_F(PackageTest, ConflictReportTexts) {
  Node* stream = keep(new_unnamed_stream());
  Node *a = sym("A"), *b = sym("B"), *c = sym("C"), *d = sym("D");
  struct Case {
    const char* control;
    const char* text;
  } cases[] = {
      {msg::export_conflict_report, "Name conflict with A in B\n  when exporting C from D"},
      {msg::use_conflict_report, "Name conflict of A and B\n  when using C in D"},
      {msg::import_conflict_report, "Name conflict importing A into B"},
      {msg::unintern_conflict_report, "Name conflict of A and B\n  when uninterning C from D"},
  };
  for (const Case& k : cases) {
    // All controls are given the same four arguments, and the import report uses just the first
    // two.
    write_conflict_report(stream, k.control, a, b, c, d);
    EXPECT_EQ(drain(stream), k.text);
  }
  // A doubled tilde prints one tilde, ~a prints the string bare and ~s prints it in quotes.
  write_conflict_report(stream, "~~~a ~s", str("x"), str("y"), NIL, NIL);
  EXPECT_EQ(drain(stream), "~x \"y\"");
}

TEST_F(PackageTest, ImportAndItsConflict) {
  Node* foo = make_package("FOO");
  Node* fx = intern_symbol("XX", foo);
  Node* fy = intern_symbol("Y", foo);
  // With no package argument the symbols go into the current package, USER. They arrive as
  // internal symbols and keep FOO as their home.
  EXPECT_EQ(call_builtin(bi_import, {list({fx, fy})}), s_t);
  EXPECT_EQ(found("XX", pkg_user), fx);
  EXPECT_EQ(status("Y", pkg_user), SYM_INTERNAL);
  EXPECT_EQ(symbol_package(fx), foo);

  Node* bar = make_package("BAR");
  // Has the same name as the symbol just imported but is a different node, and that is what makes
  // the import conflict.
  Node* bx = intern_symbol("XX", bar);
  debug_output();
  EXPECT_EQ(message_of([&] { call_builtin(bi_import, {bx}); }), msg::name_conflict);
  EXPECT_EQ(debug_output(), "Name conflict importing BAR::XX into #<Package USER>");
  EXPECT_EQ(found("XX", pkg_user), fx);

  // An inherited symbol becomes present.
  Node* car_sym = enter_builtin_symbol("CAR");
  call_builtin(bi_import, {car_sym, pkg_user});
  // The status is per package: CAR is internal in USER although VORLE exports it.
  EXPECT_EQ(status("CAR", pkg_user), SYM_INTERNAL);
}

TEST_F(PackageTest, UseConflictAndShadow) {
  Node* lib = make_package("LIB");
  Node* lx = intern_symbol("XX", lib);
  // Only external symbols are inherited, so without this export LIB's XX could not clash with
  // APP's.
  call_builtin(bi_export, {lx, lib});
  Node* app = make_package("APP");
  Node* ax = intern_symbol("XX", app);
  debug_output();
  EXPECT_EQ(message_of([&] { call_builtin(bi_use_package, {lib, app}); }), msg::name_conflicts);
  EXPECT_EQ(debug_output(), "Name conflict of LIB:XX and APP::XX\n  when using #<Package LIB> in #<Package APP>");
  // The refused call must not leave LIB in the use list.
  EXPECT_EQ(package_slot(app, PKG_USES), NIL);

  // XX is already present, so that very symbol becomes a shadowing one; FRESH is not, so a new
  // symbol is made. The later entry stands first in the shadowing list.
  EXPECT_EQ(call_builtin(bi_shadow, {list({str("XX"), sym("FRESH")}), app}), s_t);
  EXPECT_EQ(nodes(call_builtin(bi_package_shadowing_symbols, {app})),
            (std::vector<Node*>{found("FRESH", app), ax}));
  EXPECT_EQ(call_builtin(bi_use_package, {str("LIB"), app}), s_t);
  EXPECT_EQ(debug_output(), "");
  EXPECT_EQ(found("XX", app), ax);
  // The use relation is stored on both sides, and the two lists must change together, here and
  // again at UNUSE-PACKAGE.
  EXPECT_EQ(nodes(package_slot(app, PKG_USES)), (std::vector<Node*>{lib}));
  EXPECT_EQ(nodes(package_slot(lib, PKG_USED_BY)), (std::vector<Node*>{app}));
  // Using twice adds nothing; shadowing twice neither.
  call_builtin(bi_use_package, {list({lib}), app});
  call_builtin(bi_shadow, {str("XX"), app});
  EXPECT_EQ(nodes(package_slot(app, PKG_USES)).size(), 1u);
  EXPECT_EQ(nodes(package_slot(app, PKG_SHADOWING)).size(), 2u);

  EXPECT_EQ(call_builtin(bi_unuse_package, {lib, app}), s_t);
  EXPECT_EQ(package_slot(app, PKG_USES), NIL);
  EXPECT_EQ(package_slot(lib, PKG_USED_BY), NIL);
  EXPECT_EQ(message_of([&] { call_builtin(bi_use_package, {pkg_keyword, app}); }), msg::cant_use_keyword);
  EXPECT_EQ(message_of([&] { call_builtin(bi_shadow, {fix(1), app}); }), msg::bad_argument_type);
}

TEST_F(PackageTest, KeywordPackageAsTarget) {
  Node* x = intern_symbol("XX", pkg_user);
  Node* foo = make_package("FOO");
  // With KEYWORD as the target, EXPORT, IMPORT, USE-PACKAGE and SHADOW answer T yet change
  // nothing, as the lookups below show. UNEXPORT alone signals an error.
  EXPECT_EQ(call_builtin(bi_export, {x, pkg_keyword}), s_t);
  EXPECT_EQ(call_builtin(bi_import, {x, pkg_keyword}), s_t);
  EXPECT_EQ(call_builtin(bi_use_package, {foo, pkg_keyword}), s_t);
  EXPECT_EQ(call_builtin(bi_shadow, {str("Y"), pkg_keyword}), s_t);
  EXPECT_EQ(status("XX", pkg_keyword), SYM_NOT_FOUND);
  EXPECT_EQ(status("Y", pkg_keyword), SYM_NOT_FOUND);
  EXPECT_EQ(package_slot(pkg_keyword, PKG_USES), NIL);
  EXPECT_EQ(message_of([&] { call_builtin(bi_unexport, {x, pkg_keyword}); }), msg::cant_unexport_keyword);
}

TEST_F(PackageTest, Unexport) {
  Node* foo = make_package("FOO");
  Node* x = intern_symbol("XX", foo);
  call_builtin(bi_export, {x, foo});
  EXPECT_EQ(call_builtin(bi_unexport, {x, foo}), s_t);
  EXPECT_EQ(status("XX", foo), SYM_INTERNAL);
  // Not external: nothing happens.
  call_builtin(bi_unexport, {x, foo});
  EXPECT_EQ(status("XX", foo), SYM_INTERNAL);
}

TEST_F(PackageTest, ShadowingImportReplacesThePresentSymbol) {
  Node* foo = make_package("FOO");
  Node* fx = intern_symbol("XX", foo);
  // Kept because the shadowing import takes this symbol out of USER's table; a collection could
  // otherwise reclaim it before its home is checked.
  Node* ux = keep(intern_symbol("XX", pkg_user));
  EXPECT_EQ(call_builtin(bi_shadowing_import, {fx}), s_t);
  EXPECT_EQ(found("XX", pkg_user), fx);
  EXPECT_EQ(status("XX", pkg_user), SYM_INTERNAL);
  // USER was the home of the replaced symbol, so removal leaves it with none.
  EXPECT_EQ(symbol_package(ux), NIL);
  EXPECT_EQ(nodes(package_slot(pkg_user, PKG_SHADOWING)), (std::vector<Node*>{fx}));
  // Importing the present symbol again keeps one entry.
  call_builtin(bi_shadowing_import, {fx});
  EXPECT_EQ(nodes(vector_ref(package_slot(pkg_user, PKG_INTERNALS), string_hash("XX", PACKAGE_BUCKETS))),
            (std::vector<Node*>{fx}));
  EXPECT_EQ(nodes(package_slot(pkg_user, PKG_SHADOWING)).size(), 1u);
}

TEST_F(PackageTest, Unintern) {
  // Nothing else holds the symbol once it is uninterned, and the test goes on using it.
  Node* x = keep(intern_symbol("XX", pkg_user));
  EXPECT_EQ(call_builtin(bi_unintern, {x}), s_t);
  EXPECT_EQ(symbol_package(x), NIL);
  EXPECT_EQ(status("XX", pkg_user), SYM_NOT_FOUND);
  // The second call finds nothing to remove and says so with NIL.
  EXPECT_EQ(call_builtin(bi_unintern, {x}), NIL);
  // An inherited symbol is not present: nothing is removed.
  Node* car_sym = enter_builtin_symbol("CAR");
  EXPECT_EQ(call_builtin(bi_unintern, {car_sym, pkg_user}), NIL);
  EXPECT_EQ(symbol_package(car_sym), pkg_vorle);
  // Uninterning from another package than the home keeps the home.
  Node* foo = make_package("FOO");
  // Makes CAR present in FOO, so that there is something to remove there although its home is
  // VORLE.
  call_builtin(bi_import, {car_sym, foo});
  EXPECT_EQ(call_builtin(bi_unintern, {car_sym, foo}), s_t);
  EXPECT_EQ(symbol_package(car_sym), pkg_vorle);
}

TEST_F(PackageTest, UninternOfAShadowingSymbolChecksTheUsedPackages) {
  Node* q1 = make_package("Q1");
  Node* q2 = make_package("Q2");
  Node* x1 = intern_symbol("XX", q1);
  Node* x2 = intern_symbol("XX", q2);
  call_builtin(bi_export, {x1, q1});
  call_builtin(bi_export, {x2, q2});
  Node* p = make_package("P");
  // The shadowing must come before USE-PACKAGE, because Q1 and Q2 both export an XX and using them
  // together would otherwise be refused.
  call_builtin(bi_shadow, {str("XX"), p});
  Node* px = found("XX", p);
  call_builtin(bi_use_package, {list({q1, q2}), p});
  debug_output();
  // Without px, P would inherit two different symbols named XX, so the removal is refused.
  EXPECT_EQ(message_of([&] { call_builtin(bi_unintern, {px, p}); }), msg::name_conflict);
  // Q2 is named first although the use list was given as Q1, Q2.
  EXPECT_EQ(debug_output(), "Name conflict of Q2:XX and Q1:XX\n  when uninterning P::XX from #<Package P>");
  EXPECT_EQ(found("XX", p), px);
  // With one candidate left the shadowing symbol goes and the inherited one shows.
  call_builtin(bi_unuse_package, {q2, p});
  EXPECT_EQ(call_builtin(bi_unintern, {px, p}), s_t);
  // Uninterning also takes the symbol off the shadowing list.
  EXPECT_EQ(package_slot(p, PKG_SHADOWING), NIL);
  EXPECT_EQ(found("XX", p), x1);
}

TEST_F(PackageTest, DeletePackage) {
  // Deleted packages and their former symbols are kept reachable here.
  Node* lib = keep(make_package("LIB", list({str("L")})));
  Node* app = make_package("APP", NIL, list({lib}));
  Node* lx = keep(intern_symbol("LX", lib));
  // rfind with position 0 returns 0 only when the text starts with this prefix; whatever follows
  // it is left open.
  EXPECT_EQ(error_of([&] { call_builtin(bi_delete_package, {lib}); }).rfind("error: package is used", 0), 0u);
  // Deleting APP also removes it from LIB's used-by list, which is what allows LIB to be deleted
  // next, here by its nickname.
  EXPECT_EQ(call_builtin(bi_delete_package, {app}), s_t);
  EXPECT_EQ(package_slot(lib, PKG_USED_BY), NIL);
  EXPECT_EQ(call_builtin(bi_delete_package, {str("L")}), s_t);
  EXPECT_EQ(symbol_package(lx), NIL);
  EXPECT_EQ(call_builtin(bi_find_package, {str("LIB")}), NIL);
  // A deleted package remains an object but is no longer valid: FIND-PACKAGE and PACKAGE-VALID-P
  // answer NIL, its name reads "NIL", and using it as an argument is an error.
  EXPECT_EQ(call_builtin(bi_find_package, {lib}), NIL);
  EXPECT_EQ(call_builtin(bi_package_valid_p, {lib}), NIL);
  EXPECT_EQ(call_builtin(bi_package_valid_p, {pkg_user}), s_t);
  EXPECT_EQ(call_builtin(bi_package_valid_p, {fix(1)}), NIL);
  EXPECT_STREQ(string_chars(package_name(lib)), "NIL");
  EXPECT_EQ(message_of([&] { package_argument(lib); }), msg::deleted_package);
  EXPECT_EQ(message_of([&] { call_builtin(bi_export, {lx, lib}); }), msg::deleted_package);
  EXPECT_EQ(nodes(package_list), (std::vector<Node*>{pkg_user, pkg_keyword, pkg_vorle}));
  // Deletion empties both symbol tables, bucket by bucket.
  for (int b = 0; b < PACKAGE_BUCKETS; ++b) {
    EXPECT_EQ(vector_ref(package_slot(lib, PKG_INTERNALS), b), NIL);
    EXPECT_EQ(vector_ref(package_slot(lib, PKG_EXTERNALS), b), NIL);
  }
  // The main packages stay; the current one cannot go.
  EXPECT_EQ(call_builtin(bi_delete_package, {pkg_vorle}), NIL);
  EXPECT_EQ(call_builtin(bi_delete_package, {pkg_keyword}), NIL);
  // USER is refused because it is the current package at this point.
  EXPECT_EQ(message_of([&] { call_builtin(bi_delete_package, {pkg_user}); }), msg::cant_delete_current_package);
}

TEST_F(PackageTest, RenamePackage) {
  Node* foo = make_package("FOO", list({str("F")}));
  EXPECT_EQ(call_builtin(bi_rename_package, {foo, str("BAR"), list({str("B1"), str("B2")})}), foo);
  // As in MAKE-PACKAGE, the nicknames are stored in reverse order behind the primary name, and the
  // old names are gone.
  EXPECT_EQ(strings(package_slot(foo, PKG_NAMES)), (Names{"BAR", "B2", "B1"}));
  EXPECT_EQ(find_package("FOO"), NIL);
  // Renaming to its own nickname is allowed; without a list the nicknames go.
  call_builtin(bi_rename_package, {foo, sym("B1"), list({str("B1")})});
  // The name checks ignore the package being renamed, and a nickname equal to the new name is not
  // dropped, so B1 appears twice.
  EXPECT_EQ(strings(package_slot(foo, PKG_NAMES)), (Names{"B1", "B1"}));
  call_builtin(bi_rename_package, {foo, str("BAZ")});
  EXPECT_EQ(strings(package_slot(foo, PKG_NAMES)), (Names{"BAZ"}));

  // The standard packages keep their primary names.
  call_builtin(bi_rename_package, {pkg_user, str("OTHER"), list({str("U")})});
  // The requested name OTHER is ignored without an error, but the nicknames are still replaced.
  EXPECT_EQ(strings(package_slot(pkg_user, PKG_NAMES)), (Names{"USER", "U"}));

  // CL is a nickname of VORLE, so it is taken. A clash of the primary name has a message constant
  // of its own, different from the one for a nickname.
  EXPECT_EQ(message_of([&] { call_builtin(bi_rename_package, {foo, str("CL")}); }), msg::packages_already_exists);
  EXPECT_EQ(message_of([&] { call_builtin(bi_rename_package, {foo, str("NEW"), list({str("CL")})}); }),
            msg::package_already_exists);
  EXPECT_EQ(message_of([&] { call_builtin(bi_rename_package, {foo, str("NEW"), str("N")}); }),
            msg::bad_argument_type);
  EXPECT_EQ(message_of([&] { call_builtin(bi_rename_package, {foo, fix(1)}); }), msg::bad_argument_type);
}

TEST_F(PackageTest, FindAllSymbols) {
  Node* car_sym = enter_builtin_symbol("CAR");
  Node* foo = make_package("FOO");
  // FOO uses no package, so this makes a second, separate symbol named CAR.
  Node* fx = intern_symbol("CAR", foo);
  make_package("BAR", NIL, list({pkg_vorle}));
  Node* all = call_builtin(bi_find_all_symbols, {str("CAR")});
  // The package list runs BAR, FOO, USER, KEYWORD, VORLE: BAR finds VORLE's
  // CAR, FOO its own, and the rest find nothing new.
  EXPECT_EQ(nodes(all), (std::vector<Node*>{fx, car_sym}));
  EXPECT_EQ(call_builtin(bi_find_all_symbols, {str("NOTHING-LIKE-THIS")}), NIL);
}

TEST_F(PackageTest, InPackage) {
  Node* foo = make_package("FOO");
  EXPECT_EQ(call_builtin(bi_in_package, {sym("FOO")}), foo);
  EXPECT_EQ(symbol_value(sv_package), foo);
  // Entering a symbol without naming a package puts it into the current one, so this proves that
  // IN-PACKAGE took effect.
  Node* x = enter_symbol("INSIDE");
  EXPECT_EQ(symbol_package(x), foo);
  EXPECT_EQ(call_builtin(bi_in_package, {str("USER")}), pkg_user);
  EXPECT_EQ(error_of([&] { call_builtin(bi_in_package, {str("NO-SUCH")}); }),
            "error: package not found - \"NO-SUCH\"");
  EXPECT_EQ(message_of([&] { call_builtin(bi_in_package, {fix(1)}); }), msg::bad_argument_type);
}

TEST_F(PackageTest, ListsAreFreshCopies) {
  Node* nicks = call_builtin(bi_package_nicknames, {pkg_vorle});
  // Only the list cells are new: a caller may alter the returned list without damaging the
  // package, but the name strings in it are shared.
  EXPECT_NE(nicks, cdr(package_slot(pkg_vorle, PKG_NAMES)));
  EXPECT_EQ(car(nicks), car(cdr(package_slot(pkg_vorle, PKG_NAMES))));
  Node* uses = call_builtin(bi_package_use_list, {pkg_user});
  EXPECT_NE(uses, package_slot(pkg_user, PKG_USES));
  EXPECT_EQ(call_builtin(bi_package_name, {str("CL")}), car(package_slot(pkg_vorle, PKG_NAMES)));
}

TEST_F(PackageTest, SurvivesCollections) {
  Node* foo = make_package("FOO", list({str("F")}), list({pkg_vorle}));
  // The test guards neither FOO nor these symbols itself; they must survive by being reachable
  // from the package system.
  for (int i = 0; i < 200; ++i) intern_symbol(("S" + std::to_string(i)).c_str(), foo);
  int64_t collections = store.collections;
  // The conses are dropped at once and serve only to use up the store until it has to collect.
  for (int i = 0; i < 25000; ++i) cons(NIL, NIL);
  // Without a collection the checks below would prove nothing, so the test stops here if none has
  // happened.
  ASSERT_GT(store.collections, collections);
  EXPECT_EQ(find_package("F"), foo);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(status(("S" + std::to_string(i)).c_str(), foo), SYM_INTERNAL);
  // The link to VORLE must survive as well, since this name is reached through inheritance.
  EXPECT_EQ(status("*PACKAGE*", foo), SYM_INHERITED);
}

}  // namespace
