// The analysed evaluator (see eval/analysed.h).
//
// An Analysis owns the operations of one closure body.  An operation runs
// with the activation (Act) of the call: its frame slots, its current scope
// and the context frames its blocks and tagbodies registered.
//
// Local exits.  RETURN, RETURN-FROM and GO whose target is a block or
// tagbody of the same body leave by returning the marker `exit_mark`
// through the operations in between, each of which undoes its own state (an
// argument frame, a scope); the target takes the value from jump_value as a
// jump's catch path does.  Any other exit is a jump.
//
// Materialisation.  Each scope of the body (the parameters, a LET, a DO's
// variables, the frame of a block, a tagbody or a loop's pass) is one frame.
// Materialising builds, from the closure's environment inwards, the frames
// of the scopes active now as evaluation would have built them, each
// variable's entry made from its value; the registered context frames get
// their pending markers in those frames.  From then on lex_env is the
// current scope's frame, scopes entered later push frames of their own, and
// variables are read and assigned through their entries.
#include "eval/analysed.h"

#include "eval/binding.h"
#include "eval/eval.h"
#include "eval/eval_inline.h"
#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "kernel/context.h"
#include "kernel/env.h"
#include "kernel/errors.h"
#include "kernel/functable.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "store/gc.h"
#include "symbols/symbol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace vorle {

bool analysed_evaluation = [] {
  const char* v = std::getenv("VORLE_EVAL");
  return !(v && std::strcmp(v, "classic") == 0);
}();

