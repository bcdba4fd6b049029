// Symbols: hashes, variable and function lookup, property lists, GENSYM, the
// name checks and the symbol built-ins.
#include "kernel/stackcheck.h"
#include "symbols/messages.h"
#include "symbols_fixture.h"
#include "kernel/messages.h"

#include <cstring>
#include <string>

namespace vorle {
// The built-ins have no C++ parameters, so the tests reach them through call_builtin, which takes
// the Lisp arguments as a braced list. An empty list stands for a call without arguments, which
// the argument count checks need.
Node* bi_boundp();
Node* bi_fboundp();
Node* bi_constantp();
Node* bi_specialp();
Node* bi_mark_as_special();
Node* bi_set();
Node* bi_make_symbol();
Node* bi_intern();
Node* bi_gensym();
Node* bi_symbol_name();
Node* bi_symbol_value();
Node* bi_symbol_function();
Node* bi_symbol_plist();
Node* bi_get();
Node* bi_getf();
Node* bi_putprop();
Node* bi_remprop();
Node* bi_hash();
Node* bi_makunbound();
Node* bi_fmakunbound();
Node* bi_defvar();
Node* bi_defparameter();
Node* bi_defconstant();
}  // namespace vorle

using namespace vorle;
using vorle::test::call_builtin;
using vorle::test::signals;

