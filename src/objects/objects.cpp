// Classes, instances and messages.
#include "objects/objects.h"

#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "objects/object_messages.h"
#include "printer/print.h"
#include "kernel/code_writes.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/functable.h"
#include "kernel/messages.h"

namespace vorle {

Node* class_class = NIL;
Node* object_class = NIL;

namespace {

// Function-table indices of the built-in methods.
constexpr int ENTRY_CLASS_NEW = 10;
constexpr int ENTRY_CLASS_ISNEW = 11;
constexpr int ENTRY_CLASS_ANSWER = 12;
constexpr int ENTRY_OBJECT_ISNEW = 13;
constexpr int ENTRY_OBJECT_CLASS = 14;
constexpr int ENTRY_OBJECT_SHOW = 15;
constexpr int ENTRY_OBJECT_PRIN1 = 16;

inline Node* object_slot(const Node* o, int i) { return vector_ref(o, i); }

// A class slot, or NIL when the node is too small to be a class.
inline Node* class_slot(const Node* k, int slot) {
  return objectp(k) && vector_size(k) > slot ? vector_ref(k, slot) : NIL;
}

// IVARCNT or IVARTOTAL of a class, which must be a FIXNUM.
int class_count(const Node* k, int slot) {
  Node* n = class_slot(k, slot);
  if (!fixnump(n)) signal_error(objmsg::bad_ivar_count);
  return fixnum_value(n);
}

// The next class up the chain; a superclass slot that holds no object ends it.
inline Node* superclass_of(const Node* k) {
  Node* s = class_slot(k, CLASS_SUPERCLASS);
  return objectp(s) ? s : NIL;
}

// The message entry (selector . method) for the selector in the chain from
// klass up, and the class it was found in; NIL when none answers.
Node* find_message(Node* klass, Node* selector, Node*& found_in) {
  for (Node* k = klass; k != NIL; k = superclass_of(k)) {
    for (Node* m = class_slot(k, CLASS_MESSAGES); consp(m); m = m->cdr) {
      Node* entry = m->car;
      if (consp(entry) && entry->car == selector) {
        found_in = k;
        return entry;
      }
    }
  }
  return NIL;
}

// Dispatches the selector to the object starting at klass.  The argument
// cursor addresses the message's further arguments on the argument stack; the
// slot just below it (the argument consumed last) takes the object, so the
// method receives the object first without any copying.
Node* dispatch(Node* object, Node* klass, Node* selector) {
  Node* found_in = NIL;
  Protect guard{object, klass, selector, found_in};
  Node* entry = find_message(klass, selector, found_in);
  if (entry == NIL) signal_error(objmsg::no_method, selector);
  *--arg_ptr = object;
  ++arg_count;
  Node* method = entry->cdr;
  Node* value;
  if (method != NIL && type_of(method) == SUBR) {
    value = one_value(method->entry());
  } else if (method != NIL && closurep(method) && closure_type(method) == s_lambda) {
    value = run_method(object, found_in, entry);
    // A closure takes all of its arguments.
    arg_ptr += arg_count;
    arg_count = 0;
  } else {
    signal_error(objmsg::bad_method, method);
  }
  if (selector == k_new && value != NIL) {
    // The new object is initialised with the arguments :NEW left over; the
    // value of :ISNEW is not used.
    Protect keep{value};
    dispatch(value, object_slot(value, 0), k_isnew);
    return one_value(value);
  }
  return value;
}

// The innermost object frame (object . class) of the lexical environment.
Node* current_object_frame() {
  for (Node* env = lex_env; consp(env); env = env->cdr) {
    Node* frame = env->car;
    if (object_frame(frame)) return frame;
  }
  return NIL;
}

// Finds the place of a variable of an object frame: an instance-variable slot
// of the object or an element of a class's CVALS vector.
Node** variable_place(Node* frame, Node* sym) {
  Node* object = frame->car;
  for (Node* k = frame->cdr; k != NIL; k = superclass_of(k)) {
    int index = class_count(k, CLASS_IVARTOTAL) - class_count(k, CLASS_IVARCNT);
    for (Node* v = class_slot(k, CLASS_IVARS); consp(v); v = v->cdr, ++index) {
      if (v->car != sym) continue;
      if (index < 0 || index + 1 >= vector_size(object)) signal_error(objmsg::bad_ivar_count);
      return &object->slots[index + 1];
    }
    Node* values = class_slot(k, CLASS_CVALS);
    int j = 0;
    for (Node* v = class_slot(k, CLASS_CVARS); consp(v); v = v->cdr, ++j) {
      if (v->car != sym) continue;
      if (!arrayp(values) || j >= vector_size(values)) break;
      return &values->slots[j];
    }
  }
  return nullptr;
}

bool lookup_object_variable(Node* frame, Node* sym, Node*& value) {
  Node** place = variable_place(frame, sym);
  if (!place) return false;
  value = *place;
  return true;
}

bool assign_object_variable(Node* frame, Node* sym, Node* value) {
  Node** place = variable_place(frame, sym);
  if (!place) return false;
  *place = value;
  return true;
}

// The printer's way to show an object: (SEND object :PRIN1 stream).
void print_by_message(Node* stream, Node* object) {
  Node* args[] = {stream};
  Protect guard{args[0]};
  send_message(object, k_prin1, 1, args);
}

// The optional stream of :SHOW and :PRIN1: absent or NIL, *STANDARD-OUTPUT*.
Node* optional_method_stream() {
  Node* stream = symbol_value(sv_standard_output);
  if (more_arguments()) {
    if (*arg_ptr == NIL)
      next_argument();
    else
      stream = next_stream_argument(true);
  }
  last_argument();
  return stream;
}

// A list argument of a method: NIL or a cons.
Node* next_optional_list(bool required) {
  if (!required && !more_arguments()) return NIL;
  return next_list_argument();
}

int64_t list_length_checked(Node* list) {
  int64_t n = 0;
  for (Node* p = list; consp(p); p = p->cdr)
    if (++n > store.total_nodes) signal_error(msg::circular_list, list);
  return n;
}

Node* method_subr(int index) {
  return new_subr(function_table[index].entry, SUBR, index);
}

// Pushes (selector . method) on the front of the class's MESSAGES.
void add_builtin_method(Node* klass, Node* selector, int index) {
  Protect guard{klass, selector};
  Node* subr = method_subr(index);
  Node* entry = cons(selector, subr);
  klass->slots[CLASS_MESSAGES] = cons(entry, klass->slots[CLASS_MESSAGES]);
}

// A class made at start-up: an object of CLASS (NIL while CLASS itself is
// made) with the given instance-variable count, print name and superclass.
Node* make_startup_class(Node* name, int count, Node* klass, Node* super) {
  Node* k = NIL;
  Protect guard{name, klass, super, k};
  k = new_object(klass, CLASS_IVAR_COUNT);
  k->slots[CLASS_IVARCNT] = make_fixnum(count);
  k->slots[CLASS_IVARTOTAL] = make_fixnum(count);
  k->slots[CLASS_PNAME] = make_string(symbol_name(name));
  k->slots[CLASS_SUPERCLASS] = super;
  set_symbol_value(name, k);
  name->flags = SYM_SPECIAL | SYM_CONSTANT;
  return k;
}

void install_hooks() {
  object_frame_lookup = lookup_object_variable;
  object_frame_assign = assign_object_variable;
  object_printer = print_by_message;
}

}  // namespace

void objects_init() {
  Node* class_symbol = enter_builtin_symbol("CLASS");
  Node* object_symbol = NIL;
  Protect guard{class_symbol, object_symbol};
  class_class = make_startup_class(class_symbol, CLASS_IVAR_COUNT, NIL, NIL);
  class_class->slots[0] = class_class;
  static const char* const ivar_names[] = {"PNAME",      "IVARTOTAL", "IVARCNT", "SUPERCLASS",
                                           "CVALS",      "CVARS",     "IVARS",   "MESSAGES"};
  for (const char* n : ivar_names) {
    Node* sym = enter_builtin_symbol(n);
    class_class->slots[CLASS_IVARS] = cons(sym, class_class->slots[CLASS_IVARS]);
  }
  add_builtin_method(class_class, k_new, ENTRY_CLASS_NEW);
  add_builtin_method(class_class, k_isnew, ENTRY_CLASS_ISNEW);
  add_builtin_method(class_class, enter_builtin_symbol(":ANSWER"), ENTRY_CLASS_ANSWER);

  object_symbol = s_object;
  object_class = make_startup_class(object_symbol, 0, class_class, NIL);
  class_class->slots[CLASS_SUPERCLASS] = object_class;
  object_class->slots[CLASS_SUPERCLASS] = NIL;
  add_builtin_method(object_class, k_isnew, ENTRY_OBJECT_ISNEW);
  add_builtin_method(object_class, enter_builtin_symbol(":CLASS"), ENTRY_OBJECT_CLASS);
  add_builtin_method(object_class, enter_builtin_symbol(":SHOW"), ENTRY_OBJECT_SHOW);
  add_builtin_method(object_class, k_prin1, ENTRY_OBJECT_PRIN1);
  install_hooks();
}

void objects_relink() {
  Node* c = symbol_value(enter_builtin_symbol("CLASS"));
  class_class = objectp(c) ? c : NIL;
  Node* o = symbol_value(s_object);
  object_class = objectp(o) ? o : NIL;
  install_hooks();
}

Node* send_message(Node* object, Node* selector, int argc, Node** args) {
  Protect guard{object, selector};
  // A frame of its own keeps the arguments on the argument stack, where the
  // method expects them, with the selector's slot for the object.
  Node** frame = begin_frame(selector);
  arg_push(selector);
  for (int i = 0; i < argc; ++i) arg_push(args[i]);
  finish_frame(frame, argc + 1);
  CursorSave saved;
  arg_ptr = frame + 4;
  arg_count = argc;
  Node* v = dispatch(object, object_slot(object, 0), selector);
  pop_frame();
  return v;
}

// (SEND object selector arg...)
Node* bi_send() {
  Node* object = next_argument_of_type(OBJECT);
  Node* selector = next_symbol_argument();
  return dispatch(object, object_slot(object, 0), selector);
}

// (SEND-SUPER selector arg...): the lookup starts above the class of the
// running method.
Node* bi_send_super() {
  Node* frame = current_object_frame();
  if (frame == NIL) signal_error(objmsg::not_in_a_method);
  Node* selector = next_symbol_argument();
  Node* super = superclass_of(frame->cdr);
  if (super == NIL) signal_error(objmsg::no_method, selector);
  return dispatch(frame->car, super, selector);
}

// CLASS :NEW: a new instance with IVARTOTAL variables, all NIL.  The further
// arguments are left for :ISNEW.
Node* bi_class_new() {
  Node* klass = next_argument_of_type(OBJECT);
  int total = class_count(klass, CLASS_IVARTOTAL);
  if (total < 0) signal_error(objmsg::bad_ivar_count);
  return new_object(klass, total);
}

// CLASS :ISNEW ivars [cvars [superclass]]: initialises a new class.
Node* bi_class_isnew() {
  Node* klass = next_argument_of_type(OBJECT);
  Node* ivars = next_optional_list(true);
  Node* cvars = next_optional_list(false);
  Node* super = more_arguments() ? next_argument_of_type(OBJECT) : object_class;
  last_argument();
  if (vector_size(klass) <= CLASS_IVAR_COUNT) bad_argument(klass);
  Protect guard{klass, ivars, cvars, super};
  int64_t ivarcnt = list_length_checked(ivars);
  int64_t cvarcnt = list_length_checked(cvars);
  int super_total = class_count(super, CLASS_IVARTOTAL);
  klass->slots[CLASS_IVARS] = ivars;
  klass->slots[CLASS_CVARS] = cvars;
  klass->slots[CLASS_CVALS] = cvars == NIL ? NIL : new_vector(cvarcnt);
  klass->slots[CLASS_SUPERCLASS] = super;
  klass->slots[CLASS_IVARCNT] = make_fixnum(ivarcnt);
  klass->slots[CLASS_IVARTOTAL] = make_fixnum(ivarcnt + super_total);
  return klass;
}

// CLASS :ANSWER selector formals body: defines or replaces a method.
Node* bi_class_answer() {
  Node* klass = next_argument_of_type(OBJECT);
  Node* selector = next_symbol_argument();
  Node* formals = next_list_argument();
  Node* body = next_list_argument();
  last_argument();
  if (vector_size(klass) <= CLASS_IVAR_COUNT) bad_argument(klass);
  Node* entry = NIL;
  Protect guard{klass, selector, formals, body, entry};
  for (Node* m = klass->slots[CLASS_MESSAGES]; consp(m); m = m->cdr) {
    if (consp(m->car) && m->car->car == selector) {
      entry = m->car;
      break;
    }
  }
  if (entry == NIL) {
    entry = cons(selector, NIL);
    klass->slots[CLASS_MESSAGES] = cons(entry, klass->slots[CLASS_MESSAGES]);
  }
  formals = cons(s_self, formals);
  Node* method = make_closure(selector, s_lambda, formals, body, lex_env, fun_env);
  note_code_write(entry);
  entry->cdr = method;
  return klass;
}

Node* bi_object_isnew() {
  Node* object = next_argument();
  last_argument();
  return object;
}

Node* bi_object_class() {
  Node* object = next_argument_of_type(OBJECT);
  last_argument();
  return object_slot(object, 0);
}

// OBJECT :SHOW [stream]: the object, its class, then each class's own
// instance variables from the object's class upwards.
Node* bi_object_show() {
  Node* object = next_argument_of_type(OBJECT);
  Node* stream = optional_method_stream();
  Node* klass = NIL;
  Node* vars = NIL;
  Protect guard{object, stream, klass, vars};
  stream_put_string(stream, "Object is ");
  print_object(stream, object, true);
  stream_put_string(stream, ", Class is ");
  print_object(stream, object_slot(object, 0), true);
  stream_put_char(stream, '\n');
  for (klass = object_slot(object, 0); klass != NIL; klass = superclass_of(klass)) {
    int index = class_count(klass, CLASS_IVARTOTAL) - class_count(klass, CLASS_IVARCNT);
    for (vars = class_slot(klass, CLASS_IVARS); consp(vars); vars = vars->cdr, ++index) {
      stream_put_string(stream, "  ");
      print_object(stream, vars->car, true);
      stream_put_string(stream, " = ");
      Node* value = index >= 0 && index + 1 < vector_size(object) ? object_slot(object, index + 1) : NIL;
      print_object(stream, value, true);
      stream_put_char(stream, '\n');
    }
  }
  return object;
}

Node* bi_object_prin1() {
  Node* object = next_argument_of_type(OBJECT);
  Node* stream = optional_method_stream();
  Protect guard{object, stream};
  print_object_default(stream, object);
  return object;
}

}  // namespace vorle