namespace {

struct Op;
struct Act;
struct Analysis;
using OpRun = Node* (*)(const Op*, Act&);

// The marker of a local exit in flight; never seen by a program.
Node exit_node{};
Node* const exit_mark = &exit_node;


struct Scope {
  int parent = -1;
  int depth = 0;  // enclosing scopes
  // (symbol, slot) in the order of binding.
  std::vector<std::pair<Node*, int>> vars;
  // The frame of one pass of a DO, DOLIST or DOTIMES body: it holds the
  // marker of the pass's tagbody, which has no tags.
  bool pass = false;
};

// A block or tagbody of the body.
struct Target {
  bool tagbody = false;
  bool catcher = false;  // a CATCH: no lexical marker, only its environment
  Node* name = NIL;
  int scope = -1;
};

// Leaves are evaluated in place by their parent.
enum OpKind : uint8_t { OP_NODE, OP_LOCAL, OP_CONST };

struct Op {
  OpRun run = nullptr;
  OpKind kind = OP_NODE;
  uint8_t quick = 0;  // a Quick kind for calls of some built-ins
  Node* form = NIL;    // the form as written
  Node* sym = NIL;     // variable, function name, block name
  Node* value = NIL;   // constant
  int slot = -1;       // variable slot; hidden slot of loops
  int scope = -1;      // scope the operation opens
  int scope2 = -1;     // a second one (DO: variables inside the block frame)
  int pass_scope = -1; // the frame of a loop's pass
  int target = -1;     // block or tagbody it is, or leaves to
  int position = 0;    // GO: the element index to go on at
  int count = 0;
  Builtin entry = nullptr;  // the special form's built-in (its argument frame)
  std::vector<Op*> kids;
  std::vector<Node*> cells;  // the cons whose CAR is each kid's form
  std::vector<int> slots;    // binding slots
  std::vector<Node*> syms;   // binding symbols
  // The argument frame of a special form: its built-in and its elements.
  Node* fsubr = NIL;
  std::vector<Node*> frame_forms;
};

// A parameter beyond the required ones, in the order of binding.
struct Param {
  enum Kind : uint8_t { OPTIONAL, REST, KEY, AUX } kind;
  Node* sym = NIL;
  int loc = 0;
  Node* keyword = NIL;      // KEY
  Op* init = nullptr;       // its default's operation, or null for none
  Node* supplied = NIL;     // the supplied-p variable, or NIL
  int supplied_loc = 0;
};

struct Analysis {
  Node* body = NIL;
  std::vector<std::pair<Node*, int>> required;  // (symbol, location), NO_VAR for a special
  std::vector<Param> extra;     // &OPTIONAL, &REST, &KEY and &AUX
  bool has_keys = false;
  bool allow_other_keys = false;
  Node* lambda_list = NIL;
  Node* name = NIL;
  uint64_t epoch = 0;
  int nslots = 0;
  int nparams = 0;
  int fn_target = -1;  // the function's own block
  std::vector<Scope> scopes;
  std::vector<Target> targets;
  std::vector<std::unique_ptr<Op>> ops;
  std::vector<Op*> body_ops;
  std::vector<Node*> body_cells;
  bool usable = true;
};

struct Act {
  Node** slots;
  Node** args;  // the arguments, in the caller's frame
  Analysis* an;
  Node* closure;
  uint64_t epoch;
  bool mat;
  int scope;
  int nbound;
  int exit_target;
  int go_position;
  int ndepth;
  int cx_base;  // its context frames in registered_contexts
};

// The context frames of the running activations' blocks and tagbodies, each
// activation's from its cx_base on: (frame, target).
struct RegisteredContext {
  Context* cx;
  int target;
};
std::vector<RegisteredContext> registered_contexts(1024);
// Above the registrations of every running activation.
int registered_top = 0;

inline void set_depth(Act& A, int d) {
  A.ndepth = d;
  registered_top = A.cx_base + d;
}

inline bool stale(const Act& A) { return A.epoch != code_epoch; }

// ---------------------------------------------------------------------------
// Materialisation.

// Once materialised, lex_env is kept as the frame cell of the current
// scope; the frames of the scopes around it follow in its CDRs (each scope
// is one frame), down to the closure's environment.

// The frame cell of scope s, an enclosing scope of the current one.
Node* scope_cell(Act& A, int s) {
  Node* env = lex_env;
  for (int k = A.an->scopes[A.scope].depth - A.an->scopes[s].depth; k > 0; --k) env = env->cdr;
  return env;
}

// Where a variable lives before environments are made: a slot of the
// activation (loc >= 0) or, for a parameter the body never assigns, its
// argument in the caller's frame (loc = -1 - index).  Once made, every
// variable lives in its entry, found in lex_env as evaluation finds it.
constexpr int NO_VAR = INT32_MIN;

inline Node*& var_cell(Act& A, int loc) { return loc >= 0 ? A.slots[loc] : A.args[-1 - loc]; }

// The entry binding sym in the made frames (the analysis resolved sym to
// it, so no nearer binding of sym can be seen from here).
inline Node* lexical_entry(Node* sym) {
  for (Node* env = lex_env; consp(env); env = env->cdr)
    for (Node* e = env->car; consp(e); e = e->cdr)
      if (e->car->car == sym && consp(e->car)) return e->car;
  return NIL;
}

// Pushes a new frame cell for scope s holding its first n variables, made
// from their values.
void build_frame(Act& A, int s, int n) {
  const Scope& sc = A.an->scopes[s];
  lex_env = cons(NIL, lex_env);
  for (int i = 0; i < n && i < static_cast<int>(sc.vars.size()); ++i) {
    Node* sym = sc.vars[i].first;
    Node* entry = cons(sym, var_cell(A, sc.vars[i].second));
    Protect guard{entry};
    Node* link = cons(entry, lex_env->car);
    lex_env->car = link;
  }
}

// The marker of a pass's tagbody, which no GO can reach (it has no tags):
// (id NIL) in front of the pass's frame, the current one.
void add_pass_marker() {
  uint32_t id = ++next_context_id;
  if (id > 0x7fffffff) id = next_context_id = 1;
  Node* idn = make_fixnum(static_cast<int64_t>(id));
  Protect guard{idn};
  Node* rest = cons(NIL, NIL);
  Node* entry = cons(idn, rest);
  Protect keep{entry};
  Node* link = cons(entry, lex_env->car);
  lex_env->car = link;
}

void attach_context(Act& A, int i) {
  const RegisteredContext& r = registered_contexts[static_cast<size_t>(A.cx_base + i)];
  Context* cx = r.cx;
  const Target& t = A.an->targets[r.target];
  cx->saved_lex_env = scope_cell(A, t.scope);
  if (!t.catcher) defer_entry(*cx, t.tagbody ? ENTRY_TAGBODY : ENTRY_BLOCK);
}

void materialize(Act& A) {
  if (A.mat) return;
  // The chain of scopes, outermost first.
  int chain[256];
  int n = 0;
  for (int s = A.scope; s >= 0 && n < 256; s = A.an->scopes[s].parent) chain[n++] = s;
  lex_env = closure_env(A.closure);
  for (int i = n; i-- > 0;) {
    int s = chain[i];
    // A scope around the current one may be binding in sequence still (an
    // init form of a LET* or a parameter's default is running): its
    // variables not bound yet hold the unbound marker.
    const auto& vars = A.an->scopes[s].vars;
    int bound = static_cast<int>(vars.size());
    if (s == A.scope) {
      bound = A.nbound;
    } else {
      int k = 0;
      while (k < bound && var_cell(A, vars[static_cast<size_t>(k)].second) != unbound) ++k;
      bound = k;
    }
    build_frame(A, s, bound);
    if (A.an->scopes[s].pass) add_pass_marker();
  }
  A.mat = true;
  for (int i = 0; i < A.ndepth; ++i) attach_context(A, i);
}

void sync_activation() {
  Act& A = *static_cast<Act*>(current_activation);
  materialize(A);
  fun_env = NIL;
}

// Hands over to classic code in the activation's environment; answers the
// activation to put back.
void* enter_classic_from(Act& A) {
  materialize(A);
  fun_env = NIL;
  void* saved = current_activation;
  current_activation = nullptr;
  return saved;
}

// A form evaluated the classic way in the activation's environment (the
// counter is counted already).
Node* classic_eval(Act& A, Node* form) {
  Protect guard{form};
  materialize(A);
  fun_env = NIL;
  current_activation = nullptr;
  Node* v = symbol_value(sv_evalhook) != NIL ? hook_eval(form) : evaluate_unhooked(form);
  current_activation = &A;
  return v;
}

// Reading and assigning a variable of the body.
[[gnu::always_inline]] inline Node* read_var(Act& A, int loc, Node* sym) {
  if (A.mat) [[unlikely]] return lexical_entry(sym)->cdr;
  return var_cell(A, loc);
}
inline void write_var(Act& A, int loc, Node* sym, Node* v) {
  if (A.mat) [[unlikely]] lexical_entry(sym)->cdr = v;
  else var_cell(A, loc) = v;
}

// Enters scope s whose first n variables have their values in the slots.
inline void enter_scope(Act& A, int s, int n) {
  A.scope = s;
  A.nbound = n;
  if (A.mat) [[unlikely]] build_frame(A, s, n);
}

// Enters scope s to bind its variables in sequence: until bound, each holds
// the unbound marker.
inline void enter_sequential_scope(Act& A, int s) {
  for (const auto& v : A.an->scopes[static_cast<size_t>(s)].vars)
    if (v.second >= 0) A.slots[v.second] = unbound;
  enter_scope(A, s, 0);
}

// Goes back out to scope s, an enclosing scope of the current one.
inline void leave_to(Act& A, int s, int nbound) {
  if (A.mat) [[unlikely]] lex_env = scope_cell(A, s);
  A.scope = s;
  A.nbound = nbound;
}

// After a jump landed on a frame of scope s: the frame's restore() put
// back lex_env, which is the scope's cell once materialised.
inline void landed(Act& A, int s, int nbound) {
  A.scope = s;
  A.nbound = nbound;
}

// Binds variable i of the current scope (sequential binding).
inline void bind_next(Act& A, int slot, Node* sym, Node* v) {
  if (A.mat) [[unlikely]] {
    Protect guard{v};
    Node* entry = cons(sym, v);
    Protect keep{entry};
    Node* link = cons(entry, lex_env->car);
    lex_env->car = link;
  } else {
    A.slots[slot] = v;
  }
  ++A.nbound;
}

// Registers a context frame of target t; answers its depth.
[[gnu::always_inline]] inline int push_context(Act& A, Context* cx, int t) {
  int d = A.ndepth;
  size_t at = static_cast<size_t>(A.cx_base + d);
  if (at >= registered_contexts.size()) [[unlikely]] registered_contexts.resize(at * 2);
  registered_contexts[at] = {cx, t};
  set_depth(A, d + 1);
  if (A.mat) [[unlikely]] attach_context(A, d);
  return d;
}

// ---------------------------------------------------------------------------
// Running.

// Evaluates the form in cell's CAR through its operation k.
// A kid whose cell is NIL is an element of its special form's argument
// frame, which holds the forms the form was entered with; otherwise the
// form is read from its list now, as evaluation walks it.
[[gnu::noinline]] Node* slow_child(const Op* k, Node* cell, Act& A) {
  return classic_eval(A, cell == NIL ? k->form : cell->car);
}

[[gnu::noinline]] Node* unbound_local(const Op* k, Act& A) { return classic_eval(A, k->sym); }

[[gnu::always_inline]] inline Node* run_child(const Op* k, Node* cell, Act& A) {
  if (--eval_counter <= 0) [[unlikely]] poll_keyboard();
  if (symbol_value(sv_evalhook) != NIL || stale(A)) [[unlikely]] return slow_child(k, cell, A);
  switch (k->kind) {
    case OP_LOCAL: {
      Node* v = read_var(A, k->slot, k->sym);
      if (v == unbound) [[unlikely]] return unbound_local(k, A);
      return one_value(v);
    }
    case OP_CONST:
      return one_value(k->value);
    default:
      check_system_stack();
      return k->run(k, A);
  }
}

// The end of a block's or tagbody's frame (end_entry), also when a local
// exit passes it.
inline void leave_frame(Context& cx, Node*& v) {
  if (v != exit_mark) {
    end_entry(cx, v);
  } else {
    Node* none = NIL;
    end_entry(cx, none);
  }
}

inline void count_down() {
  if (--eval_counter <= 0) [[unlikely]] poll_keyboard();
}

// The argument frame a special form's evaluation pushes: the form's
// elements after the head.
[[gnu::noinline]] Node** push_form_frame_slowly(const Op* op) {
  Node** frame = begin_frame(op->fsubr);
  int argc = static_cast<int>(op->frame_forms.size());
  for (int i = 0; i < argc; ++i) arg_push(op->frame_forms[static_cast<size_t>(i)]);
  finish_frame(frame, argc);
  return frame;
}

[[gnu::always_inline]] inline Node** push_form_frame(const Op* op) {
  Node** frame = arg_sp;
  size_t argc = op->frame_forms.size();
  int64_t gap = frame - arg_fp;
  if (arg_end - arg_sp < static_cast<long>(argc) + 3 || gap > FIXNUM_CACHE_HIGH ||
      argc > static_cast<size_t>(FIXNUM_CACHE_HIGH)) [[unlikely]]
    return push_form_frame_slowly(op);
  frame[0] = small_fixnum(static_cast<int>(gap));
  frame[1] = op->fsubr;
  frame[2] = small_fixnum(static_cast<int>(argc));
  const Node* const* forms = op->frame_forms.data();
  for (size_t i = 0; i < argc; ++i) frame[3 + i] = const_cast<Node*>(forms[i]);
  arg_sp = frame + 3 + argc;
  arg_fp = frame;
  return frame;
}

Node* run_const(const Op* op, Act&) { return one_value(op->value); }

Node* run_local(const Op* op, Act& A) {
  Node* v = read_var(A, op->slot, op->sym);
  if (v == unbound) [[unlikely]] return classic_eval(A, op->sym);
  return one_value(v);
}

// A variable not bound in the body: the closure's environment, then the
// value cell, as evaluation searches.
Node* run_free(const Op* op, Act& A) {
  Node* sym = op->sym;
  if (!symbol_constant(sym)) [[likely]] {
    for (Node* env = closure_env(A.closure); consp(env); env = env->cdr) {
      Node* frame = env->car;
      if (frame == NIL) continue;
      if (object_frame(frame)) return classic_eval(A, sym);
      for (Node* e = frame; consp(e); e = e->cdr) {
        Node* entry = e->car;
        if (entry->car == sym && consp(entry)) {
          if (entry->cdr != unbound) [[likely]] return one_value(entry->cdr);
          return classic_eval(A, sym);
        }
      }
    }
  }
  Node* v = symbol_value(sym);
  if (v != unbound) [[likely]] return one_value(v);
  return classic_eval(A, sym);
}

// Assigns a variable not bound in the body, as set_value does.
void assign_free(Act& A, Node* sym, Node* v) {
  if (symbol_constant(sym)) signal_error(msg::cant_assign_constant, sym);
  for (Node* env = closure_env(A.closure); consp(env); env = env->cdr) {
    Node* frame = env->car;
    if (frame == NIL) continue;
    if (object_frame(frame)) {
      Protect guard{v};
      void* saved = enter_classic_from(A);
      set_value(sym, v);
      current_activation = saved;
      return;
    }
    for (Node* e = frame; consp(e); e = e->cdr) {
      Node* entry = e->car;
      if (entry->car == sym && consp(entry)) {
        entry->cdr = v;
        return;
      }
    }
  }
  set_symbol_value(sym, v);
}


Node* run_setq(const Op* op, Act& A) {
  push_form_frame(op);
  Node* v = NIL;
  size_t n = op->kids.size();
  for (size_t i = 0; i < n; ++i) {
    v = run_child(op->kids[i], op->cells[i], A);
    if (v == exit_mark) [[unlikely]] {
      pop_frame();
      return exit_mark;
    }
    if (op->slots[i] != NO_VAR) write_var(A, op->slots[i], op->syms[i], v);
    else assign_free(A, op->syms[i], v);
  }
  pop_frame();
  return one_value(v);
}

// SETF of symbols and of AREF, CAR and CDR places.  Each pair is, in
// op->slots, the variable's location (NO_VAR for a free one) or -1 - the
// place kind; kids hold, pair by pair, the value form then the place's
// argument forms.  Each value is computed before its place's arguments,
// and waits on the argument stack meanwhile.
enum PlaceKind { PLACE_AREF = 1, PLACE_CAR = 2, PLACE_CDR = 3 };
constexpr int PLACE_BASE = INT32_MIN + 8;  // op->slots[i] = PLACE_BASE + kind for a cons place

Node* run_setf(const Op* op, Act& A) {
  push_form_frame(op);
  Node* v = NIL;
  size_t pairs = op->slots.size();
  size_t k = 0;
  for (size_t i = 0; i < pairs; ++i) {
    int where = op->slots[i];
    bool cons_place = where > PLACE_BASE && where <= PLACE_BASE + PLACE_CDR;
    if (cons_place) {
      // A place whose head became a macro is expanded by the form itself.
      Node* f = symbol_function(op->syms[i]);
      if (closurep(f) && closure_type(f) == s_macro) [[unlikely]] {
        pop_frame();
        return classic_eval(A, op->form);
      }
    }
    v = run_child(op->kids[k], op->cells[k], A);
    ++k;
    if (v == exit_mark) [[unlikely]] {
      pop_frame();
      return exit_mark;
    }
    if (!cons_place) {
      if (where != NO_VAR) write_var(A, where, op->syms[i], v);
      else assign_free(A, op->syms[i], v);
      continue;
    }
    arg_push(v);
    Node* obj = run_child(op->kids[k], op->cells[k], A);
    ++k;
    if (obj == exit_mark) [[unlikely]] {
      pop_frame();
      return exit_mark;
    }
    int kind = where - PLACE_BASE;
    if (kind == PLACE_AREF) {
      arg_push(obj);
      Node* idx = run_child(op->kids[k], op->cells[k], A);
      ++k;
      if (idx == exit_mark) [[unlikely]] {
        pop_frame();
        return exit_mark;
      }
      if (!fixnump(idx)) bad_argument(idx);
      v = arg_sp[-2];
      store_indexed(arg_sp[-1], idx, v);
      arg_sp -= 2;
    } else {
      if (!consp(obj)) bad_argument(obj);
      v = arg_sp[-1];
      note_code_write(obj);
      if (kind == PLACE_CAR) obj->car = v;
      else obj->cdr = v;
      arg_sp -= 1;
    }
  }
  pop_frame();
  return one_value(v);
}

// Runs kids [from, to) as a body: the last one's values (count 1, NIL when
// there are none).
inline Node* run_seq(const Op* op, size_t from, Act& A) {
  Node* v = one_value(NIL);
  size_t n = op->kids.size();
  for (size_t i = from; i < n; ++i) {
    v = run_child(op->kids[i], op->cells[i], A);
    if (v == exit_mark) [[unlikely]] return exit_mark;
  }
  return v;
}

#define LEAVE_ON_EXIT(v)          \
  if ((v) == exit_mark) [[unlikely]] { \
    pop_frame();                  \
    return exit_mark;             \
  }

Node* run_if(const Op* op, Act& A) {
  push_form_frame(op);
  Node* t = run_child(op->kids[0], op->cells[0], A);
  LEAVE_ON_EXIT(t);
  Node* v;
  if (t != NIL) v = run_child(op->kids[1], op->cells[1], A);
  else if (op->kids.size() == 3) v = run_child(op->kids[2], op->cells[2], A);
  else v = one_value(NIL);
  pop_frame();
  return v;
}

Node* run_when(const Op* op, Act& A) {
  push_form_frame(op);
  Node* t = run_child(op->kids[0], op->cells[0], A);
  LEAVE_ON_EXIT(t);
  Node* v;
  if ((t != NIL) == (op->entry == bi_when)) v = run_seq(op, 1, A);
  else v = one_value(NIL);
  pop_frame();
  return v;
}

Node* run_progn(const Op* op, Act& A) {
  push_form_frame(op);
  Node* v = run_seq(op, 0, A);
  pop_frame();
  return v;
}

Node* run_and(const Op* op, Act& A) {
  push_form_frame(op);
  size_t n = op->kids.size();
  Node* v = one_value(op->entry == bi_and ? s_t : NIL);
  for (size_t i = 0; i < n; ++i) {
    v = run_child(op->kids[i], op->cells[i], A);
    LEAVE_ON_EXIT(v);
    if (i + 1 == n) break;
    if (op->entry == bi_and) {
      if (v == NIL) {
        v = one_value(NIL);
        break;
      }
    } else if (v != NIL) {
      v = one_value(v);
      break;
    }
  }
  pop_frame();
  return v;
}

// COND: kids are, clause by clause, the test then the clause's forms;
// op->slots[c] is the index of clause c's test, the clause ends where the
// next begins.
Node* run_cond(const Op* op, Act& A) {
  push_form_frame(op);
  size_t nclauses = op->slots.size();
  Node* v = one_value(NIL);
  for (size_t c = 0; c < nclauses; ++c) {
    size_t first = static_cast<size_t>(op->slots[c]);
    size_t end = c + 1 < nclauses ? static_cast<size_t>(op->slots[c + 1]) : op->kids.size();
    Node* t = run_child(op->kids[first], op->cells[first], A);
    LEAVE_ON_EXIT(t);
    if (t == NIL) continue;
    v = one_value(t);
    for (size_t i = first + 1; i < end; ++i) {
      v = run_child(op->kids[i], op->cells[i], A);
      LEAVE_ON_EXIT(v);
    }
    pop_frame();
    return v;
  }
  pop_frame();
  return one_value(NIL);
}

// LET and LET*: kids are the init forms (null for none) then the body, from
// op->count on.
// The special variables of a LET are bound dynamically (op->slots[i] is
// -1): in a parallel LET after every init form is evaluated, newest first,
// the pending (symbol value) pairs waiting on the argument stack meanwhile.
Node* run_let(const Op* op, Act& A) {
  push_form_frame(op);
  int saved_scope = A.scope;
  int saved_bound = A.nbound;
  Node* saved_dyn = dyn_env;
  Node** pending = arg_sp;
  int nvars = static_cast<int>(op->slots.size());
  bool sequential = op->entry == bi_let_star;
  if (sequential) enter_sequential_scope(A, op->scope);
  for (int i = 0; i < nvars; ++i) {
    Node* v = NIL;
    if (op->kids[i]) {
      v = run_child(op->kids[i], op->cells[i], A);
      if (v == exit_mark) [[unlikely]] {
        leave_to(A, saved_scope, saved_bound);
        unbind_to(saved_dyn);
        pop_frame();
        return exit_mark;
      }
    }
    int slot = op->slots[i];
    if (slot == NO_VAR) {
      if (sequential) {
        bind_special(op->syms[i], v);
      } else {
        arg_push(op->syms[i]);
        arg_push(v);
      }
    } else if (sequential) {
      bind_next(A, slot, op->syms[i], v);
    } else {
      A.slots[slot] = v;
    }
  }
  if (!sequential) {
    for (Node** p = arg_sp; p > pending; p -= 2) bind_special(p[-2], p[-1]);
    arg_sp = pending;
    enter_scope(A, op->scope, static_cast<int>(A.an->scopes[op->scope].vars.size()));
  }
  Node* v = run_seq(op, static_cast<size_t>(op->count), A);
  leave_to(A, saved_scope, saved_bound);
  if (dyn_env != saved_dyn) {
    Protect keep{v};
    unbind_to(saved_dyn);
  }
  pop_frame();
  return v;
}

// The end of a block's run: a local exit to it, or a jump that landed.
inline Node* block_result(Act& A, const Op* op, Node* v, Context& cx, int depth) {
  if (v == exit_mark && A.exit_target == op->target) {
    A.exit_target = -1;
    v = jump_value;
  }
  set_depth(A, depth);
  leave_frame(cx, v);
  return v;
}

// The frame of a construct with a block (BLOCK, PROG, DO, DOLIST,
// DOTIMES): its argument frame, the block's context frame in op->scope,
// body(frame) run under it, and a local exit or a jump to the block taken
// as its result.
template <typename Body>
Node* in_block(const Op* op, Act& A, Node* name, Body body) {
  Node** frame = push_form_frame(op);
  int saved_scope = A.scope;
  int saved_bound = A.nbound;
  Node* v = NIL;
  {
    Context cx(CX_BLOCK, name);
    enter_scope(A, op->scope, 0);
    int depth = push_context(A, &cx, op->target);
    try {
      v = body(frame);
    } catch (BlockJump& j) {
      if (j.target != &cx) throw;
      cx.restore();
      landed(A, op->scope, 0);
      v = jump_value;
    }
    v = block_result(A, op, v, cx, depth);
  }
  leave_to(A, saved_scope, saved_bound);
  pop_frame();
  return v;
}

// BLOCK: the block frame is a scope of its own (its lexical frame).
Node* run_block(const Op* op, Act& A) {
  return in_block(op, A, op->sym, [&](Node**) { return run_seq(op, 0, A); });
}

// RETURN and RETURN-FROM to a block of the body.
Node* run_return(const Op* op, Act& A) {
  Node** frame = push_form_frame(op);
  (void)frame;
  Node* v;
  if (op->kids.empty()) {
    v = one_value(NIL);
  } else {
    v = run_child(op->kids[0], op->cells[0], A);
    LEAVE_ON_EXIT(v);
  }
  pop_frame();
  // A block between here and the target may have made its context frame
  // in a nested call; the target is the innermost running one of that name.
  jump_value = v;
  A.exit_target = op->target;
  return exit_mark;
}

Node* run_go(const Op* op, Act& A) {
  push_form_frame(op);
  pop_frame();
  jump_value = NIL;
  A.exit_target = op->target;
  A.go_position = op->position;
  return exit_mark;
}

// TAGBODY: kids[i] is null for a tag.  Runs with its elements as the
// cursor of its context frame, as GO finds its tags there.
// The tagbody procedure on the kids from first on, the tagbody's elements
// (count of them at elements) being the cursor its frame saves: scope is
// its frame, target its marker.  GO positions count from first.
Node* tagbody_loop(const Op* op, Act& A, Node** elements, int count, size_t first, int scope, int target) {
  int saved_scope = A.scope;
  int saved_bound = A.nbound;
  arg_ptr = elements;
  arg_count = count;
  Node* result = NIL;
  {
    Context cx(CX_TAGBODY, NIL);
    enter_scope(A, scope, 0);
    int depth = push_context(A, &cx, target);
    size_t n = op->kids.size();
    size_t next = first;
    count_down();
    for (;;) {
      try {
        while (next < n) {
          size_t i = next++;
          if (!op->kids[i]) continue;
          Node* v = run_child(op->kids[i], op->cells[i], A);
          if (v == exit_mark) [[unlikely]] {
            if (A.exit_target == target && A.go_position >= 0) {
              A.exit_target = -1;
              next = first + static_cast<size_t>(A.go_position);
              count_down();
              continue;
            }
            result = exit_mark;
            break;
          }
        }
        break;
      } catch (Jump& j) {
        if (j.target != &cx) throw;
        cx.restore();
        landed(A, scope, 0);
        set_depth(A, depth + 1);
        next = first + static_cast<size_t>(j.code);
      }
    }
    set_depth(A, depth);
    leave_frame(cx, result);
  }
  leave_to(A, saved_scope, saved_bound);
  return result;
}

// TAGBODY: kids[i] is null for a tag.
Node* run_tagbody(const Op* op, Act& A) {
  Node** frame = push_form_frame(op);
  Node* result = tagbody_loop(op, A, frame + 3, frame_argc(frame), 0, op->scope, op->target);
  pop_frame();
  if (result == exit_mark) return exit_mark;
  return one_value(NIL);
}

// The variables of a PROG or DO (kids [0, nvars)) bound into op->scope2, in
// parallel or in sequence; false when a local exit left an init form.
bool bind_loop_variables(const Op* op, Act& A, int nvars, bool sequential) {
  if (sequential) enter_sequential_scope(A, op->scope2);
  for (int i = 0; i < nvars; ++i) {
    Node* x = NIL;
    if (op->kids[i]) {
      x = run_child(op->kids[i], op->cells[i], A);
      if (x == exit_mark) [[unlikely]] return false;
    }
    if (sequential) bind_next(A, op->slots[i], op->syms[i], x);
    else A.slots[op->slots[i]] = x;
  }
  if (!sequential) enter_scope(A, op->scope2, nvars);
  return true;
}

// PROG and PROG*: scope is the block frame (target its block), scope2 the
// variables, pass_scope the tagbody's frame (position its marker); kids:
// the inits (count of them), then the body elements.
Node* run_prog(const Op* op, Act& A) {
  bool sequential = op->entry == bi_prog_star;
  int nvars = op->count;
  return in_block(op, A, NIL, [&](Node** frame) -> Node* {
    if (!bind_loop_variables(op, A, nvars, sequential)) return exit_mark;
    int argc = frame_argc(frame);
    Node* r = tagbody_loop(op, A, frame + 4, argc - 1, static_cast<size_t>(nvars), op->pass_scope, op->position);
    if (r == exit_mark) return exit_mark;
    return one_value(NIL);
  });
}

// The body of a DO, DOLIST or DOTIMES pass (no tags): false when a local
// exit left it.
[[gnu::noinline]] void enter_pass_frame(Act& A, int s) {
  build_frame(A, s, 0);
  add_pass_marker();
}

inline bool run_pass(const Op* op, size_t from, size_t to, Act& A, Node*& v) {
  int saved_scope = A.scope;
  int saved_bound = A.nbound;
  A.scope = op->pass_scope;
  A.nbound = 0;
  if (A.mat) [[unlikely]] enter_pass_frame(A, op->pass_scope);
  count_down();
  bool done = true;
  for (size_t i = from; i < to; ++i) {
    if (!op->kids[i]) continue;
    v = run_child(op->kids[i], op->cells[i], A);
    if (v == exit_mark) [[unlikely]] {
      done = false;
      break;
    }
  }
  leave_to(A, saved_scope, saved_bound);
  return done;
}

// DO and DO*: scope is the block frame, scope2 the variables.  The kids are
// laid out as [inits | steps | test | results | body]: op->count inits and
// as many steps (null for none), the test, the result forms from
// op->position on and the body from op->slot on.
Node* run_do(const Op* op, Act& A) {
  bool sequential = op->entry == bi_do_star;
  int nvars = op->count;
  return in_block(op, A, NIL, [&](Node**) -> Node* {
    if (!bind_loop_variables(op, A, nvars, sequential)) return exit_mark;
    size_t test = static_cast<size_t>(2 * nvars);
    size_t first_result = static_cast<size_t>(op->position);
    size_t first_body = static_cast<size_t>(op->slot);
    size_t n = op->kids.size();
    Node** pending = arg_sp;
    for (;;) {
      one_value(NIL);
      Node* t = op->kids[test] ? run_child(op->kids[test], op->cells[test], A) : NIL;
      if (t == exit_mark) [[unlikely]] return exit_mark;
      if (t != NIL) break;
      Node* b = NIL;
      if (!run_pass(op, first_body, n, A, b)) return exit_mark;
      for (int i = 0; i < nvars; ++i) {
        const Op* step = op->kids[nvars + i];
        if (!step) continue;
        Node* x = run_child(step, op->cells[nvars + i], A);
        if (x == exit_mark) [[unlikely]] {
          arg_sp = pending;
          return exit_mark;
        }
        if (sequential) {
          write_var(A, op->slots[i], op->syms[i], x);
        } else {
          arg_push(x);
          arg_push(small_fixnum(i));
        }
      }
      if (!sequential) {
        for (Node** p = arg_sp; p > pending; p -= 2) {
          int i = fixnum_value(p[-1]);
          write_var(A, op->slots[i], op->syms[i], p[-2]);
        }
        arg_sp = pending;
      }
    }
    Node* r = one_value(NIL);
    for (size_t i = first_result; i < first_body; ++i) {
      r = run_child(op->kids[i], op->cells[i], A);
      if (r == exit_mark) [[unlikely]] return exit_mark;
    }
    return r;
  });
}

// DOLIST and DOTIMES: scope holds the block entry and the variable; kids:
// the list or count form, the result form (or null), then the body;
// op->position is the hidden slot of the list or count, op->count that of
// the rest of the list.
Node* run_iteration(const Op* op, Act& A) {
  bool counting = op->entry == bi_dotimes;
  return in_block(op, A, NIL, [&](Node**) -> Node* {
    Node* items = run_child(op->kids[0], op->cells[0], A);
    if (items == exit_mark) [[unlikely]] return exit_mark;
    if (!form_has_type(items, counting ? FIXNUM : FORM_LIST)) [[unlikely]] {
      enter_classic_from(A);
      bad_argument(items);
    }
    A.slots[op->position] = items;
    bind_next(A, op->slot, op->sym, NIL);
    one_value(NIL);
    size_t n = op->kids.size();
    Node* b = NIL;
    if (counting) {
      int32_t count = fixnum_value(items);
      for (int32_t i = 0; i < count; ++i) {
        write_var(A, op->slot, op->sym, make_fixnum(i));
        if (!run_pass(op, 2, n, A, b)) return exit_mark;
      }
    } else {
      for (A.slots[op->count] = items; consp(A.slots[op->count]);
           A.slots[op->count] = A.slots[op->count]->cdr) {
        write_var(A, op->slot, op->sym, A.slots[op->count]->car);
        if (!run_pass(op, 2, n, A, b)) return exit_mark;
      }
    }
    write_var(A, op->slot, op->sym, counting ? A.slots[op->position] : NIL);
    Node* r = one_value(NIL);
    if (op->kids[1]) r = run_child(op->kids[1], op->cells[1], A);
    return r;
  });
}

// CATCH: the tag, then the body under a catch frame, which THROW reaches by
// longjmp when nothing but evaluation lies between.
Node* run_catch(const Op* op, Act& A) {
  push_form_frame(op);
  Node* tag = run_child(op->kids[0], op->cells[0], A);
  if (tag == exit_mark) [[unlikely]] {
    pop_frame();
    return exit_mark;
  }
  int saved_scope = A.scope;
  int saved_bound = A.nbound;
  Node* result = NIL;
  {
    Context cx(CX_CATCH, tag);
    int depth = push_context(A, &cx, op->target);
    int code = run_context(cx, [&] { result = run_seq(op, 1, A); });
    if (code != 0) {
      cx.restore();
      landed(A, saved_scope, saved_bound);
      result = jump_value;
    }
    set_depth(A, depth);
  }
  pop_frame();
  return result;
}

// THROW: the tag, then the value, then the jump.
Node* run_throw(const Op* op, Act& A) {
  push_form_frame(op);
  Node* tag = run_child(op->kids[0], op->cells[0], A);
  if (tag == exit_mark) [[unlikely]] {
    pop_frame();
    return exit_mark;
  }
  arg_push(tag);
  Node* v = op->kids.size() > 1 ? run_child(op->kids[1], op->cells[1], A) : one_value(NIL);
  if (v == exit_mark) [[unlikely]] {
    pop_frame();
    return exit_mark;
  }
  throw_to_tag(arg_sp[-1], v);
}

// (FUNCTION symbol).
Node* run_function(const Op* op, Act& A) {
  Node* fn = symbol_function(op->sym);
  if (fn == unbound) [[unlikely]] return classic_eval(A, op->form);
  push_form_frame(op);
  pop_frame();
  return one_value(fn);
}

// A form evaluated the classic way.
Node* run_fallback(const Op* op, Act& A) { return classic_eval(A, op->form); }

// The arguments of a call from the point where the code changed under it:
// the rest of the argument list as it is now, the classic way.
[[gnu::noinline]] int finish_arguments_classically(Act& A, Node* cell, int argc) {
  void* saved = enter_classic_from(A);
  Protect guard{cell};
  for (cell = cell->cdr; consp(cell); cell = cell->cdr) {
    Node* v = evaluate(cell->car);
    arg_push(v);
    ++argc;
  }
  current_activation = saved;
  return argc;
}

// Built-ins whose usual case is done in place, once their arguments are
// evaluated: only when nothing could see the difference (no error, no
// keyboard poll, and an allocation only when no collection could run Lisp
// code or show frames), and otherwise declined to the call itself.
enum Quick : uint8_t { Q_NONE, Q_ADD, Q_SUB, Q_ADD1, Q_SUB1, Q_LT, Q_LE, Q_GT, Q_GE, Q_EQL, Q_NE, Q_EQ,
                       Q_CAR, Q_CDR, Q_NULL, Q_CONSP, Q_ATOM, Q_ZEROP };

Quick quick_kind(Builtin e) {
  if (e == bi_add) return Q_ADD;
  if (e == bi_subtract) return Q_SUB;
  if (e == bi_one_plus) return Q_ADD1;
  if (e == bi_one_minus) return Q_SUB1;
  if (e == bi_lt) return Q_LT;
  if (e == bi_le) return Q_LE;
  if (e == bi_gt) return Q_GT;
  if (e == bi_ge) return Q_GE;
  if (e == bi_num_eq) return Q_EQL;
  if (e == bi_num_ne) return Q_NE;
  if (e == bi_eq) return Q_EQ;
  if (e == bi_car) return Q_CAR;
  if (e == bi_cdr) return Q_CDR;
  if (e == bi_null) return Q_NULL;
  if (e == bi_consp) return Q_CONSP;
  if (e == bi_atom) return Q_ATOM;
  if (e == bi_zerop) return Q_ZEROP;
  return Q_NONE;
}

inline Node* truth(bool b) { return b ? s_t : NIL; }

// A fixnum result: a shared node, or a new one when allocating cannot be
// seen; null to decline.
inline Node* quick_fixnum(int64_t v) {
  if (v < INT32_MIN || v > INT32_MAX) return nullptr;
  if (v >= FIXNUM_CACHE_LOW && v <= FIXNUM_CACHE_HIGH) return small_fixnum(static_cast<int>(v));
  if (symbol_value(sv_gc_hook) != NIL || symbol_value(sv_tracenable) != NIL) return nullptr;
  return new_fixnum(v);
}

Node* quick_result(Quick q, int argc, Node** a) {
  if (q <= Q_EQ && q != Q_ADD1 && q != Q_SUB1) {
    if (argc != 2) return nullptr;
    if (q == Q_EQ) return truth(a[0] == a[1]);
    if (!fixnump(a[0]) || !fixnump(a[1])) return nullptr;
    int64_t x = fixnum_value(a[0]);
    int64_t y = fixnum_value(a[1]);
    switch (q) {
      case Q_ADD: return quick_fixnum(x + y);
      case Q_SUB: return quick_fixnum(x - y);
      case Q_LT: return truth(x < y);
      case Q_LE: return truth(x <= y);
      case Q_GT: return truth(x > y);
      case Q_GE: return truth(x >= y);
      case Q_EQL: return truth(x == y);
      case Q_NE: return truth(x != y);
      default: return nullptr;
    }
  }
  if (argc != 1) return nullptr;
  Node* x = a[0];
  switch (q) {
    case Q_ADD1: return fixnump(x) ? quick_fixnum(static_cast<int64_t>(fixnum_value(x)) + 1) : nullptr;
    case Q_SUB1: return fixnump(x) ? quick_fixnum(static_cast<int64_t>(fixnum_value(x)) - 1) : nullptr;
    case Q_CAR: return consp(x) ? x->car : x == NIL ? NIL : nullptr;
    case Q_CDR: return consp(x) ? x->cdr : x == NIL ? NIL : nullptr;
    case Q_NULL: return truth(x == NIL);
    case Q_CONSP: return truth(consp(x));
    case Q_ATOM: return truth(!consp(x));
    case Q_ZEROP: return fixnump(x) ? truth(fixnum_value(x) == 0) : nullptr;
    default: return nullptr;
  }
}

// A call of the function a symbol names.  The form is protected while its
// arguments are evaluated, as evaluation protects the argument list it walks.
Node* run_call(const Op* op, Act& A) {
  Node* form = op->form;
  Protect guard{form};
  Node* fn = symbol_function(op->sym);
  int type = type_of(fn);
  bool closure = type == CLOSURE && closure_type(fn) == s_lambda;
  if ((type != SUBR && !closure) || symbol_value(sv_applyhook) != NIL || symbol_value(sv_tracelist) != NIL)
      [[unlikely]] {
    // Macros, special forms, unbound functions, hooks and traces: the
    // classic way.
    return classic_eval(A, op->form);
  }
  Node** frame = begin_frame(fn);
  int argc = 0;
  size_t n = op->kids.size();
  if (arg_end - arg_sp < static_cast<long>(n)) [[unlikely]] arg_stack_overflow();
  const Op* const* kids = op->kids.data();
  Node* const* cells = op->cells.data();
  // Until an argument that is not a leaf has run, nothing can have set a
  // hook or changed the code since this call's own check: a leaf then only
  // counts (its value is an argument, so its values need not be set).
  bool clean = true;
  for (size_t i = 0; i < n; ++i) {
    const Op* k = kids[i];
    if (clean && k->kind != OP_NODE) [[likely]] {
      if (--eval_counter > 0) [[likely]] {
        Node* v = k->kind == OP_CONST ? k->value : read_var(A, k->slot, k->sym);
        if (v != unbound) [[likely]] {
          *arg_sp++ = v;
          ++argc;
          continue;
        }
      }
      ++eval_counter;  // counted again below
    }
    if (stale(A)) [[unlikely]] {
      argc = finish_arguments_classically(A, i == 0 ? op->form : cells[i - 1], argc);
      break;
    }
    Node* v = run_child(k, cells[i], A);
    if (v == exit_mark) [[unlikely]] {
      arg_sp = frame;
      return exit_mark;
    }
    *arg_sp++ = v;
    ++argc;
    clean = k->kind != OP_NODE;
  }
  if (op->quick != Q_NONE && fn == op->fsubr) [[likely]] {
    Node* r = quick_result(static_cast<Quick>(op->quick), argc, frame + 3);
    if (r) [[likely]] {
      arg_sp = frame;
      return one_value(r);
    }
  }
  finish_frame(frame, argc);
  Node* v = call_on_frame(fn, argc, frame);
  pop_frame();
  return v;
}

// ---------------------------------------------------------------------------
// Analysis.

struct Refused {};

struct Analyser {
  Analysis& an;
  // Visible variables, innermost last: (symbol, slot).
  std::vector<std::pair<Node*, int>> vars;
  // Visible targets, innermost last.
  std::vector<int> visible;
  int scope = -1;