namespace {

// Several tests reuse the names X, Y and S and expect them to start unbound or without properties,
// so symbol state must not carry over from one test to the next.
class SymbolTest : public vorle::test::SymbolFixture {};

// ---------------------------------------------------------------- hashes

TEST_F(SymbolTest, StringHashOfKnownNames) {
  // The expected values fit doubling the running value and XORing in the next byte, with the
  // remainder by size taken at the end. For "ABC": 65, then 130 ^ 66 = 192, then 384 ^ 67 = 451,
  // and 451 rem 199 = 53. A negative result loses its sign: "a\xff" gives 194 ^ -1 = -195, hence
  // 195. The empty name stays at 0.
  struct Case {
    const char* bytes;
    int size;
    int hash;
  } cases[] = {
      {"abc", 199, 92}, {"NIL", 199, 88}, {"T", 199, 84}, {"", 199, 0}, {"A", 199, 65}, {"ABC", 199, 53},
      // Bytes from 128 up count as negative: 0xFF is -1, not 255 (which would give 56).
      {"\xff", 199, 1}, {"a\xff", 199, 195},
      // Long names shift bits out of the 32-bit word.
      {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 199, 40},
  };
  for (const Case& c : cases) EXPECT_EQ(string_hash(c.bytes, c.size), c.hash) << c.bytes;
  // The length is used, not a terminator.
  EXPECT_EQ(string_hash("A\0B", 3, 199), string_hash("A\0B", 3, 199));
  // With three bytes the zero still doubles the running value: 65, 130, then 260 ^ 66 = 326, and
  // 326 rem 199 = 127. Stopping at the zero byte would give 65, the hash of "A".
  EXPECT_NE(string_hash("A\0B", 3, 199), string_hash("A", 1, 199));
}

// The second argument is the table size, and the result is a remainder by it. Strings and symbols
// go through their characters, so a symbol and a string of the same name share a hash.
TEST_F(SymbolTest, ValueHashByType) {
  EXPECT_EQ(value_hash(fix(12), 7), 5);
  // A negative FIXNUM is hashed as an unsigned 32-bit number.
  EXPECT_EQ(value_hash(fix(-1), 199), 45);
  // 149 comes from the bits of 1.0 as a 32-bit float, 0x3F800000: 1065353216 = 199 * 5353533 +
  // 149. Hashing the bits of a double would give another number.
  EXPECT_EQ(value_hash(keep(make_flonum(1.0)), 199), 149);
  EXPECT_EQ(value_hash(char_node('A'), 10), 5);
  Node* abc = str("ABC");
  EXPECT_EQ(value_hash(abc, 199), 53);
  EXPECT_EQ(value_hash(sym("ABC"), 199), 53);
  // Only the CARs count for a cons.
  Node* l = list({sym("ABC"), fix(1), fix(2)});
  EXPECT_EQ(value_hash(l, 199), 53);
  // The CAR is followed down through nested lists: ((ABC 1 2) 9) leads to (ABC 1 2), then to ABC,
  // hence 53 again. The 9 has no influence.
  EXPECT_EQ(value_hash(list({l, fix(9)}), 199), 53);
  // Parts of a ratio: (1 + 2) rem 7; slots of an array: (3 + 4 + 5) rem 7.
  Node* ratio = keep(new_node(RATIO));
  ratio->car = fix(1);
  ratio->cdr = fix(2);
  EXPECT_EQ(value_hash(ratio, 7), 3);
  Node* v = keep(new_vector(3));
  for (int i = 0; i < 3; ++i) vector_set(v, i, fix(3 + i));
  EXPECT_EQ(value_hash(v, 7), 5);
  // With no slots to add, the sum stays 0.
  EXPECT_EQ(value_hash(keep(new_vector(0)), 7), 0);
  // The class object that is its own class hashes to 123.
  Node* klass = keep(new_object(NIL, 2));
  // Slot 0 of an object holds its class, so this makes the object its own class. Such a value
  // needs a fixed answer because hashing through the class would lead straight back to it.
  vector_set(klass, 0, klass);
  EXPECT_EQ(value_hash(klass, 200), 123);
  // The fixed number is still reduced to the table size: 123 rem 100 = 23. Without that the result
  // could lie outside a small table.
  EXPECT_EQ(value_hash(klass, 100), 23);
  // A stream has no contents to hash, so it lands in bucket 0.
  EXPECT_EQ(value_hash(keep(new_file_stream(2, FS_OUTPUT)), 7), 0);
}

TEST_F(SymbolTest, ValueHashOfValuesThatContainThemselves) {
  // A CAR chain that loops, at once and after a few steps.
  Node* l = list({fix(1)});
  // The expected 0 is the answer for a CAR chain that never reaches an atom. A plain walk down the
  // CARs would not return here.
  l->car = l;
  EXPECT_EQ(value_hash(l, 199), 0);
  Node* m = list({fix(1)});
  Node* n = list({m});
  // This closes a loop of three conses: the CAR of n is m, the CAR of m is a new cons, and the CAR
  // of that is n. A check that compares a cons with its own CAR alone would miss it.
  m->car = keep(list({n}));
  EXPECT_EQ(value_hash(n, 199), 0);

  // Vectors holding themselves, once and many times over (the walk would be
  // exponential without its slot budget), and a pair that leads to each
  // other: the hash ends and is the same each time.
  Node* v = keep(new_vector(2));
  vector_set(v, 0, v);
  vector_set(v, 1, fix(5));
  int hv = value_hash(v, 199);
  EXPECT_EQ(value_hash(v, 199), hv);
  // The exact number depends on where the walk gives up, so the test asks for the range 0 to 198
  // and for the same answer twice, which is what a table index needs.
  EXPECT_GE(hv, 0);
  EXPECT_LT(hv, 199);
  Node* wide = keep(new_vector(50));
  // Each of the 50 slots leads back to the same 50 slots, so a limit on depth alone would still
  // allow 50 * 50 visits after two levels and 50 times more with each further one.
  for (int i = 0; i < 50; ++i) vector_set(wide, i, wide);
  EXPECT_EQ(value_hash(wide, 97), value_hash(wide, 97));
  Node* a = keep(new_vector(1));
  Node* b = keep(new_struct(sym("PAIR"), 1));
  vector_set(a, 0, b);
  vector_set(b, 1, a);
  EXPECT_EQ(value_hash(a, 31), value_hash(a, 31));
  // A structure reached through a cons in one of its own slots.
  Node* s = keep(new_struct(sym("NODE"), 1));
  // The loop passes through two kinds of node: the structure's slot holds a cons whose CAR is the
  // structure. The limit must therefore hold across the slot walk and the CAR walk together.
  vector_set(s, 1, keep(list({s})));
  EXPECT_EQ(value_hash(s, 31), value_hash(s, 31));

}

TEST_F(SymbolTest, HashBuiltin) {
  EXPECT_EQ(call_builtin(bi_hash, {sym("ABC"), fix(199)}), make_fixnum(53));
  // The size is a divisor, so zero has to be refused before the remainder is taken. Negative sizes
  // and sizes that are not numbers signal as well.
  EXPECT_TRUE(signals([&] { call_builtin(bi_hash, {sym("ABC"), fix(0)}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_hash, {sym("ABC"), fix(-3)}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_hash, {sym("ABC"), str("7")}); }));
}

// ------------------------------------------------------- variables, functions

TEST_F(SymbolTest, LookupWalksTheLexicalEnvironment) {
  Node* x = sym("X");
  Node* y = sym("Y");
  set_symbol_value(x, fix(0));
  // EXPECT_EQ on two Node pointers compares identity, not numeric value. These checks rely on
  // equal small FIXNUMs being one and the same node; large ones made by new_fixnum need not be.
  EXPECT_EQ(lookup_value(x), make_fixnum(0));
  // Frames innermost first: an empty frame, a frame with a block entry whose
  // CAR is a FIXNUM, then a frame binding X twice (the first entry counts).
  Node* inner_entry = keep(cons(fix(1), x));  // (1 . X): a block entry named X
  Node* outer = list({keep(cons(x, fix(2))), keep(cons(x, fix(3))), keep(cons(y, fix(4)))});
  // The lookup has to pass the empty frame without stopping and must not take (1 . X) for a
  // binding of X, since a binding has the symbol in its CAR. It then finds (X . 2) before (X . 3).
  lex_env = list({NIL, list({inner_entry}), outer});
  EXPECT_EQ(lookup_value(x), make_fixnum(2));
  EXPECT_EQ(get_value(y), make_fixnum(4));

  // Assignment follows the same walk as lookup: it changes the CDR of the first matching entry and
  // leaves the global value at 0. Z has no lexical entry, so its assignment below falls through to
  // the value cell.
  set_value(x, fix(7));
  EXPECT_EQ(cdr(car(outer)), make_fixnum(7));
  EXPECT_EQ(symbol_value(x), make_fixnum(0));
  Node* z = sym("Z");
  set_value(z, fix(8));
  EXPECT_EQ(symbol_value(z), make_fixnum(8));
  // BOUNDP looks at the value cell only.
  set_symbol_value(y, unbound);
  // Y still has the lexical value 4 from the outer frame, yet the answer is NIL because its value
  // cell is unbound.
  EXPECT_EQ(call_builtin(bi_boundp, {y}), NIL);
  EXPECT_EQ(call_builtin(bi_boundp, {z}), s_t);
}

// Stands in for an instance variable's storage. Both hooks use it, so an assignment through one is
// visible to a lookup through the other.
Node* hooked_value = NIL;
// Returning false means the object has no such variable and the walk goes on to the next frame.
// Returning true ends the walk with the result in value.
bool lookup_hook(Node*, Node* sym, Node*& value) {
  if (std::strcmp(symbol_name(sym), "IVAR") != 0) return false;
  value = hooked_value;
  return true;
}
// Follows the same rule as lookup_hook: false passes the assignment on to the outer frames, true
// says that it has been done here.
bool assign_hook(Node*, Node* sym, Node* value) {
  if (std::strcmp(symbol_name(sym), "IVAR") != 0) return false;
  hooked_value = value;
  return true;
}

TEST_F(SymbolTest, ObjectFramesGoThroughTheHooks) {
  Node* ivar = sym("IVAR");
  set_symbol_value(ivar, fix(1));
  Node* object = keep(new_object(NIL, 1));
  // An object frame is told from an ordinary one by its CAR, which is the object itself instead of
  // a (symbol . value) entry.
  Node* frame = keep(cons(object, NIL));
  lex_env = list({frame, list({keep(cons(ivar, fix(2)))})});
  // Without the object system an object frame matches nothing.
  EXPECT_EQ(lookup_value(ivar), make_fixnum(2));
  object_frame_lookup = lookup_hook;
  object_frame_assign = assign_hook;
  hooked_value = fix(3);
  // The object frame is innermost, so with the hooks in place its value 3 hides both the 2 in the
  // next frame and the global 1.
  EXPECT_EQ(lookup_value(ivar), make_fixnum(3));
  set_value(ivar, fix(4));
  EXPECT_EQ(hooked_value, make_fixnum(4));
  EXPECT_EQ(symbol_value(ivar), make_fixnum(1));
  hooked_value = NIL;
}

// error_of gives the whole printed text with the offending value, while message_of gives just the
// message, which can be compared with the constants in msg. Assigning to T is refused on both
// routes, set_value and the SET built-in.
TEST_F(SymbolTest, UnboundAndConstantErrors) {
  Node* x = sym("X");
  EXPECT_EQ(error_of([&] { get_value(x); }), "error: unbound variable - X");
  EXPECT_EQ(message_of([&] { get_function(x); }), msg::unbound_function);
  EXPECT_EQ(message_of([&] { call_builtin(bi_symbol_value, {x}); }), msg::unbound_variable);
  EXPECT_EQ(message_of([&] { call_builtin(bi_symbol_function, {x}); }), msg::unbound_function);
  EXPECT_EQ(message_of([&] { set_value(s_t, NIL); }), msg::cant_assign_constant);
  EXPECT_EQ(message_of([&] { call_builtin(bi_set, {s_t, NIL}); }), msg::cant_assign_constant);
  EXPECT_EQ(message_of([&] { call_builtin(bi_makunbound, {s_t}); }), msg::cant_unbind_constant);
  EXPECT_EQ(message_of([&] { call_builtin(bi_boundp, {fix(1)}); }), msg::bad_argument_type);
  EXPECT_EQ(message_of([&] { call_builtin(bi_boundp, {}); }), msg::too_few_arguments);
  EXPECT_EQ(message_of([&] { call_builtin(bi_boundp, {x, x}); }), msg::too_many_arguments);
}

TEST_F(SymbolTest, FunctionLookupPrefersLocalDefinitions) {
  Node* f = sym("F");
  set_symbol_function(f, fix(1));
  EXPECT_EQ(call_builtin(bi_fboundp, {f}), s_t);
  // G is bound in the inner frame and F in the outer one, so finding F takes a step past a frame
  // that does not match. The local 2 then hides the global 1.
  fun_env = list({list({keep(cons(sym("G"), fix(5)))}), list({keep(cons(f, fix(2)))})});
  EXPECT_EQ(lookup_function(f), make_fixnum(2));
  EXPECT_EQ(get_function(sym("G")), make_fixnum(5));
  fun_env = NIL;
  EXPECT_EQ(call_builtin(bi_symbol_function, {f}), make_fixnum(1));
  EXPECT_EQ(call_builtin(bi_fmakunbound, {f}), f);
  EXPECT_EQ(symbol_function(f), unbound);
  EXPECT_EQ(call_builtin(bi_fboundp, {f}), NIL);
}

TEST_F(SymbolTest, SetMakunboundAndFlags) {
  Node* x = sym("X");
  EXPECT_EQ(call_builtin(bi_set, {x, fix(5)}), make_fixnum(5));
  EXPECT_EQ(symbol_value(x), make_fixnum(5));
  EXPECT_EQ(call_builtin(bi_specialp, {x}), NIL);
  call_builtin(bi_mark_as_special, {x});
  EXPECT_EQ(x->flags, SYM_SPECIAL);
  EXPECT_EQ(call_builtin(bi_specialp, {x}), s_t);
  // A value that is not a symbol gets NIL here, whereas BOUNDP signals a bad argument type for it.
  EXPECT_EQ(call_builtin(bi_specialp, {fix(3)}), NIL);
  // MAKUNBOUND clears the special flag too.
  EXPECT_EQ(call_builtin(bi_makunbound, {x}), x);
  EXPECT_EQ(symbol_value(x), unbound);
  EXPECT_EQ(x->flags, 0);
  // The second argument decides the constant flag: T adds it to the special flag, and NIL below
  // takes it away again while the symbol stays special.
  EXPECT_EQ(call_builtin(bi_mark_as_special, {x, s_t}), NIL);
  EXPECT_EQ(x->flags, SYM_SPECIAL | SYM_CONSTANT);
  EXPECT_EQ(call_builtin(bi_constantp, {x}), s_t);
  call_builtin(bi_mark_as_special, {x, NIL});
  EXPECT_EQ(x->flags, SYM_SPECIAL);
}

TEST_F(SymbolTest, Constantp) {
  Node* quoted = list({s_quote, sym("X")});
  Node* call = list({sym("+"), fix(1), fix(2)});
  // A quoted form counts as constant even though its symbol does not. Atoms other than symbols are
  // constant, and so are NIL and T. A call such as (+ 1 2) is not, although its arguments are: the
  // form is not evaluated to find out.
  struct Case {
    Node* x;
    Node* expected;
  } cases[] = {{quoted, s_t}, {fix(3), s_t}, {NIL, s_t}, {sym("X"), NIL}, {call, NIL},
               {s_t, s_t},    {str("s"), s_t}};
  for (const Case& c : cases) EXPECT_EQ(call_builtin(bi_constantp, {c.x}), c.expected);
}

// ------------------------------------------------------------ property lists

TEST_F(SymbolTest, PropertyLists) {
  Node* s = sym("S");
  Node* p = sym("P");
  Node* q = sym("Q");
  EXPECT_EQ(get_property(s, p), NIL);
  put_property(s, fix(1), p);
  put_property(s, fix(2), q);
  // New pairs go in front; a present indicator has its value replaced.
  EXPECT_EQ(car(symbol_plist(s)), q);
  // The list goes from (Q 2 P 1) to (Q 2 P 3). Adding a second P pair instead would leave a stale
  // value to come back after a removal.
  put_property(s, fix(3), p);
  EXPECT_EQ(get_property(s, p), make_fixnum(3));
  EXPECT_EQ(call_builtin(bi_get, {s, p}), make_fixnum(3));
  // The third argument is the default, given back because S has no R property.
  EXPECT_EQ(call_builtin(bi_get, {s, sym("R"), fix(9)}), make_fixnum(9));
  EXPECT_EQ(call_builtin(bi_putprop, {s, fix(4), q}), make_fixnum(4));
  EXPECT_EQ(call_builtin(bi_symbol_plist, {s}), symbol_plist(s));
  EXPECT_EQ(call_builtin(bi_remprop, {s, q}), NIL);
  EXPECT_EQ(get_property(s, q), NIL);
  EXPECT_EQ(get_property(s, p), make_fixnum(3));
}

TEST_F(SymbolTest, RempropRemovesEveryPairAlsoAdjacentOnes) {
  Node* s = sym("S");
  Node* p = sym("P");
  Node* q = sym("Q");
  // The first two P pairs stand next to each other, at the head of the list. After unlinking one
  // pair, the walk must look at the pair that moved into its place before it steps on, or P 2
  // would survive. The result is (Q 3).
  set_symbol_plist(s, list({p, fix(1), p, fix(2), q, fix(3), p, fix(4)}));
  remove_property(s, p);
  Node* plist = symbol_plist(s);
  ASSERT_TRUE(consp(plist));
  EXPECT_EQ(car(plist), q);
  EXPECT_EQ(car(cdr(plist)), make_fixnum(3));
  EXPECT_EQ(cdr(cdr(plist)), NIL);
  // A trailing odd element or a dotted tail ends the walk quietly.
  set_symbol_plist(s, list({q, fix(1), p}));
  remove_property(s, p);
  // P is the third element of (Q 1 P) and has no value after it, so it does not form a pair and
  // stays.
  EXPECT_EQ(car(cdr(cdr(symbol_plist(s)))), p);
  // In (P . 1) the indicator matches, but its CDR is not a cons, so there is no value to fetch and
  // no pair to remove.
  Node* dotted = keep(cons(p, fix(1)));
  set_symbol_plist(s, dotted);
  EXPECT_EQ(get_property(s, p), NIL);
  remove_property(s, p);
  EXPECT_EQ(symbol_plist(s), dotted);
}

TEST_F(SymbolTest, GetfTakesAnyListAndIgnoresAnOddTail) {
  Node* a = sym("A");
  Node* b = sym("B");
  Node* l = list({a, fix(1), b});
  EXPECT_EQ(call_builtin(bi_getf, {l, a}), make_fixnum(1));
  // B is present but has no value after it, so it counts as missing: NIL here, and the default 7
  // in the next call. A first argument that is not a list also yields the default.
  EXPECT_EQ(call_builtin(bi_getf, {l, b}), NIL);
  EXPECT_EQ(call_builtin(bi_getf, {l, b, fix(7)}), make_fixnum(7));
  EXPECT_EQ(call_builtin(bi_getf, {fix(5), a, fix(7)}), make_fixnum(7));
  // The walk steps over values: 1 is not taken as an indicator.
  EXPECT_EQ(call_builtin(bi_getf, {list({a, b, b, fix(2)}), b}), make_fixnum(2));
}

// ------------------------------------------------------------------ GENSYM

TEST_F(SymbolTest, GensymSequence) {
  // The symbol belongs to no package, so reading the name G1 later does not lead to this symbol.
  Node* g1 = call_builtin(bi_gensym, {});
  EXPECT_STREQ(symbol_name(g1), "G1");
  EXPECT_EQ(symbol_package(g1), NIL);
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {})), "G2");
  // A string or symbol argument replaces the prefix while the counter runs on from 2 to 3.
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {str("X")})), "X3");
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {sym("Y")})), "Y4");

  gensym_reset();
  // The prefix is G again after the reset; without it Y would still be in force. A number sets the
  // counter for this very call, and the next call continues from it with 11.
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {fix(10)})), "G10");
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {})), "G11");
  // NIL is refused as a prefix although other symbols are accepted. The failed calls use up no
  // number: after G11 the long prefix below takes 12, and the call after it 13.
  EXPECT_EQ(message_of([&] { call_builtin(bi_gensym, {NIL}); }), msg::bad_argument_type);
  EXPECT_EQ(message_of([&] { call_builtin(bi_gensym, {keep(make_flonum(1.5))}); }), msg::bad_argument_type);

  // The prefix keeps at most 260 characters; the counter is signed.
  call_builtin(bi_gensym, {str(std::string(300, 'P'))});
  // The prefix set by the call before is still in force here, so it is the stored copy that is cut
  // to 260 characters.
  EXPECT_EQ(std::string(symbol_name(call_builtin(bi_gensym, {}))), std::string(260, 'P') + "13");
  call_builtin(bi_gensym, {str("N")});
  EXPECT_STREQ(symbol_name(call_builtin(bi_gensym, {fix(-5)})), "N-5");
}

