// The initial environment: packages, built-in symbols, special variables,
// standard streams and one SUBR or FSUBR per function-table entry.
#include "toplevel/init_env.h"

#include "kernel/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "numbers/random.h"
#include "objects/objects.h"
#include "reader/readtable.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/functable.h"
#include "toplevel/startup.h"
#include "toplevel/hooks.h"
#include "kernel/context.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vorle {

namespace {

// The special forms of the evaluator whose native frames hold nothing but
// node pointers and the evaluator's own guards: a jump may leave them by
// longjmp (kernel/context.h).
bool jump_safe_form(Builtin entry) {
  // Matching is by routine address, so a table entry counts under whatever Lisp name it has. A
  // routine left off this list gets jump_safe 0 in install_function_table.
  static const Builtin forms[] = {
      bi_cond,   bi_case,      bi_and,          bi_or,     bi_if,          bi_when,    bi_unless,
      bi_progn,  bi_prog1,     bi_prog2,        bi_let,    bi_let_star,    bi_quote,   bi_function,
      bi_lambda, bi_setq,      bi_defun,        bi_defmacro, bi_flet,      bi_labels,  bi_macrolet,
      bi_tagbody, bi_go,       bi_block,        bi_return, bi_return_from, bi_prog,    bi_prog_star,
      bi_loop,   bi_do,        bi_do_star,      bi_dolist, bi_dotimes,     bi_catch,   bi_throw,
      bi_unwind_protect, bi_errset, bi_multiple_value_prog1, bi_nth_value};
  for (Builtin f : forms)
    if (f == entry) return true;
  return false;
}

// Start-up symbols are created external in VORLE (keywords in KEYWORD).
Node* enter_builtin(const char* name) { return enter_builtin_symbol(name); }

// The flags are replaced as a whole, not OR-ed in: a later make_special on the same symbol would
// drop SYM_CONSTANT.
void make_constant(Node* sym, Node* value) {
  set_symbol_value(sym, value);
  sym->flags = SYM_SPECIAL | SYM_CONSTANT;
}

void make_special(Node* sym, Node* value) {
  set_symbol_value(sym, value);
  sym->flags = SYM_SPECIAL;
}

// The status line of the interrupt keys goes to *ERROR-OUTPUT*.
void write_status_line(const char* text) {
  NativeSection native;  // called from the console, whose frames must not be jumped over
  // Both tests are needed: the variable is NIL until enter_symbols has assigned it, and after that
  // the symbol may still have no value. In either case the text goes straight to the console.
  if (sv_error_output != NIL && symbol_value(sv_error_output) != unbound)
    stream_put_string(symbol_value(sv_error_output), text);
  else
    console_puts(text);
}

Node* make_big_constant(bool minus_one) {
  Node* b = new_bignum(2);
  if (minus_one) {
    b->digits[0] = 1;
    b->digits[2] = 1;
  }
  return b;
}

}  // namespace

// Needs the packages and symbols that enter_symbols sets up, and must run before anything copies a
// built-in's function cell. Entries without a name are skipped but still use up their index.
void install_function_table() {
  for (int i = 0; i < FUNCTION_TABLE_ENTRIES; ++i) {
    const FunctionEntry& e = function_table[i];
    if (!e.name) continue;
    Node* sym = enter_builtin(e.name);
    Protect guard{sym};
    // The low five bits of kind are the node type and bit 5 is the sets_values flag, so a kind of
    // 0x20 + t gives type t with sets_values 1. The index i is stored in the node so that
    // function_table[subr.index] leads back to the entry, as DESCRIBE does to find the name.
    Node* subr = new_subr(e.entry, e.kind & 0x1F, i);
    subr->subr.sets_values = static_cast<uint8_t>((e.kind >> 5) & 1);
    subr->subr.jump_safe = jump_safe_form(e.entry) ? 1 : 0;
    set_symbol_function(sym, subr);
  }
}