  Op* make(OpRun run, Node* form) {
    an.ops.push_back(std::make_unique<Op>());
    Op* op = an.ops.back().get();
    op->run = run;
    op->form = form;
    if (run == run_local) op->kind = OP_LOCAL;
    if (run == run_const) op->kind = OP_CONST;
    // A special form's argument frame holds its elements as written.
    if (consp(form) && symbolp(form->car) && type_of(symbol_function(form->car)) == FSUBR) {
      op->fsubr = symbol_function(form->car);
      for (Node* a = form->cdr; consp(a); a = a->cdr) op->frame_forms.push_back(a->car);
    }
    return op;
  }
  int new_slot() { return an.nslots++; }
  int new_scope() {
    Scope s;
    s.parent = scope;
    s.depth = scope < 0 ? 0 : an.scopes[static_cast<size_t>(scope)].depth + 1;
    an.scopes.push_back(s);
    return static_cast<int>(an.scopes.size()) - 1;
  }
  void mark(Node* cell) { cell->flags |= CONS_IN_ANALYSED_CODE; }

  // A proper list of conses: its length, or -1.
  static int length(Node* list) {
    int n = 0;
    for (; consp(list); list = list->cdr) {
      if (++n > 100000) return -1;
    }
    return list == NIL ? n : -1;
  }