// --------------------------------------------------- MAKE-SYMBOL and INTERN

TEST_F(SymbolTest, NameChecks) {
  // 259 characters is the longest name accepted; the first case in the table below has 260 and
  // fails.
  Node* fine = str(std::string(259, 'A'));
  Node* made = call_builtin(bi_make_symbol, {fine});
  EXPECT_EQ(string_length(symbol_pname(made)), 259);
  // The symbol gets its own name string, so a later change to the argument cannot rename it. For
  // an interned symbol that would break the lookup by name.
  EXPECT_NE(symbol_pname(made), fine);
  EXPECT_EQ(symbol_package(made), NIL);
  EXPECT_EQ(symbol_value(made), unbound);
  EXPECT_TRUE(symbolp(call_builtin(bi_intern, {fine})));

  struct Case {
    std::string name;
    const char* message;
  } cases[] = {
      {std::string(260, 'A'), msg::name_too_long},
      {"A\nB", msg::non_printing_characters},
      {"A\x1f", msg::non_printing_characters},
      {"\x80", msg::non_printing_characters},
      {"\xff", msg::non_printing_characters},
  };
  // Both built-ins must give the same message for each bad name, or a name refused by one could
  // still get in through the other.
  for (const Case& c : cases) {
    Node* name = str(c.name);
    EXPECT_EQ(message_of([&] { call_builtin(bi_make_symbol, {name}); }), c.message);
    EXPECT_EQ(message_of([&] { call_builtin(bi_intern, {name}); }), c.message);
  }
  EXPECT_EQ(error_of([&] { call_builtin(bi_make_symbol, {str("A\nB")}); }),
            "error: non-printing characters - \"A\nB\"");
  // Space and DEL are accepted.
  EXPECT_STREQ(symbol_name(call_builtin(bi_make_symbol, {str(" \x7f")})), " \x7f");
  EXPECT_EQ(message_of([&] { call_builtin(bi_make_symbol, {sym("A")}); }), msg::bad_argument_type);
  EXPECT_EQ(message_of([&] { call_builtin(bi_intern, {sym("A")}); }), msg::bad_argument_type);
}