// Runs at start-up from build_initial_environment and is also handed to the image code as a hook
// by install_hooks. It therefore has to bear repetition: the unbound marker and the two bignum
// constants are made only when absent, while the streams are made anew each time.
void enter_symbols() {
  pkg_vorle = find_package("VORLE");
  pkg_keyword = find_package("KEYWORD");
  pkg_user = find_package("USER");
  sv_package = enter_builtin("*PACKAGE*");
  Node* saved_package = symbol_value(sv_package);
  Protect guard{saved_package};
  set_symbol_value(sv_package, pkg_vorle);

  // The marker is its own value, so reading its value cell gives unbound as well. It has to exist
  // before the comparisons with unbound further down.
  if (unbound == NIL) {
    unbound = new_symbol("U");
    set_symbol_value(unbound, unbound);
  }

  set_symbol_package(NIL, pkg_vorle);
  import_symbol(NIL, pkg_vorle);
  export_symbol(NIL, pkg_vorle);

  s_t = enter_builtin("T");
  make_constant(s_t, s_t);
  s_internal_time_units_per_second = enter_builtin("INTERNAL-TIME-UNITS-PER-SECOND");
  make_constant(s_internal_time_units_per_second, make_fixnum(1000));
  s_pi = enter_builtin("PI");
  // Given as its bit pattern, the double nearest to pi does not depend on any decimal conversion.
  make_constant(s_pi, make_flonum(std::bit_cast<double>(uint64_t{0x400921FB54442D18})));

// Each entry of the list becomes one assignment, which points the C++ variable at the symbol of
// that name.
#define VORLE_SYMBOL(var, name) var = enter_builtin(name);
#include "kernel/symbol_list.h"
#undef VORLE_SYMBOL

  // The standard streams match the current process.
  Node* console = new_file_stream(2, FS_INPUT | FS_OUTPUT);
  // The stream is held in a local only until the first make_special, and it is used again after
  // new_file_stream may have allocated.
  Protect streams{console};
  make_special(sv_error_output, console);
  make_special(sv_terminal_io, console);
  // Input and output share the console stream only when they are terminals. With output sent to a
  // file, for example, *STANDARD-OUTPUT* gets its own stream on descriptor 1 while errors stay on
  // descriptor 2.
  make_special(sv_standard_input, stdin_is_terminal ? console : new_file_stream(0, FS_INPUT));
  make_special(sv_standard_output, stdout_is_terminal ? console : new_file_stream(1, FS_OUTPUT));
  make_special(sv_debug_io, console);
  make_special(sv_trace_output, console);

  status_line_writer = write_status_line;

  make_special(sv_origin_marker, s_t);

  // Builds the slot list ((s_data NIL)), one slot with NIL after its name.
  Node* slot = cons(s_data, cons(NIL, NIL));
  Protect slot_guard{slot};
  Node* slots = cons(slot, NIL);
  put_property(s_random_state, slots, sv_struct_slots);

  set_symbol_value(sv_package, saved_package);

  if (symbol_value(s_big0) == unbound) make_constant(s_big0, make_big_constant(false));
  if (symbol_value(s_big_minus1) == unbound) make_constant(s_big_minus1, make_big_constant(true));
}

void build_initial_environment() {
  install_hooks();
  package_setup();
  enter_symbols();
  install_initial_readtable();
  objects_init();
  // These three symbols exist before the variable unbound is first assigned, so their function
  // cells are given the marker by hand.
  set_symbol_function(unbound, unbound);
  set_symbol_function(sv_package, unbound);
  set_symbol_function(NIL, unbound);

  Node* specials[] = {sv_preserve_whitespace, sv_evalhook,    sv_applyhook, sv_tracelist,
                      sv_tracenable,          sv_tracelimit,  sv_breakenable, sv_gc_flag,
                      sv_gc_hook,             sv_read_base,   sv_print_base, sv_float_format,
                      sv_print_level,         sv_print_length, sv_read_suppress,
                      sv_displace_macros,     sv_startup_functions};
  for (Node* s : specials) make_special(s, NIL);
  make_special(sv_random_state, make_random_state(1));
  make_special(sv_print_case, k_upcase);
  make_special(sv_readtable_case, k_upcase);
  make_special(sv_load_file_arguments, s_t);

  Node* saved = symbol_value(sv_package);
  Protect guard{saved};
  set_symbol_value(sv_package, pkg_vorle);
  install_function_table();
  struct Alias {
    const char* name;
    const char* from;
  } aliases[] = {{"NOT", "NULL"},    {"FIRST", "CAR"},   {"SECOND", "CADR"},
                 {"THIRD", "CADDR"}, {"FOURTH", "CADDDR"}, {"REST", "CDR"}};
  // An alias shares the SUBR node of its source, so FIRST carries the table index of CAR. The help
  // functions keep the same six pairs to report such names as themselves; a change here belongs
  // there too.
  for (auto& a : aliases) {
    Node* from = enter_builtin(a.from);
    Protect g{from};
    Node* to = enter_builtin(a.name);
    set_symbol_function(to, symbol_function(from));
  }
  // Takes the function object as it is now, so the table must be installed already. Redefining
  // TOP-LEVEL-LOOP later does not change this variable.
  make_special(sv_top_level_loop, symbol_function(enter_builtin("TOP-LEVEL-LOOP")));
  // A type name COERCE takes besides the built-in type symbols.
  enter_builtin("SIMPLE-VECTOR");
  // The bounds of the FIXNUM range, as constants.
  for (int32_t bound : {INT32_MAX, INT32_MIN}) {
    // The sign picks the name: 2147483647 is the positive bound and -2147483648 the negative one.
    Node* sym = enter_builtin(bound > 0 ? "MOST-POSITIVE-FIXNUM" : "MOST-NEGATIVE-FIXNUM");
    Protect g{sym};
    make_constant(sym, make_fixnum(bound));
  }
  set_symbol_value(sv_package, pkg_user);
}

}  // namespace vorle