  int local_slot(Node* sym) {
    for (size_t i = vars.size(); i-- > 0;)
      if (vars[i].first == sym) return vars[i].second;
    return NO_VAR;
  }

  // A symbol that may be bound lexically here.
  static bool bindable(Node* sym) {
    return symbolp(sym) && sym != NIL && !symbol_special(sym) && !symbol_constant(sym);
  }

  Op* fallback(Node* form) { return make(run_fallback, form); }

  // Adds the forms of list as kids (marking the conses).
  // direct: the forms are elements of the special form's argument frame.
  void add_forms(Op* op, Node* list, bool direct) {
    for (; consp(list); list = list->cdr) {
      mark(list);
      op->kids.push_back(analyse(list->car));
      op->cells.push_back(direct ? NIL : list);
    }
  }

  Op* analyse(Node* form) {
    if (symbolp(form)) {
      if (form == NIL || form == s_t || symbol_constant(form)) {
        // Constants are read at run time all the same: DEFCONSTANT may
        // change them.
        Op* op = make(run_free, form);
        op->sym = form;
        return op;
      }
      int slot = local_slot(form);
      Op* op = make(slot != NO_VAR ? run_local : run_free, form);
      op->sym = form;
      op->slot = slot;
      return op;
    }
    if (!consp(form)) {
      Op* op = make(run_const, form);
      op->value = form;
      return op;
    }
    Node* head = form->car;
    if (!symbolp(head) || length(form) < 0) return fallback(form);
    Node* fn = symbol_function(head);
    if (type_of(fn) == FSUBR) return special(form, fn->entry);
    if (closurep(fn) && closure_type(fn) == s_macro) return fallback(form);
    mark(form);
    Op* op = make(run_call, form);
    op->sym = head;
    if (type_of(fn) == SUBR) {
      op->quick = quick_kind(fn->entry);
      op->fsubr = fn;
    }
    add_forms(op, form->cdr, false);
    return op;
  }