TEST_F(SymbolTest, InternReturnsTwoValues) {
  // The second value tells how the symbol was found, and NIL means that it was created by this
  // call. It is checked right after each call because another built-in may replace the stored
  // values.
  Node* foo = call_builtin(bi_intern, {str("FOO")});
  EXPECT_EQ(mv_count, 2);
  EXPECT_EQ(mv_buffer[0], foo);
  EXPECT_EQ(second_value(), NIL);
  EXPECT_EQ(symbol_package(foo), pkg_user);
  EXPECT_EQ(call_builtin(bi_intern, {str("FOO")}), foo);
  EXPECT_EQ(second_value(), k_internal);

  Node* car_sym = enter_builtin_symbol("CAR");
  EXPECT_EQ(call_builtin(bi_intern, {str("CAR")}), car_sym);
  // The same symbol gets a different status depending on where the search starts: inherited when
  // seen from USER, external when VORLE is named.
  EXPECT_EQ(second_value(), k_inherited);
  EXPECT_EQ(call_builtin(bi_intern, {str("CAR"), str("VORLE")}), car_sym);
  EXPECT_EQ(second_value(), k_external);
  // Names are compared exactly: no case folding.
  EXPECT_NE(call_builtin(bi_intern, {str("car")}), car_sym);
  EXPECT_EQ(message_of([&] { call_builtin(bi_intern, {str("X"), str("NO-SUCH")}); }), msg::package_not_found);
}

