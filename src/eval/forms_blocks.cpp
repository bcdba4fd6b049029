// The forms that register context frames: TAGBODY, GO, BLOCK, RETURN,
// RETURN-FROM, PROG, PROG*, LOOP, DO, DO*, DOLIST, DOTIMES, CATCH, THROW,
// UNWIND-PROTECT and ERRSET, and the tagbody procedure that TAGBODY, PROG,
// PROG*, DO, DO*, DOLIST and DOTIMES share.
//
// Each form keeps its Context on its own native frame and runs its body
// through run_context; a jump reaches it by longjmp or as a Jump exception
// (see kernel/context.h).  The lexical markers (block and tagbody entries)
// are made only when something can see them (defer_entry, end_entry).
//
// Local exits.  Even a longjmp costs a lexical search, a walk of the frame
// chain and a restore, which a GO or RETURN per loop pass would pay on every
// pass.  So a (GO tag) that is a statement of a running tagbody body, and a
// (RETURN x) or (RETURN-FROM name x) that is a statement of the body of the
// very block it leaves, are carried out without a jump, also when they stand
// in a branch of an IF, WHEN or UNLESS statement (which then runs here under
// its own argument frame, as its evaluation would).  This happens only when
// it is exactly what the jump would do:
//   - each form's CAR names the built-in FSUBR itself (its function cell
//     holds it and no local function of that name is visible),
//   - *EVALHOOK* is NIL (otherwise the hook must see every form),
//   - no context frame lies between the statement and its target (so no
//     UNWIND-PROTECT cleanup and no dynamic binding is skipped), and the
//     lexical environment is the body's own,
//   - the lexical search that GO or RETURN-FROM makes would find this very
//     construct, and every form involved is well formed (anything else goes
//     the normal way, which reports the error).
// The evaluation counter and the native stack check see each form as
// evaluation would.  The value of a local RETURN travels in jump_value, as a
// jump's does, and the receiving form restores its frame exactly as its
// catch path does.
#include "kernel/args.h"
#include "eval/binding.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "eval/form_messages.h"
#include "kernel/stackcheck.h"
#include "eval/walk.h"
#include "host/console.h"
#include "kernel/store.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/functable.h"