  Op* special(Node* form, Builtin e) {
    Node* args = form->cdr;
    int n = length(args);
    auto frame_op = [&](OpRun run) {
      mark(form);
      Op* op = make(run, form);
      op->entry = e;
      return op;
    };
    if (e == bi_quote) {
      if (n != 1) return fallback(form);
      mark(form);
      Op* op = make(run_const, form);
      op->value = args->car;
      mark(args);
      return op;
    }
    if (e == bi_function) {
      if (n != 1 || !symbolp(args->car) || args->car == NIL) return fallback(form);
      Op* op = frame_op(run_function);
      mark(args);
      op->sym = args->car;
      return op;
    }
    if (e == bi_if) {
      if (n != 2 && n != 3) return fallback(form);
      Op* op = frame_op(run_if);
      add_forms(op, args, true);
      return op;
    }
    if (e == bi_when || e == bi_unless) {
      if (n < 1) return fallback(form);
      Op* op = frame_op(run_when);
      add_forms(op, args, true);
      return op;
    }
    if (e == bi_progn) {
      Op* op = frame_op(run_progn);
      add_forms(op, args, true);
      return op;
    }
    if (e == bi_and || e == bi_or) {
      Op* op = frame_op(run_and);
      add_forms(op, args, true);
      return op;
    }
    if (e == bi_cond) {
      for (Node* c = args; consp(c); c = c->cdr)
        if (!consp(c->car) || length(c->car) < 0) return fallback(form);
      Op* op = frame_op(run_cond);
      for (Node* c = args; consp(c); c = c->cdr) {
        mark(c);
        op->slots.push_back(static_cast<int>(op->kids.size()));
        add_forms(op, c->car, false);
      }
      return op;
    }
    if (e == bi_setq) {
      if (n % 2 != 0) return fallback(form);
      for (Node* a = args; consp(a); a = a->cdr->cdr)
        if (!symbolp(a->car) || symbol_constant(a->car) || a->car == NIL) return fallback(form);
      Op* op = frame_op(run_setq);
      for (Node* a = args; consp(a); a = a->cdr->cdr) {
        mark(a);
        mark(a->cdr);
        Node* sym = a->car;
        int slot = local_slot(sym);
        op->kids.push_back(analyse(a->cdr->car));
        op->cells.push_back(NIL);
        op->slots.push_back(slot);
        op->syms.push_back(sym);
      }
      return op;
    }
    if (e == bi_setf) return setf_form(form, e);
    if (e == bi_catch) {
      if (n < 1) return fallback(form);
      Op* op = frame_op(run_catch);
      op->target = new_target(false, NIL, scope);
      an.targets[static_cast<size_t>(op->target)].catcher = true;
      add_forms(op, args, true);
      return op;
    }
    if (e == bi_throw) {
      if (n < 1 || n > 2) return fallback(form);
      Op* op = frame_op(run_throw);
      add_forms(op, args, true);
      return op;
    }
    if (e == bi_let || e == bi_let_star) return let_form(form, e);
    if (e == bi_block) return block_form(form, e);
    if (e == bi_return || e == bi_return_from) return return_form(form, e);
    if (e == bi_tagbody) return tagbody_form(form, e);
    if (e == bi_go) return go_form(form, e);
    if (e == bi_do || e == bi_do_star) return do_form(form, e);
    if (e == bi_prog || e == bi_prog_star) return prog_form(form, e);
    if (e == bi_dolist || e == bi_dotimes) return iteration_form(form, e);
    return fallback(form);
  }