TEST_F(SymbolTest, EnterSymbolAndKeywords) {
  // The colon selects the keyword package and is not part of the name. A keyword has itself as its
  // value and is constant, so evaluating it gives the keyword back and assigning to it fails.
  Node* kw = enter_symbol(":FOO");
  EXPECT_STREQ(symbol_name(kw), "FOO");
  EXPECT_EQ(symbol_package(kw), pkg_keyword);
  EXPECT_EQ(symbol_value(kw), kw);
  EXPECT_EQ(kw->flags, SYM_SPECIAL | SYM_CONSTANT);
  EXPECT_EQ(enter_symbol(":FOO"), kw);
  EXPECT_EQ(call_builtin(bi_intern, {str("FOO"), str("KEYWORD")}), kw);
  EXPECT_EQ(second_value(), k_external);
  EXPECT_EQ(message_of([&] { set_value(kw, NIL); }), msg::cant_assign_constant);

  Node* plain = enter_symbol("FOO");
  EXPECT_NE(plain, kw);
  EXPECT_EQ(symbol_package(plain), pkg_user);
  // The comparison is by identity: SYMBOL-NAME hands out the symbol's own name string and not a
  // copy.
  EXPECT_EQ(call_builtin(bi_symbol_name, {plain}), symbol_pname(plain));
  // Start-up symbols are external in VORLE, and so visible from USER.
  Node* b = enter_builtin_symbol("BUILTIN");
  EXPECT_EQ(symbol_package(b), pkg_vorle);
  // USER must find the inherited symbol before creating one; otherwise user code would get a
  // separate BUILTIN without the built-in's definition.
  EXPECT_EQ(enter_symbol("BUILTIN"), b);
  Node* found = NIL;
  EXPECT_EQ(find_symbol("BUILTIN", pkg_vorle, found), SYM_EXTERNAL);
}