namespace vorle {

namespace {

// One count of the evaluation counter; every 1000 counts the keyboard is
// polled for the interrupt keys.
inline void count_down() {
  if (--eval_counter <= 0) [[unlikely]] {
    eval_counter = 1000;
    break_check();
  }
}

// The built-in FSUBR entry a statement's CAR names, when the symbol's
// function cell holds an FSUBR and no local function shadows it; else null.
inline Builtin fsubr_named_by(Node* head) {
  if (!symbolp(head)) return nullptr;
  Node* fn = symbol_function(head);
  if (type_of(fn) != FSUBR) return nullptr;
  if (fun_env != NIL && lookup_function(head) != fn) return nullptr;
  return fn->entry;
}

// Whether the lexical search of RETURN-FROM for name finds the block entry
// of the frame block.
bool block_entry_visible(Node* name, const Context* block) {
  return find_lexical_marker(MarkerKind::block, name) == static_cast<int64_t>(block->id);
}

// What evaluating a form of a call does before it calls the built-in.
inline void enter_form() {
  count_down();
  check_system_stack();
}

// The local exits available to the statements of a body.  inner is the
// innermost context frame, the one the statements run under.  A tagbody
// (tagbody set: its frame is the first lexical frame while it runs) takes
// GO to its own tags; block, when not null, is the block frame that RETURN
// may leave: inner itself (BLOCK, LOOP) or the frame right outside it (the
// tagbody of PROG, DO, DOLIST ...).
struct LocalExits {
  const Context& inner;
  Node** body;          // the tagbody's elements, for the tag positions
  int n;
  bool tagbody;
  const Context* block;
  int go_position;      // set by Step::go: the index to continue at
};

enum class Step { normal, go, returned };

Step run_statement(Node* stmt, LocalExits& lx);

// A branch of IF, WHEN or UNLESS: an atom is evaluated (it is no tag there).
inline Step run_branch(Node* form, LocalExits& lx) {
  if (consp(form)) return run_statement(form, lx);
  evaluate(form);
  return Step::normal;
}

// Pushes the argument frame of a statement that names an FSUBR, as its
// evaluation does: the frame shows in back traces and keeps the statement's
// forms reachable while they run, also when the statement is cut meanwhile.
// The caller pops it.
inline Node** push_statement_frame(Node* stmt) {
  push_arguments(symbol_function(stmt->car), stmt->cdr);
  return arg_fp + 3;
}

// (GO tag) to a tag of this very tagbody.
bool local_go(Node* stmt, LocalExits& lx) {
  Node* rest = stmt->cdr;
  if (!lx.tagbody || !consp(rest) || rest->cdr != NIL || consp(rest->car)) return false;
  // The tagbody's own frame first in the lexical environment: its marker
  // is the first that GO's lexical search would meet.
  if (current_context != &lx.inner || lex_env != lx.inner.saved_lex_env) return false;
  Node* tag = rest->car;
  int pos = 0;
  while (pos < lx.n && lx.body[pos] != tag) ++pos;
  if (pos == lx.n) return false;
  enter_form();
  jump_value = NIL;
  lx.go_position = pos + 1;
  return true;
}

// (RETURN [x]) or (RETURN-FROM name [x]) leaving lx.block, with the value in
// jump_value and the multiple values the form left.
bool local_return(Node* stmt, Builtin entry, LocalExits& lx) {
  const Context* block = lx.block;
  if (!block || current_context != &lx.inner || (&lx.inner != block && lx.inner.prev != block)) return false;
  Node* rest = stmt->cdr;
  Node* name = NIL;
  if (entry == bi_return_from) {
    if (!consp(rest) || !symbolp(rest->car)) return false;
    name = rest->car;
    rest = rest->cdr;
  }
  if (rest != NIL && !(consp(rest) && rest->cdr == NIL)) return false;
  if (block->target != name || !block_entry_visible(name, block)) return false;
  enter_form();
  CursorSave saved;
  Node** args = push_statement_frame(stmt);
  jump_value = consp(rest) ? evaluate(args[entry == bi_return_from ? 1 : 0]) : one_value(NIL);
  pop_frame();
  return true;
}

// An IF, WHEN or UNLESS statement (entry) whose branches may hold local
// exits.  Its forms are taken from its argument frame; a malformed statement
// is evaluated, which reports it.
Step run_conditional(Node* stmt, Builtin entry, LocalExits& lx) {
  Node* rest = stmt->cdr;
  if (!consp(rest)) return evaluate(stmt), Step::normal;
  bool is_if = entry == bi_if;
  if (is_if) {
    Node* tail = consp(rest->cdr) ? rest->cdr->cdr : unbound;
    if (!(tail == NIL || (consp(tail) && tail->cdr == NIL))) return evaluate(stmt), Step::normal;
  }
  enter_form();
  CursorSave saved;
  Node** args = push_statement_frame(stmt);
  int argc = frame_argc(arg_fp);
  Step s = Step::normal;
  bool test = evaluate(args[0]) != NIL;
  if (is_if) {
    if (test) s = run_branch(args[1], lx);
    else if (argc == 3) s = run_branch(args[2], lx);
  } else if (test == (entry == bi_when)) {
    for (int i = 1; i < argc && s == Step::normal; ++i) s = run_branch(args[i], lx);
  }
  pop_frame();
  return s;
}

// Runs one cons statement of a body.  GO and RETURN statements that can be
// carried out locally are, also as branches of IF, WHEN and UNLESS (run here
// as the built-ins run them, under their own argument frames).  Everything
// else is evaluated.
Step run_statement(Node* stmt, LocalExits& lx) {
  Builtin entry = fsubr_named_by(stmt->car);
  if (entry == nullptr || symbol_value(sv_evalhook) != NIL) {
    evaluate(stmt);
    return Step::normal;
  }
  if (entry == bi_go) {
    if (local_go(stmt, lx)) return Step::go;
  } else if (entry == bi_return || entry == bi_return_from) {
    if (local_return(stmt, entry, lx)) return Step::returned;
  } else if (entry == bi_if || entry == bi_when || entry == bi_unless) {
    return run_conditional(stmt, entry, lx);
  }
  evaluate(stmt);
  return Step::normal;
}

enum class BodyExit { done, returned };

// The tagbody procedure on the n forms at body (argument-stack slots, which
// stay in place while it runs).  block, when not null, is the block frame
// right around it (PROG, DO, DOLIST ...), which a RETURN statement may leave
// locally: the procedure then answers BodyExit::returned and the caller
// completes the return as its catch path does.
BodyExit run_tagbody(Node** body, int n, const Context* block) {
  // The frame saves the cursor, which addresses the first body element: GO
  // finds its tag among the elements the frame saved.
  arg_ptr = body;
  arg_count = n;
  Node* outer = lex_env;
  Protect guard{outer};
  new_lexical_frame();
  BodyExit exit = BodyExit::done;
  {
    Context cx(CX_TAGBODY, NIL);
    defer_entry(cx, ENTRY_TAGBODY);
    LocalExits lx{cx, body, n, true, block, 0};
    int next = 0;
    auto run = [&] {
      count_down();
      while (next < n) {
        Node* stmt = body[next++];
        if (!consp(stmt)) continue;
        Step s = run_statement(stmt, lx);
        if (s == Step::normal) [[likely]] continue;
        if (s == Step::returned) {
          exit = BodyExit::returned;
          break;
        }
        next = lx.go_position;
        count_down();
      }
    };
    // A body without tags (the usual body of DO, DOLIST and DOTIMES) can be
    // the target of no GO, so nothing ever jumps to its frame: the frame and
    // its entry are made all the same, but it is not armed.
    bool has_tags = false;
    for (int i = 0; i < n; ++i)
      if (!consp(body[i])) {
        has_tags = true;
        break;
      }
    if (!has_tags) {
      run();
    } else {
      for (;;) {
        int code = run_context(cx, run);
        if (code == 0) break;
        cx.restore();
        next = code;  // just after the tag at position code - 1
      }
    }
    Node* none = NIL;
    end_entry(cx, none);
  }
  lex_env = outer;
  return exit;
}

// DO's step forms: DO evaluates them all, then assigns from the last binding
// back to the first; DO* assigns each value as soon as it is computed.  The
// pending (variable value) pairs of DO wait on the argument stack above the
// current frame.
void do_steps(Node* bindings, bool sequential) {
  Node** base = arg_sp;
  ListWalk walk;
  for (; consp(bindings); bindings = bindings->cdr) {
    walk.step(bindings);
    Node* b = bindings->car;
    if (!consp(b)) continue;
    Node* var = b->car;
    if (!symbolp(var)) bad_argument(var);
    Node* rest = b->cdr;
    if (!consp(rest) || !consp(rest->cdr)) continue;
    Node* v = evaluate(rest->cdr->car);
    if (sequential) {
      set_value(var, v);
    } else {
      arg_push(var);
      arg_push(v);
    }
  }
  for (Node** p = arg_sp; p > base; p -= 2) set_value(p[-2], p[-1]);
  arg_sp = base;
}

// Binds a PROG or DO binding list into a new frame F2 in front of the
// current lexical environment: in parallel (PROG, DO) or in sequence (PROG*,
// DO*).
void bind_loop_variables(Node* bindings, bool sequential) {
  if (sequential) {
    new_lexical_frame();
    bind_variables(bindings, lex_env, &dyn_env, true);
    return;
  }
  Node* frame = cons(NIL, lex_env);
  Node* dyn = dyn_env;
  Protect guard{frame, dyn};
  bind_variables(bindings, frame, &dyn, false);
  lex_env = frame;
  dyn_env = dyn;
}

// Runs body(block, result) under a new lexical frame that holds the entry of
// a block named NIL.  body returns true when a local RETURN left it (the value
// is then in jump_value) and otherwise sets result; a RETURN that throws
// lands here as well.  The lexical environment and the dynamic bindings made
// inside are put back.
template <typename Body>
Node* in_nil_block(Body body) {
  Node* saved_dyn = dyn_env;
  Node* outer = lex_env;
  Node* result = NIL;
  Protect guard{outer, result};
  new_lexical_frame();  // F1, with the block entry
  {
    Context block(CX_BLOCK, NIL);
    bool returned = false;
    defer_entry(block, ENTRY_BLOCK);
    int code = run_context<BlockJump>(block, [&] { returned = body(block, result); });
    if (code != 0 || returned) {
      block.restore();
      result = jump_value;
    }
    end_entry(block, result);
  }
  lex_env = outer;
  unbind_to(saved_dyn);
  return result;
}

Node* prog_form(bool sequential) {
  Node* bindings = next_list_argument();
  Node** body = arg_ptr;
  int n = arg_count;
  return in_nil_block([&](Context& block, Node*& result) {
    bind_loop_variables(bindings, sequential);  // F2
    if (run_tagbody(body, n, &block) == BodyExit::returned) return true;
    result = one_value(NIL);
    return false;
  });
}

Node* do_form(bool sequential) {
  Node* bindings = next_list_argument();
  Node* end_clause = next_list_argument();
  Node* test = car_or_nil(end_clause);
  Node* results = cdr_or_nil(end_clause);
  Node** body = arg_ptr;
  int n = arg_count;
  return in_nil_block([&](Context& block, Node*& result) {
    bind_loop_variables(bindings, sequential);  // F2
    for (;;) {
      one_value(NIL);
      if (evaluate(test) != NIL) break;
      if (run_tagbody(body, n, &block) == BodyExit::returned) return true;
      do_steps(bindings, sequential);
    }
    result = one_value(NIL);
    ListWalk walk;
    for (Node* r = results; consp(r); r = r->cdr) {
      walk.step(r);
      result = evaluate(r->car);
    }
    return false;
  });
}

// DOLIST (counting = false) and DOTIMES (counting = true).
Node* iteration_form(bool counting) {
  Node* spec = next_list_argument();
  Node** body = arg_ptr;
  int n = arg_count;
  Node* var = take_form(SYMBOL, spec);
  Node* items = NIL;  // the list, or the count
  Node* rest = NIL;   // DOLIST: the part of the list still to visit
  Protect guard{items, rest};
  return in_nil_block([&](Context& block, Node*& result) {
    items = take_evaluated_of_type(counting ? FIXNUM : FORM_LIST, spec);
    // The constant test comes before the binding, so that a constant such
    // as T never holds NIL, not even while the error is reported.
    check_not_constant(var);
    bind_one(lex_env, &dyn_env, var, NIL);
    one_value(NIL);
    if (counting) {
      int32_t count = fixnum_value(items);
      for (int32_t i = 0; i < count; ++i) {
        set_value(var, make_fixnum(i));
        if (run_tagbody(body, n, &block) == BodyExit::returned) return true;
      }
    } else {
      // The body may cut the list, so the position is protected.
      for (rest = items; consp(rest); rest = rest->cdr) {
        set_value(var, rest->car);
        if (run_tagbody(body, n, &block) == BodyExit::returned) return true;
      }
    }
    set_value(var, counting ? items : NIL);
    result = one_value(NIL);
    if (consp(spec)) result = evaluate(spec->car);
    return false;
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Tagbodies and blocks.

Node* bi_tagbody() {
  run_tagbody(arg_ptr, arg_count, nullptr);
  return NIL;
}

Node* bi_go() {
  Node* tag = next_argument();
  last_argument();
  go_to_tag(tag);
}

Node* bi_block() {
  Node* name = next_argument();
  if (!symbolp(name)) bad_argument(name);
  Node* outer = lex_env;
  Node* result = NIL;
  Protect guard{outer, result};
  new_lexical_frame();
  {
    Context block(CX_BLOCK, name);
    bool returned = false;
    defer_entry(block, ENTRY_BLOCK);
    int code = run_context<BlockJump>(block, [&] {
      LocalExits lx{block, nullptr, 0, false, &block, 0};
      result = one_value(NIL);
      while (more_arguments()) {
        Node* form = next_argument();
        // The forms before the last are statements: their values are not
        // kept.  The last one gives the result unless it returns locally.
        if (consp(form)) {
          if (more_arguments()) {
            if (run_statement(form, lx) == Step::returned) [[unlikely]] {
              returned = true;
              break;
            }
            continue;
          }
          Builtin entry = fsubr_named_by(form->car);
          if ((entry == bi_return || entry == bi_return_from) && symbol_value(sv_evalhook) == NIL &&
              local_return(form, entry, lx)) {
            returned = true;
            break;
          }
        }
        result = evaluate(form);
      }
    });
    if (code != 0 || returned) {
      block.restore();
      result = jump_value;
    }
    end_entry(block, result);
  }
  lex_env = outer;
  return result;
}

Node* bi_return() {
  Node* value;
  if (more_arguments()) {
    Node* form = next_argument();
    last_argument();
    value = evaluate(form);
  } else {
    value = one_value(NIL);
  }
  return_from_block(NIL, value);
}

Node* bi_return_from() {
  Node* name = next_argument_of_type(SYMBOL);
  Node* value;
  if (more_arguments()) {
    Node* form = next_argument();
    last_argument();
    value = evaluate(form);
  } else {
    value = one_value(NIL);
  }
  return_from_block(name, value);
}

Node* bi_prog() { return prog_form(false); }

Node* bi_prog_star() { return prog_form(true); }

// A block named NIL around an endless repetition of the body; atoms in the
// body are skipped (LOOP has no tags).
Node* bi_loop() {
  Node** body = arg_ptr;
  int n = arg_count;
  Node* outer = lex_env;
  Protect guard{outer};
  new_lexical_frame();
  Node* result;
  {
    Context block(CX_BLOCK, NIL);
    defer_entry(block, ENTRY_BLOCK);
    run_context<BlockJump>(block, [&] {
      LocalExits lx{block, nullptr, 0, false, &block, 0};
      for (bool looping = true; looping;) {
        for (int i = 0; i < n; ++i) {
          Node* stmt = body[i];
          if (!consp(stmt)) continue;
          if (run_statement(stmt, lx) == Step::returned) [[unlikely]] {
            looping = false;
            break;
          }
        }
        count_down();
      }
    });
    block.restore();
    result = jump_value;
    end_entry(block, result);
  }
  lex_env = outer;
  return result;
}

Node* bi_do() { return do_form(false); }

Node* bi_do_star() { return do_form(true); }

Node* bi_dolist() { return iteration_form(false); }

Node* bi_dotimes() { return iteration_form(true); }

// ---------------------------------------------------------------------------
// Catch and throw.

Node* bi_catch() {
  Node* tag = evaluate(next_argument());
  Node* result = NIL;
  Protect guard{result};
  {
    Context cx(CX_CATCH, tag);
    int code = run_context(cx, [&] {
      result = one_value(NIL);
      while (more_arguments()) result = evaluate(next_argument());
    });
    if (code != 0) {
      cx.restore();
      result = jump_value;
    }
  }
  return result;
}

Node* bi_throw() {
  Node* tag_form = next_argument();
  bool has_value = more_arguments();
  Node* value_form = has_value ? next_argument() : NIL;
  last_argument();
  Node* tag = evaluate(tag_form);
  Protect guard{tag};
  Node* value = has_value ? evaluate(value_form) : one_value(NIL);
  throw_to_tag(tag, value);
}

// ---------------------------------------------------------------------------
// Cleanup and errors.

// The cleanup forms run after the frame has ended, outside every catch
// block, with the values of the protected form (or of the intercepted jump)
// saved on the argument stack around them; an intercepted jump then goes on
// to its real target with its own code and value.
Node* bi_unwind_protect() {
  Node* protected_form = next_argument();
  Node** cleanup = arg_ptr;
  int cleanup_count = arg_count;
  Node* result = NIL;
  Protect guard{result};
  bool intercepted = false;
  Context* target = nullptr;
  int code = 0;
  {
    Context cx(CX_UNWIND, NIL);
    int jumped = run_context(cx, [&] { result = evaluate(protected_form); });
    if (jumped != 0) {
      cx.restore();
      intercepted = true;
      target = pending_target;
      code = pending_code;
      result = jump_value;
    }
  }
  int count = mv_count;
  Node** saved = arg_sp;
  for (int i = 0; i < count; ++i) arg_push(mv_buffer[i]);
  for (int i = 0; i < cleanup_count; ++i) evaluate(cleanup[i]);
  for (int i = 0; i < count; ++i) mv_buffer[i] = saved[i];
  mv_count = count;
  arg_sp = saved;
  if (intercepted) jump_to_context(target, code, result);
  return result;
}

// The print flag is taken as written and defaults to T; an error that lands
// here (its report printed when the flag is not NIL) makes the result NIL.
Node* bi_errset() {
  Node* form = next_argument();
  Node* flag = more_arguments() ? next_argument() : s_t;
  last_argument();
  Node* result = NIL;
  Protect guard{result};
  {
    Context cx(CX_ERRSET, flag);
    int code = run_context(cx, [&] {
      result = evaluate(form);
      result = cons(result, NIL);
    });
    if (code != 0) {
      cx.restore();
      result = NIL;
    }
  }
  return result;
}

}  // namespace vorle