  // A variable a LET may bind dynamically.
  static bool special_bindable(Node* sym) {
    return symbolp(sym) && sym != NIL && symbol_special(sym) && !symbol_constant(sym);
  }

  // A binding list of (symbol [init]) or symbol elements, all bindable
  // (or special, when specials may be bound).
  bool binding_list(Node* list, bool allow_step, bool allow_special = false) {
    if (length(list) < 0) return false;
    auto ok = [&](Node* sym) { return bindable(sym) || (allow_special && special_bindable(sym)); };
    for (; consp(list); list = list->cdr) {
      Node* b = list->car;
      if (symbolp(b)) {
        if (!ok(b)) return false;
        continue;
      }
      if (!consp(b) || !ok(b->car)) return false;
      int n = length(b);
      if (n < 1 || n > (allow_step ? 3 : 2)) return false;
    }
    return true;
  }

  Op* setf_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    if (length(args) % 2 != 0) return fallback(form);
    for (Node* a = args; consp(a); a = a->cdr->cdr) {
      Node* place = a->car;
      if (symbolp(place)) {
        if (place == NIL || symbol_constant(place)) return fallback(form);
        continue;
      }
      if (!consp(place) || length(place) < 0) return fallback(form);
      Node* head = place->car;
      int n = length(place->cdr);
      bool known = (head == s_aref && n == 2) || ((head == s_car || head == s_cdr) && n == 1);
      if (!known) return fallback(form);
      Node* f = symbol_function(head);
      if (closurep(f) && closure_type(f) == s_macro) return fallback(form);
    }
    mark(form);
    Op* op = make(run_setf, form);
    op->entry = e;
    for (Node* a = args; consp(a); a = a->cdr->cdr) {
      mark(a);
      mark(a->cdr);
      Node* place = a->car;
      op->kids.push_back(analyse(a->cdr->car));
      op->cells.push_back(NIL);
      if (symbolp(place)) {
        op->slots.push_back(local_slot(place));
        op->syms.push_back(place);
        continue;
      }
      mark(place);
      Node* head = place->car;
      op->slots.push_back(PLACE_BASE + (head == s_aref ? PLACE_AREF : head == s_car ? PLACE_CAR : PLACE_CDR));
      op->syms.push_back(head);
      add_forms(op, place->cdr, false);
    }
    return op;
  }

  Op* let_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    if (!consp(args) || !binding_list(args->car, false, true)) return fallback(form);
    mark(form);
    mark(args);
    Op* op = make(run_let, form);
    op->entry = e;
    bool sequential = e == bi_let_star;
    size_t saved_vars = vars.size();
    int saved_scope = scope;
    int s = new_scope();
    op->scope = s;
    std::vector<std::pair<Node*, int>> pending;
    if (sequential) scope = s;
    for (Node* l = args->car; consp(l); l = l->cdr) {
      mark(l);
      Node* b = l->car;
      Node* sym = symbolp(b) ? b : b->car;
      if (consp(b)) mark(b);
      Node* init_cell = consp(b) && consp(b->cdr) ? b->cdr : NIL;
      if (init_cell != NIL) mark(init_cell);
      op->kids.push_back(init_cell != NIL ? analyse(init_cell->car) : nullptr);
      op->cells.push_back(init_cell);
      if (symbol_special(sym)) {
        op->slots.push_back(NO_VAR);
        op->syms.push_back(sym);
        continue;
      }
      int slot = new_slot();
      op->slots.push_back(slot);
      op->syms.push_back(sym);
      an.scopes[s].vars.push_back({sym, slot});
      if (sequential) vars.push_back({sym, slot});
      else pending.push_back({sym, slot});
    }
    for (auto& p : pending) vars.push_back(p);
    scope = s;
    op->count = static_cast<int>(op->kids.size());
    add_forms(op, args->cdr, true);
    vars.resize(saved_vars);
    scope = saved_scope;
    return op;
  }

  int new_target(bool tagbody, Node* name, int s) {
    Target t;
    t.tagbody = tagbody;
    t.name = name;
    t.scope = s;
    an.targets.push_back(t);
    return static_cast<int>(an.targets.size()) - 1;
  }

  Op* block_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    if (!consp(args) || !symbolp(args->car)) return fallback(form);
    mark(form);
    mark(args);
    Op* op = make(run_block, form);
    op->entry = e;
    op->sym = args->car;
    int saved_scope = scope;
    op->scope = new_scope();
    scope = op->scope;
    op->target = new_target(false, args->car, op->scope);
    visible.push_back(op->target);
    add_forms(op, args->cdr, true);
    visible.pop_back();
    scope = saved_scope;
    return op;
  }

  int find_block(Node* name) {
    for (size_t i = visible.size(); i-- > 0;) {
      const Target& t = an.targets[visible[i]];
      if (!t.tagbody && t.name == name) return visible[i];
    }
    return -1;
  }

  Op* return_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    int n = length(args);
    Node* name = NIL;
    Node* value_cell = NIL;
    if (e == bi_return_from) {
      if (n < 1 || n > 2 || !symbolp(args->car)) return fallback(form);
      name = args->car;
      if (n == 2) value_cell = args->cdr;
      mark(args);
    } else {
      if (n > 1) return fallback(form);
      if (n == 1) value_cell = args;
    }
    int t = find_block(name);
    if (t < 0) return fallback(form);
    mark(form);
    Op* op = make(run_return, form);
    op->entry = e;
    op->target = t;
    if (value_cell != NIL) {
      mark(value_cell);
      op->kids.push_back(analyse(value_cell->car));
      op->cells.push_back(NIL);
    }
    return op;
  }

  Op* tagbody_form(Node* form, Builtin e) {
    mark(form);
    Op* op = make(run_tagbody, form);
    op->entry = e;
    int saved_scope = scope;
    op->scope = new_scope();
    scope = op->scope;
    op->target = new_target(true, NIL, op->scope);
    an.targets[op->target].name = form->cdr;  // the elements, for the tags
    visible.push_back(op->target);
    for (Node* l = form->cdr; consp(l); l = l->cdr) {
      mark(l);
      op->kids.push_back(consp(l->car) ? analyse(l->car) : nullptr);
      op->cells.push_back(NIL);
    }
    visible.pop_back();
    scope = saved_scope;
    return op;
  }

  // The variables of a PROG or DO: the block frame op->scope, whose block
  // the init forms already see, around the variables' frame op->scope2;
  // the inits become the first kids.  steps, when given, gets each
  // binding's step cell (NIL for none).  Leaves the variables visible, the
  // block among the targets and scope2 current.
  void loop_bindings(Op* op, Node* list, bool sequential, std::vector<Node*>* steps) {
    op->scope = new_scope();
    scope = op->scope;
    op->target = new_target(false, NIL, op->scope);
    visible.push_back(op->target);
    int s2 = new_scope();
    op->scope2 = s2;
    if (sequential) scope = s2;
    std::vector<std::pair<Node*, int>> pending;
    for (Node* l = list; consp(l); l = l->cdr) {
      mark(l);
      Node* b = l->car;
      Node* sym = symbolp(b) ? b : b->car;
      Node* init_cell = NIL;
      Node* step_cell = NIL;
      if (consp(b)) {
        mark(b);
        if (consp(b->cdr)) {
          init_cell = b->cdr;
          mark(init_cell);
          if (steps && consp(init_cell->cdr)) {
            step_cell = init_cell->cdr;
            mark(step_cell);
          }
        }
      }
      op->kids.push_back(init_cell != NIL ? analyse(init_cell->car) : nullptr);
      op->cells.push_back(init_cell);
      if (steps) steps->push_back(step_cell);
      int slot = new_slot();
      op->slots.push_back(slot);
      op->syms.push_back(sym);
      an.scopes[static_cast<size_t>(s2)].vars.push_back({sym, slot});
      if (sequential) vars.push_back({sym, slot});
      else pending.push_back({sym, slot});
    }
    for (auto& p : pending) vars.push_back(p);
    scope = s2;
  }

  Op* prog_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    if (length(args) < 1 || !binding_list(args->car, false)) return fallback(form);
    mark(form);
    mark(args);
    Op* op = make(run_prog, form);
    op->entry = e;
    size_t saved_vars = vars.size();
    int saved_scope = scope;
    loop_bindings(op, args->car, e == bi_prog_star, nullptr);
    op->count = static_cast<int>(op->kids.size());
    op->pass_scope = new_scope();
    scope = op->pass_scope;
    op->position = new_target(true, args->cdr, op->pass_scope);
    visible.push_back(op->position);
    for (Node* l = args->cdr; consp(l); l = l->cdr) {
      mark(l);
      op->kids.push_back(consp(l->car) ? analyse(l->car) : nullptr);
      op->cells.push_back(NIL);
    }
    visible.pop_back();
    visible.pop_back();
    vars.resize(saved_vars);
    scope = saved_scope;
    return op;
  }

  Op* go_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    if (length(args) != 1 || consp(args->car)) return fallback(form);
    Node* tag = args->car;
    for (size_t i = visible.size(); i-- > 0;) {
      const Target& t = an.targets[visible[i]];
      if (!t.tagbody) continue;
      int pos = 0;
      for (Node* l = t.name; consp(l); l = l->cdr, ++pos) {
        if (l->car == tag) {
          mark(form);
          mark(args);
          Op* op = make(run_go, form);
          op->entry = e;
          op->target = visible[i];
          op->position = pos + 1;
          return op;
        }
      }
    }
    return fallback(form);
  }

  // The body of a DO, DOLIST or DOTIMES: no tags.
  static bool tag_free(Node* body) {
    for (; consp(body); body = body->cdr)
      if (!consp(body->car)) return false;
    return true;
  }

  Op* do_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    if (length(args) < 2 || !binding_list(args->car, true) || !consp(args->cdr->car) ||
        length(args->cdr->car) < 0 || !tag_free(args->cdr->cdr))
      return fallback(form);
    mark(form);
    mark(args);
    mark(args->cdr);
    Op* op = make(run_do, form);
    op->entry = e;
    size_t saved_vars = vars.size();
    int saved_scope = scope;
    std::vector<Node*> steps;
    loop_bindings(op, args->car, e == bi_do_star, &steps);
    op->count = static_cast<int>(steps.size());
    for (Node* step_cell : steps) {
      op->kids.push_back(step_cell != NIL ? analyse(step_cell->car) : nullptr);
      op->cells.push_back(step_cell);
    }
    Node* end_clause = args->cdr->car;
    mark(end_clause);
    // The end test is read when the DO is entered.
    op->kids.push_back(analyse(end_clause->car));
    op->cells.push_back(NIL);
    op->position = static_cast<int>(op->kids.size());
    add_forms(op, end_clause->cdr, false);
    op->slot = static_cast<int>(op->kids.size());
    op->pass_scope = new_scope();
    an.scopes[op->pass_scope].pass = true;
    scope = op->pass_scope;
    add_forms(op, args->cdr->cdr, true);
    visible.pop_back();
    vars.resize(saved_vars);
    scope = saved_scope;
    return op;
  }

  Op* iteration_form(Node* form, Builtin e) {
    Node* args = form->cdr;
    if (length(args) < 1 || !consp(args->car) || !tag_free(args->cdr)) return fallback(form);
    Node* spec = args->car;
    int n = length(spec);
    if (n < 2 || n > 3 || !bindable(spec->car)) return fallback(form);
    mark(form);
    mark(args);
    mark(spec);
    mark(spec->cdr);
    Op* op = make(run_iteration, form);
    op->entry = e;
    op->sym = spec->car;
    size_t saved_vars = vars.size();
    int saved_scope = scope;
    // The list or count is evaluated inside the block, before the variable
    // is bound.
    op->scope = new_scope();
    scope = op->scope;
    op->target = new_target(false, NIL, op->scope);
    visible.push_back(op->target);
    op->kids.push_back(analyse(spec->cdr->car));
    op->cells.push_back(spec->cdr);
    op->slot = new_slot();
    op->position = new_slot();
    op->count = new_slot();
    an.scopes[op->scope].vars.push_back({spec->car, op->slot});
    vars.push_back({spec->car, op->slot});
    if (n == 3) {
      mark(spec->cdr->cdr);
      op->kids.push_back(analyse(spec->cdr->cdr->car));
      op->cells.push_back(spec->cdr->cdr);
    } else {
      op->kids.push_back(nullptr);
      op->cells.push_back(NIL);
    }
    op->pass_scope = new_scope();
    an.scopes[op->pass_scope].pass = true;
    scope = op->pass_scope;
    add_forms(op, args->cdr, true);
    visible.pop_back();
    vars.resize(saved_vars);
    scope = saved_scope;
    return op;
  }
};

