// Structures: the special form DEFSTRUCT, the primitives %MAKE-STRUCT,
// %COPY-STRUCT, %STRUCT-REF, %STRUCT-SET and %STRUCT-TYPE-P, and the builder
// of #S(...) literals.
//
// DEFSTRUCT writes ordinary LAMBDA closures whose bodies call the
// primitives: a constructor with one &KEY parameter per slot, a predicate, a
// copier, and for each slot a reader and (as the reader's *SETF* property) a
// writer.  Slot defaults are closures of no arguments over the DEFSTRUCT's
// environments, so each constructor call without the keyword evaluates the
// form anew where it was written.
#include "data/structs.h"
#include "symbols/documentation.h"

#include "data/data_messages.h"
#include "data/hash_index.h"
#include "data/hashtable.h"
#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "reader/dispatch.h"
#include "kernel/list_builder.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"

#include <string>

namespace vorle {

Node* intern_in_current_package(const char* name, int64_t length) {
  Node* package = symbol_value(sv_package);
  if (!package_live(package)) bad_argument(package);
  return intern_symbol(name, length, package);
}

namespace {

std::string print_name(Node* sym) {
  Node* pname = symbol_pname(sym);
  return std::string(string_chars(pname), static_cast<size_t>(string_length(pname)));
}

Node* intern_named(const std::string& name) {
  return intern_in_current_package(name.data(), static_cast<int64_t>(name.size()));
}

// A closure over no environment: (LAMBDA params body-form).
Node* plain_closure(Node* name, Node* params, Node* form) {
  Protect guard{name, params, form};
  Node* body = cons(form, NIL);
  return make_closure(name, s_lambda, params, body, NIL, NIL);
}

// (LAMBDA (S) (%STRUCT-REF S k)) stored as the function of sym, and
// (LAMBDA (S X) (%STRUCT-SET S k X)) as its *SETF* property.
void define_accessor(Node* sym, int index) {
  Node* k = NIL;
  Node* form = NIL;
  Node* params = NIL;
  Node* fn = NIL;
  Protect guard{sym, k, form, params, fn};
  k = make_fixnum(index);
  form = cons(k, NIL);
  form = cons(s_s, form);
  form = cons(s_pct_struct_ref, form);
  params = cons(s_s, NIL);
  fn = plain_closure(sym, params, form);
  define_function(sym, fn);

  form = cons(s_x, NIL);
  form = cons(k, form);
  form = cons(s_s, form);
  form = cons(s_pct_struct_set, form);
  params = cons(s_x, NIL);
  params = cons(s_s, params);
  fn = plain_closure(NIL, params, form);
  put_property(sym, fn, sv_setf);
}

// The default of a slot: a one-element list holding a closure of no
// arguments with the form as its body, over the current environments.
Node* init_closure(Node* form) {
  Protect guard{form};
  Node* body = cons(form, NIL);
  Node* fn = make_closure(NIL, s_lambda, NIL, body, lex_env, fun_env);
  return cons(fn, NIL);
}

// The state of one DEFSTRUCT: the name, the conc prefix in force, the slot
// entries so far ((slot-name init) ...) and the next slot index.
struct Definition {
  Node* name = NIL;
  Node* specs = NIL;
  Node* specs_tail = NIL;
  std::string prefix;
  int next_index = 1;
};

void add_slot(Definition& d, Node* slot_name, Node* init) {
  Protect guard{slot_name, init};
  define_accessor(intern_named(d.prefix + print_name(slot_name)), d.next_index++);
  Node* spec = cons(init, NIL);
  spec = cons(slot_name, spec);
  Node* cell = cons(spec, NIL);
  if (d.specs_tail == NIL)
    d.specs = cell;
  else
    d.specs_tail->cdr = cell;
  d.specs_tail = cell;
}

// The entry (slot-name init) of the slot named slot_name among those added
// so far, or NIL.
Node* find_spec(const Definition& d, Node* slot_name) {
  for (Node* p = d.specs; consp(p); p = p->cdr)
    if (consp(p->car) && p->car->car == slot_name) return p->car;
  return NIL;
}

// (:INCLUDE name override ...): the included type's slots first, with the
// prefix in force now, then the overrides of their defaults.
void include_type(Definition& d, Node* option) {
  Node* rest = option->cdr;
  if (!consp(rest) || !symbolp(rest->car)) signal_error(datamsg::expecting_structure_name);
  Node* specs = get_property(rest->car, sv_struct_slots);
  Protect guard{option, rest, specs};
  for (int64_t steps = 0; consp(specs); specs = specs->cdr) {
    if (++steps > store.total_nodes) signal_error(msg::circular_list);
    Node* spec = specs->car;
    if (!consp(spec) || !consp(spec->cdr) || !symbolp(spec->car)) continue;
    add_slot(d, spec->car, spec->cdr->car);
  }
  for (rest = rest->cdr; consp(rest); rest = rest->cdr) {
    Node* over = rest->car;
    Node* slot_name = NIL;
    if (symbolp(over))
      slot_name = over;
    else if (consp(over) && symbolp(over->car))
      slot_name = over->car;
    else
      signal_error(datamsg::bad_slot_description, over);
    Node* spec = find_spec(d, slot_name);
    if (spec == NIL) signal_error(datamsg::unknown_slot_name, slot_name);
    Protect spec_guard{spec};
    Node* init = consp(over) && consp(over->cdr) ? init_closure(over->cdr->car) : NIL;
    spec->cdr->car = init;
  }
}

void process_option(Definition& d, Node* option) {
  if (symbolp(option)) signal_error(datamsg::unknown_option, option);
  if (!consp(option) || !symbolp(option->car)) signal_error(datamsg::bad_option_syntax, option);
  Node* key = option->car;
  Node* rest = option->cdr;
  if (key == k_conc_name) {
    if (!consp(rest) || !symbolp(rest->car)) signal_error(datamsg::expecting_symbol);
    d.prefix = print_name(rest->car);
  } else if (key == k_include) {
    include_type(d, option);
  } else if (key == k_print_function) {
    if (!consp(rest) || !symbolp(rest->car)) signal_error(datamsg::expecting_print_function);
    put_property(d.name, rest->car, sv_struct_print_function);
  } else {
    signal_error(datamsg::unknown_option, key);
  }
}

// A slot description: a symbol, or (slot-name init-form ...) of which only
// the first form counts.
void process_slot(Definition& d, Node* desc) {
  if (symbolp(desc)) {
    add_slot(d, desc, NIL);
    return;
  }
  if (!consp(desc) || !symbolp(desc->car)) signal_error(datamsg::bad_slot_description, desc);
  Protect guard{desc};
  Node* init = consp(desc->cdr) ? init_closure(desc->cdr->car) : NIL;
  add_slot(d, desc->car, init);
}

// MAKE-name, name-P and COPY-name.
void define_functions(Definition& d) {
  Node* sym = NIL;
  Node* quoted = NIL;
  Node* form = NIL;
  Node* params = NIL;
  Protect guard{sym, quoted, form, params};
  quoted = cons(d.name, NIL);
  quoted = cons(s_quote, quoted);
  std::string name = print_name(d.name);

  // (LAMBDA (&KEY (slot init) ...) (%MAKE-STRUCT (QUOTE name) slot ...)),
  // over the DEFSTRUCT's environments so that defaults see them.
  {
    ListBuilder keys;
    ListBuilder vars;
    for (Node* p = d.specs; consp(p); p = p->cdr) {
      Node* spec = p->car;
      Node* entry = cons(spec->cdr->car, NIL);
      Protect entry_guard{entry};
      entry = cons(spec->car, entry);
      keys.add(entry);
      vars.add(spec->car);
    }
    params = cons(s_amp_key, keys.list());
    form = cons(quoted, vars.list());
    form = cons(s_pct_make_struct, form);
    form = cons(form, NIL);
    sym = intern_named("MAKE-" + name);
    define_function(sym, make_closure(sym, s_lambda, params, form, lex_env, fun_env));
  }

  // (LAMBDA (X) (%STRUCT-TYPE-P (QUOTE name) X))
  form = cons(s_x, NIL);
  form = cons(quoted, form);
  form = cons(s_pct_struct_type_p, form);
  params = cons(s_x, NIL);
  sym = intern_named(name + "-P");
  define_function(sym, plain_closure(sym, params, form));

  // (LAMBDA (X) (%COPY-STRUCT X))
  form = cons(s_x, NIL);
  form = cons(s_pct_copy_struct, form);
  params = cons(s_x, NIL);
  sym = intern_named("COPY-" + name);
  define_function(sym, plain_closure(sym, params, form));
}

Node* structure_argument() { return next_argument_of_type(STRUCT); }

// The index argument of %STRUCT-REF and %STRUCT-SET: a FIXNUM from 0 (the
// type) to the last slot, else "bad structure reference" showing the
// structure.
int64_t structure_index(Node* s) {
  Node* k = next_fixnum_argument();
  int64_t i = fixnum_value(k);
  if (i < 0 || i >= vector_size(s)) signal_error(datamsg::bad_structure_reference, s);
  return i;
}

}  // namespace

// (DEFSTRUCT name-and-options [documentation] slot-description ...)
Node* bi_defstruct() {
  Definition d;
  Protect guard{d.name, d.specs, d.specs_tail};
  Node* head = next_argument();
  Node* options = NIL;
  if (symbolp(head)) {
    d.name = head;
  } else if (consp(head) && symbolp(head->car)) {
    d.name = head->car;
    options = head->cdr;
  } else {
    bad_argument(head);
  }
  d.prefix = print_name(d.name) + "-";

  // The argument forms stay on the argument stack, so everything taken from
  // them is reachable while the definition is built.
  for (; consp(options); options = options->cdr) process_option(d, options->car);
  Node* doc = more_arguments() && stringp(*arg_ptr) ? next_argument() : NIL;
  while (more_arguments()) process_slot(d, next_argument());

  put_property(d.name, d.specs, sv_struct_slots);
  define_functions(d);
  // Kept for DOCUMENTATION; a definition without one forgets an older one.
  set_documentation(d.name, DocKind::Structure, doc);
  return d.name;
}

// (%MAKE-STRUCT type value ...)
Node* bi_pct_make_struct() {
  Node* type = next_symbol_argument();
  int n = arg_count;
  Node* s = new_struct(type, n);
  for (int i = 0; i < n; ++i) s->slots[i + 1] = arg_ptr[i];
  arg_ptr += n;
  arg_count = 0;
  return s;
}

Node* bi_pct_copy_struct() {
  Node* s = structure_argument();
  last_argument();
  Protect guard{s};
  Node* copy = new_vector_of_type(STRUCT, vector_size(s));
  for (int64_t i = 0; i < vector_size(s); ++i) copy->slots[i] = s->slots[i];
  // A copied hash table shares its buckets with the original: a change
  // through either is a change behind the other's index.
  if (is_hash_table(s)) {
    hash_index_expose(s);
    hash_index_expose(copy);
  }
  return copy;
}

Node* bi_pct_struct_ref() {
  Node* s = structure_argument();
  int64_t i = structure_index(s);
  last_argument();
  if (is_hash_table(s)) hash_index_expose(s);
  return vector_ref(s, i);
}

Node* bi_pct_struct_set() {
  Node* s = structure_argument();
  int64_t i = structure_index(s);
  Node* value = next_argument();
  last_argument();
  if (is_hash_table(s)) hash_index_expose(s);
  vector_set(s, i, value);
  return value;
}

Node* bi_pct_struct_type_p() {
  Node* type = next_symbol_argument();
  Node* x = next_argument();
  last_argument();
  return type_of(x) == STRUCT && vector_size(x) > 0 && vector_ref(x, 0) == type ? s_t : NIL;
}

Node* struct_from_literal(Node* list) {
  if (!consp(list) || !symbolp(list->car)) signal_error(datamsg::bad_structure_init_list, list);
  Node* rest = list->cdr;
  Node* item = NIL;
  Protect guard{list, rest, item};
  ListBuilder form;
  form.add(intern_named("MAKE-" + print_name(list->car)));
  for (int64_t steps = 0; consp(rest); rest = rest->cdr->cdr) {
    if (++steps > store.total_nodes) signal_error(msg::circular_list);
    Node* slot = rest->car;
    if (!symbolp(slot)) signal_error(datamsg::expecting_slot_name, slot);
    if (!consp(rest->cdr)) signal_error(datamsg::bad_structure_init_list, rest);
    Node* pname = symbol_pname(slot);
    form.add(intern_symbol(string_chars(pname), string_length(pname), pkg_keyword));
    item = cons(rest->cdr->car, NIL);
    item = cons(s_quote, item);
    form.add(item);
  }
  return evaluate(form.list());
}

// The reader's #S syntax builds its structures here from the start.
[[maybe_unused]] const bool struct_literal_registered = (read_struct_hook = struct_from_literal, true);

}  // namespace vorle