// ------------------------------------------------------ definition forms

TEST_F(SymbolTest, Defvar) {
  Node* x = sym("X");
  // Without an initial value the variable becomes NIL and does not stay unbound.
  EXPECT_EQ(call_builtin(bi_defvar, {x}), x);
  EXPECT_EQ(symbol_value(x), NIL);
  EXPECT_EQ(x->flags, SYM_SPECIAL);
  Node* y = sym("Y");
  call_builtin(bi_defvar, {y, fix(1), str("doc")});
  EXPECT_EQ(symbol_value(y), make_fixnum(1));
  // A bound variable keeps its value but becomes special.
  Node* z = sym("Z");
  set_symbol_value(z, fix(5));
  call_builtin(bi_defvar, {z, fix(6)});
  EXPECT_EQ(symbol_value(z), make_fixnum(5));
  EXPECT_EQ(z->flags, SYM_SPECIAL);
  EXPECT_EQ(message_of([&] { call_builtin(bi_defvar, {s_t, fix(1)}); }), msg::cant_assign_constant);
  EXPECT_EQ(message_of([&] { call_builtin(bi_defvar, {fix(1)}); }), msg::bad_argument_type);
  EXPECT_EQ(message_of([&] { call_builtin(bi_defvar, {x, fix(1), str("d"), fix(2)}); }), msg::too_many_arguments);
}