// ---------------------------------------------------------------------------
// The analyses of closure bodies.

std::unordered_map<Node*, std::unique_ptr<Analysis>> analyses;
// Analyses replaced by newer ones, kept until no analysed code runs (one of
// their activations may still be running).
std::vector<std::unique_ptr<Analysis>> retired;

// The symbols SETQ assigns anywhere in the code (any SETQ form, whatever it
// binds there); false when the code is too large to look through.
bool assigned_symbols(Node* code, std::vector<Node*>& out) {
  std::vector<Node*> todo{code};
  long budget = 200000;
  while (!todo.empty()) {
    Node* x = todo.back();
    todo.pop_back();
    for (; consp(x); x = x->cdr) {
      if (--budget < 0) return false;
      Node* head = x->car;
      if (consp(head)) {
        Node* f = head->car;
        if (symbolp(f) && type_of(symbol_function(f)) == FSUBR && symbol_function(f)->entry == bi_setq) {
          long n = 0;
          for (Node* a = head->cdr; consp(a) && n < 100000; a = a->cdr, ++n)
            if ((n & 1) == 0 && symbolp(a->car)) out.push_back(a->car);
        }
        todo.push_back(head);
      }
    }
  }
  return true;
}

bool eligible(Node* closure) {
  if (closure_type(closure) != s_lambda || closure_fenv(closure) != NIL) return false;
  for (Node* o = closure->slots[CL_OPTIONAL]; consp(o); o = o->cdr) {
    Node* spec = o->car;
    if (!Analyser::bindable(spec->car)) return false;
    Node* supplied = spec->cdr->cdr->car;
    if (supplied != NIL && !Analyser::bindable(supplied)) return false;
  }
  Node* rest = closure->slots[CL_REST];
  if (rest != NIL && !Analyser::bindable(rest)) return false;
  for (Node* k = closure->slots[CL_KEYS]; consp(k); k = k->cdr) {
    if (k->car == s_amp_allow_other_keys) continue;
    Node* spec = k->car;
    if (!Analyser::bindable(spec->cdr->car)) return false;
    Node* supplied = spec->cdr->cdr->cdr->car;
    if (supplied != NIL && !Analyser::bindable(supplied)) return false;
  }
  for (Node* a = closure->slots[CL_AUX]; consp(a); a = a->cdr)
    if (!Analyser::bindable(a->car->car)) return false;
  Node* body = closure_body(closure);
  // A circular or dotted body is left to the classic walk and its error.
  if (!consp(body) || Analyser::length(body) < 0) return false;
  for (Node* r = closure->slots[CL_REQUIRED]; consp(r); r = r->cdr)
    if (!Analyser::bindable(r->car) && !Analyser::special_bindable(r->car)) return false;
  return true;
}

Analysis* analyse_closure(Node* closure) {
  auto an = std::make_unique<Analysis>();
  Node* body = closure_body(closure);
  an->body = body;
  an->lambda_list = closure_lambda_list(closure);
  an->name = closure_name(closure);
  an->epoch = code_epoch;
  Analyser a{*an, {}, {}, -1};
  int s = a.new_scope();
  a.scope = s;
  // A parameter the body may assign gets a slot of its own (the caller's
  // frame keeps the argument as passed, for back traces); the others are
  // read in the caller's frame.
  std::vector<Node*> assigned;
  bool extended = closure->slots[CL_OPTIONAL] != NIL || closure->slots[CL_REST] != NIL ||
                  closure->slots[CL_KEYS] != NIL || closure->slots[CL_AUX] != NIL;
  bool all_assigned = extended || !assigned_symbols(body, assigned);
  // A special parameter is bound dynamically (NO_VAR).
  for (Node* r = closure->slots[CL_REQUIRED]; consp(r); r = r->cdr) {
    int loc = NO_VAR;
    if (!symbol_special(r->car)) {
      bool own = all_assigned || std::find(assigned.begin(), assigned.end(), r->car) != assigned.end();
      loc = own ? a.new_slot() : -1 - an->nparams;
      an->scopes[s].vars.push_back({r->car, loc});
      a.vars.push_back({r->car, loc});
    }
    an->required.push_back({r->car, loc});
    ++an->nparams;
  }
  for (Node* l = an->lambda_list; consp(l); l = l->cdr) a.mark(l);
  // The other parameters, each default seeing the parameters before it.
  auto bind_param = [&](Node* sym) {
    int loc = a.new_slot();
    an->scopes[s].vars.push_back({sym, loc});
    a.vars.push_back({sym, loc});
    return loc;
  };
  auto default_op = [&](Node* init) -> Op* { return init == NIL ? nullptr : a.analyse(init); };
  for (Node* o = closure->slots[CL_OPTIONAL]; consp(o); o = o->cdr) {
    Node* spec = o->car;
    Param p{Param::OPTIONAL};
    p.sym = spec->car;
    p.init = default_op(spec->cdr->car);
    p.loc = bind_param(p.sym);
    p.supplied = spec->cdr->cdr->car;
    if (p.supplied != NIL) p.supplied_loc = bind_param(p.supplied);
    an->extra.push_back(p);
  }
  if (closure->slots[CL_REST] != NIL) {
    Param p{Param::REST};
    p.sym = closure->slots[CL_REST];
    p.loc = bind_param(p.sym);
    an->extra.push_back(p);
  }
  for (Node* k = closure->slots[CL_KEYS]; consp(k); k = k->cdr) {
    an->has_keys = true;
    if (k->car == s_amp_allow_other_keys) {
      an->allow_other_keys = true;
      continue;
    }
    Node* spec = k->car;
    Param p{Param::KEY};
    p.keyword = spec->car;
    p.sym = spec->cdr->car;
    p.init = default_op(spec->cdr->cdr->car);
    p.loc = bind_param(p.sym);
    p.supplied = spec->cdr->cdr->cdr->car;
    if (p.supplied != NIL) p.supplied_loc = bind_param(p.supplied);
    an->extra.push_back(p);
  }
  for (Node* x = closure->slots[CL_AUX]; consp(x); x = x->cdr) {
    Node* spec = x->car;
    Param p{Param::AUX};
    p.sym = spec->car;
    p.init = default_op(spec->cdr->car);
    p.loc = bind_param(p.sym);
    an->extra.push_back(p);
  }
  if (an->name != NIL) {
    an->fn_target = a.new_target(false, an->name, s);
    a.visible.push_back(an->fn_target);
  }
  for (Node* l = body; consp(l); l = l->cdr) {
    a.mark(l);
    an->body_ops.push_back(a.analyse(l->car));
    an->body_cells.push_back(l);
  }
  // Materialising walks the chain of scopes in a fixed array.
  if (an->scopes.size() > 250) an->usable = false;
  // The parameters' slots come first, in their order.
  Analysis* result = an.get();
  auto it = analyses.find(body);
  if (it != analyses.end()) {
    retired.push_back(std::move(it->second));
    it->second = std::move(an);
  } else {
    analyses.emplace(body, std::move(an));
  }
  return result;
}

// The last analyses found, by body: most calls are to a few functions.
constexpr int RECENT = 64;
Analysis* recent[RECENT];

inline size_t recent_index(Node* body) { return (reinterpret_cast<uintptr_t>(body) >> 4) & (RECENT - 1); }

inline bool fits(const Analysis* an, Node* closure) {
  return an->epoch == code_epoch && an->lambda_list == closure_lambda_list(closure) &&
         an->name == closure_name(closure);
}

// Remembers that a body is to run the classic way.
Analysis* refuse(Node* closure) {
  auto an = std::make_unique<Analysis>();
  an->body = closure_body(closure);
  an->lambda_list = closure_lambda_list(closure);
  an->name = closure_name(closure);
  an->epoch = code_epoch;
  an->usable = false;
  Analysis* result = an.get();
  auto it = analyses.find(an->body);
  if (it != analyses.end()) {
    retired.push_back(std::move(it->second));
    it->second = std::move(an);
  } else {
    analyses.emplace(result->body, std::move(an));
  }
  return result;
}

Analysis* analysis_for(Node* closure) {
  Node* body = closure_body(closure);
  size_t r = recent_index(body);
  Analysis* an = recent[r];
  if (an && an->body == body && fits(an, closure)) [[likely]]
    return an->usable ? an : nullptr;
  auto it = analyses.find(body);
  if (it != analyses.end() && fits(it->second.get(), closure)) {
    an = it->second.get();
  } else {
    an = eligible(closure) ? analyse_closure(closure) : refuse(closure);
  }
  recent[r] = an;
  return an->usable ? an : nullptr;
}

// The body's forms, from the point where the code changed under it, the
// classic way (a closure body walks its list as it is now).
[[gnu::noinline]] Node* finish_body_classically(Act& A, Node* cell) {
  void* saved = enter_classic_from(A);
  Protect guard{cell};
  Node* v = mv_count > 0 ? mv_buffer[0] : NIL;
  ListWalk walk;
  for (cell = cell->cdr; consp(cell); cell = cell->cdr) {
    walk.step(cell);
    v = evaluate(cell->car);
  }
  current_activation = saved;
  return v;
}

// Binds the parameters after the required ones as a lambda list binds
// them, each default evaluated with the parameters before it bound.
void bind_extra(Act& A, int left, Node** ap) {
  const Analysis& an = *A.an;
  auto value_of = [&](const Param& p) -> Node* {
    if (!p.init) return NIL;
    Node* v = run_child(p.init, NIL, A);
    return v == exit_mark ? jump_value : v;
  };
  size_t i = 0;
  size_t n = an.extra.size();
  for (; i < n && an.extra[i].kind == Param::OPTIONAL; ++i) {
    const Param& p = an.extra[i];
    if (left > 0) {
      bind_next(A, p.loc, p.sym, *ap);
      ++ap;
      --left;
      if (p.supplied != NIL) bind_next(A, p.supplied_loc, p.supplied, s_t);
    } else {
      Node* v = value_of(p);
      bind_next(A, p.loc, p.sym, v);
      if (p.supplied != NIL) bind_next(A, p.supplied_loc, p.supplied, NIL);
    }
  }
  bool rest = i < n && an.extra[i].kind == Param::REST;
  if (rest) {
    const Param& p = an.extra[i++];
    Node* list = arguments_to_list(left, ap);
    bind_next(A, p.loc, p.sym, list);
  }
  if (an.has_keys) {
    int k = left;
    if (k & 1) signal_error(msg::keyword_value_missing);
    int unmatched = k / 2;
    for (; i < n && an.extra[i].kind == Param::KEY; ++i) {
      const Param& p = an.extra[i];
      int found = -1;
      for (int j = 0; j < k; j += 2) {
        if (ap[j] == p.keyword) {
          if (found < 0) found = j;
          --unmatched;
        }
      }
      if (found >= 0) {
        bind_next(A, p.loc, p.sym, ap[found + 1]);
        if (p.supplied != NIL) bind_next(A, p.supplied_loc, p.supplied, s_t);
      } else {
        Node* v = value_of(p);
        bind_next(A, p.loc, p.sym, v);
        if (p.supplied != NIL) bind_next(A, p.supplied_loc, p.supplied, NIL);
      }
    }
    check_other_keys(ap, k, an.allow_other_keys, unmatched);
    left = 0;
  } else if (rest) {
    left = 0;
  }
  for (; i < n; ++i) {
    const Param& p = an.extra[i];
    Node* v = value_of(p);
    bind_next(A, p.loc, p.sym, v);
  }
  if (left > 0) too_many_arguments();
}

Node* run_body(Act& A) {
  Analysis* an = A.an;
  Node* body = an->body;
  Protect guard{body};
  Node* v = one_value(NIL);
  size_t n = an->body_ops.size();
  for (size_t i = 0; i < n; ++i) {
    if (stale(A) && i > 0) [[unlikely]] return finish_body_classically(A, an->body_cells[i - 1]);
    v = run_child(an->body_ops[i], an->body_cells[i], A);
    if (v == exit_mark) [[unlikely]] return v;
  }
  if (stale(A) && n > 0) [[unlikely]] {
    // The last form may have extended the body.
    if (consp(an->body_cells[n - 1]->cdr)) return finish_body_classically(A, an->body_cells[n - 1]);
  }
  return v;
}

inline bool marked(const Node* n) { return n == NIL || (n->type & MARK_BIT) != 0; }

void drop_dead_analyses() {
  std::fill(std::begin(recent), std::end(recent), nullptr);
  for (auto it = analyses.begin(); it != analyses.end();) {
    // A running body is reachable from its closure, which its call holds;
    // a dead lambda list or name could come back as another at the same
    // address.
    // Nothing here may allocate: the collector can run with no memory left.
    const Analysis& an = *it->second;
    if (!marked(it->first) || !marked(an.lambda_list) || !marked(an.name)) {
      it = analyses.erase(it);
    } else {
      ++it;
    }
  }
  if (activation_depth == 0) {
    retired.clear();
    code_write_remains.clear();
  }
}

}  // namespace

bool run_analysed(Node* closure, int argc, Node** args, Node*& value) {
  Analysis* an = analysis_for(closure);
  if (!an) return false;
  int nparams = an->nparams;
  Node* old_lex = lex_env;
  Node* old_fun = fun_env;
  Node* old_dyn = dyn_env;
  Act A;
  // The slots of the body's variables are a vector of their own, made only
  // when the body binds any (a parameter it never assigns is read in the
  // caller's frame): the stacks carry no more per call than evaluation's.
  Node* slot_vector = NIL;
  Protect guard{closure, old_lex, old_fun};
  std::optional<Protect<1>> slots_guard;
  Node** saved_ptr = arg_ptr;
  int saved_count = arg_count;
  Node** slots = nullptr;
  if (an->nslots > 0) {
    slots_guard.emplace(slot_vector);
    slot_vector = new_vector(an->nslots);
    slots = slot_vector->slots;
  }
  int given = argc < nparams ? argc : nparams;
  int lexical = 0;
  bool specials = false;
  for (int i = 0; i < given; ++i) {
    int loc = an->required[static_cast<size_t>(i)].second;
    if (loc == NO_VAR) specials = true;
    else ++lexical;
    if (loc >= 0) slots[loc] = args[i];
  }
  A.slots = slots;
  A.args = args;
  A.an = an;
  A.closure = closure;
  A.epoch = an->epoch;
  A.mat = false;
  A.scope = 0;
  A.nbound = lexical;
  A.exit_target = -1;
  A.go_position = -1;
  A.ndepth = 0;
  if (activation_depth == 0) registered_top = 0;
  A.cx_base = registered_top;
  void* saved_activation = current_activation;
  current_activation = &A;
  ++activation_depth;
  fun_env = NIL;
  if (specials) [[unlikely]] {
    for (int i = 0; i < given; ++i) {
      const auto& r = an->required[static_cast<size_t>(i)];
      if (r.second == NO_VAR) bind_special(r.first, args[i]);
    }
  }
  // The argument-count errors see the parameters bound so far, as binding
  // reports them.
  if (!an->extra.empty() || an->has_keys) [[unlikely]] {
    for (const Param& p : an->extra) {
      slots[p.loc] = unbound;
      if (p.supplied != NIL) slots[p.supplied_loc] = unbound;
    }
    if (argc < nparams) too_few_arguments();
    bind_extra(A, argc - nparams, args + nparams);
  } else if (argc != nparams) [[unlikely]] {
    if (argc < nparams) too_few_arguments();
    too_many_arguments();
  }
  Node* v;
  if (an->fn_target >= 0) {
    Context cx(CX_BLOCK, an->name);
    int depth = push_context(A, &cx, an->fn_target);
    try {
      v = run_body(A);
    } catch (BlockJump& j) {
      if (j.target != &cx) throw;
      cx.restore();
      v = jump_value;
    }
    if (v == exit_mark) v = jump_value;
    set_depth(A, depth);
    end_entry(cx, v);
  } else {
    v = run_body(A);
    if (v == exit_mark) v = jump_value;
  }
  --activation_depth;
  current_activation = saved_activation;
  lex_env = old_lex;
  fun_env = old_fun;
  unbind_to(old_dyn);
  registered_top = A.cx_base;
  arg_ptr = saved_ptr;
  arg_count = saved_count;
  value = v;
  return true;
}

void analysed_init() {
  environment_sync = sync_activation;
  gc_add_sweep_hook(drop_dead_analyses);
}

void analysed_forget_all() {
  // RESTORE left every activation by unwinding the native stack.
  current_activation = nullptr;
  activation_depth = 0;
  registered_top = 0;
  std::fill(std::begin(recent), std::end(recent), nullptr);
  analyses.clear();
  retired.clear();
  code_write_remains.clear();
  note_code_change();
}

}  // namespace vorle