TEST_F(SymbolTest, Defparameter) {
  Node* x = sym("X");
  set_symbol_value(x, fix(5));
  // Unlike DEFVAR, this replaces an existing value, here 5 by 6, and it requires a value argument.
  EXPECT_EQ(call_builtin(bi_defparameter, {x, fix(6)}), x);
  EXPECT_EQ(symbol_value(x), make_fixnum(6));
  EXPECT_EQ(x->flags, SYM_SPECIAL);
  EXPECT_EQ(message_of([&] { call_builtin(bi_defparameter, {x}); }), msg::too_few_arguments);
  EXPECT_EQ(message_of([&] { call_builtin(bi_defparameter, {s_t, fix(1)}); }), msg::cant_assign_constant);
}

TEST_F(SymbolTest, Defconstant) {
  Node* k = sym("K");
  EXPECT_EQ(call_builtin(bi_defconstant, {k, fix(1)}), k);
  EXPECT_EQ(k->flags, SYM_SPECIAL | SYM_CONSTANT);
  // Defining the constant again with the same value is silent, so loading the same definitions
  // twice gives no warning.
  call_builtin(bi_defconstant, {k, fix(1), str("doc")});
  EXPECT_EQ(error_output(), "");
  // A different value draws a warning but is still stored; it is not an error.
  call_builtin(bi_defconstant, {k, fix(2)});
  EXPECT_EQ(error_output(), "WARNING-- redefinition of constant K\n");
  EXPECT_EQ(symbol_value(k), make_fixnum(2));
  // EQL, not EQ: two equal large fixnums are the same constant value.
  call_builtin(bi_defconstant, {k, keep(new_fixnum(100000))});
  // Takes away the warning caused by the change from 2 to 100000. Reading the output also empties
  // it, so the check below sees just what the second definition writes.
  error_output();
  call_builtin(bi_defconstant, {k, keep(new_fixnum(100000))});
  EXPECT_EQ(error_output(), "");

  EXPECT_EQ(message_of([&] { call_builtin(bi_defconstant, {NIL, fix(1)}); }), msg::cant_redefine_nil);
  Node* v = sym("V");
  call_builtin(bi_defvar, {v, fix(1)});
  // V is already special through DEFVAR, and the built-in refuses to turn such a variable into a
  // constant even when the value stays 1.
  EXPECT_EQ(error_of([&] { call_builtin(bi_defconstant, {v, fix(1)}); }),
            "error: can't make special variable into a constant - V");
  EXPECT_EQ(message_of([&] { call_builtin(bi_defconstant, {k, fix(1), str("d"), fix(2)}); }),
            msg::too_many_arguments);
  // Called directly, define_constant does not make that check: V is still special from DEFVAR and
  // becomes a constant here without an error.
  define_constant(v, fix(3));
  EXPECT_EQ(v->flags, SYM_SPECIAL | SYM_CONSTANT);
}

TEST_F(SymbolTest, SurvivesCollections) {
  // Interned symbols live through their package; property lists and names
  // are rebuilt nowhere, so a collection must keep them intact.
  Node* s = sym("KEPT");
  // The value string is reachable just through the property list, so a collector that did not
  // follow that list would free it.
  put_property(s, str("value"), sym("P"));
  int64_t collections = store.collections;
  // The conses are dropped at once; they serve to use up free nodes until a collection starts. The
  // assertion after the loop makes sure that one did, since the checks below would prove nothing
  // otherwise.
  for (int i = 0; i < 25000; ++i) cons(NIL, NIL);
  ASSERT_GT(store.collections, collections);
  Node* again = NIL;
  EXPECT_EQ(find_symbol("KEPT", pkg_user, again), SYM_INTERNAL);
  // The same address must come back: collecting may neither move the symbol nor replace it with a
  // new one of the same name.
  EXPECT_EQ(again, s);
  EXPECT_STREQ(string_chars(get_property(s, enter_symbol("P"))), "value");
}

}  // namespace
