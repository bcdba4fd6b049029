// The chain of context frames and the jumps between them.
#include "kernel/context.h"

#include "kernel/env.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/list_builder.h"
#include "kernel/messages.h"

namespace vorle {

Context* current_context = nullptr;
Node* jump_value = NIL;
Context* pending_target = nullptr;
int pending_code = 0;
int native_calls = 0;
int restoring_guards = 0;

uint32_t next_context_id = 0;

namespace {
const RootRegistration jump_root{&jump_value, "jump_value"};
}

void Context::restore_for_relay() {
  current_context = this;
  eval_top = saved_eval_top;
  lex_env = saved_lex_env;
  fun_env = saved_fun_env;
  current_activation = saved_activation;
  activation_depth = saved_activation_depth;
  arg_ptr = saved_arg_ptr;
  arg_count = saved_arg_count;
  arg_fp = saved_arg_fp;
  arg_sp = saved_arg_sp;
  native_calls = saved_native;
}

void Context::restore() {
  restore_for_relay();
  unbind_to(saved_dyn_env);
}


void make_pending_entry(Context& cx) {
  Node* frame = cx.saved_lex_env;
  Node* rest = NIL;
  Protect guard{frame, rest};
  if (cx.pending_entry == ENTRY_TAGBODY) {
    // (tags): the list of the body's non-cons elements, in order.
    ListBuilder tags;
    for (int i = 0; i < cx.saved_arg_count; ++i)
      if (!consp(cx.saved_arg_ptr[i])) tags.add(cx.saved_arg_ptr[i]);
    rest = cons(tags.list(), NIL);
  } else {
    rest = cx.target;
  }
  Node* id = make_fixnum(cx.id);
  Node* entry = cons(id, rest);
  frame->car = cons(entry, frame->car);
  frame->flags &= static_cast<uint8_t>(~FRAME_AWAITS_ENTRY);
  cx.pending_entry = ENTRY_NONE;
}

void materialize_entries() {
  for (Node* env = lex_env; consp(env); env = env->cdr) {
    if (!(env->flags & FRAME_AWAITS_ENTRY)) [[likely]] continue;
    for (Context* f = current_context; f; f = f->prev) {
      if (f->pending_entry != ENTRY_NONE && f->saved_lex_env == env) {
        make_pending_entry(*f);
        break;
      }
    }
    // A frame whose construct has ended without being seen keeps no mark.
    env->flags &= static_cast<uint8_t>(~FRAME_AWAITS_ENTRY);
  }
}

namespace {

// The jump in flight to a relay: its real target and code.
Context* relay_target = nullptr;
int relay_code = 0;

// Reaches frame f (the target, or the unwind-protect frame on the way) with
// the code: by longjmp when nothing but the evaluator's own code lies
// between; else by longjmp to the outermost relay that no native section
// separates from here (the count of native sections only grows inwards, so
// the search ends at the first frame registered with fewer); else as the
// exception.
[[noreturn]] void dispatch_jump(Context* f, int code) {
  f->jump_code = code;
  if (f->armed && f->saved_native == native_calls) {
    // Nothing between here and the frame restores state of its own.
    assert(restoring_guards == f->saved_restoring_guards);
    std::longjmp(f->resume_point, 1);
  }
  Context* relay = nullptr;
  for (Context* r = current_context; r && r != f && r->saved_native == native_calls; r = r->prev)
    if ((r->kinds & CX_RELAY) && r->armed) relay = r;
  if (relay) {
    relay_target = f;
    relay_code = code;
    relay->jump_code = CX_RELAY;
    assert(restoring_guards == relay->saved_restoring_guards);
    std::longjmp(relay->resume_point, 1);
  }
  if (f->kinds == CX_BLOCK) throw BlockJump{{f, code}};
  throw Jump{f, code};
}

}  // namespace

void jump_to_context(Context* target, int code, Node* value) {
  // A function body that is left while a closure made during it may hold its
  // parameter frame gets its block entry now, so that a RETURN-FROM from that
  // closure later finds the entry of a block no longer running.
  for (Context* f = current_context; f && f != target; f = f->prev) {
    if (f->pending_entry != ENTRY_NONE && f->closures_seen != closures_made) {
      Protect guard{value};
      make_pending_entry(*f);
    }
    if (f->kinds & CX_UNWIND) break;
  }
  Context* f = current_context;
  while (f && f != target) {
    if (f->kinds & CX_UNWIND) {
      pending_target = target;
      pending_code = code;
      break;
    }
    f = f->prev;
  }
  if (!f) fatal_exit("jump to a frame that is not active");
  jump_value = value;
  dispatch_jump(f, code);
}

void continue_relayed_jump(Context& relay) {
  relay.restore_for_relay();
  Context* f = relay_target;
  int code = relay_code;
  relay_target = nullptr;
  if (f->kinds == CX_BLOCK) throw BlockJump{{f, code}};
  throw Jump{f, code};
}

void resume_jump(const Jump& jump) { dispatch_jump(jump.target, jump.code); }

void find_and_jump(unsigned kinds, const char* message) {
  for (Context* f = current_context; f; f = f->prev)
    if (f->kinds & kinds) jump_to_context(f, static_cast<int>(kinds), NIL);
  // Without a break level an abort would have nowhere to land.
  if (kinds & CX_BREAKLEVEL) fatal_exit(message);
  signal_abort(message);
}

void jump_to_top_level() {
  error_hooks.debug_message("[ back to top level ]\n");
  find_and_jump(CX_TOPLEVEL, msg::no_top_level);
}

void jump_to_break_level() {
  if (batch_mode) fatal_exit(msg::uncaught_error, EXIT_UNCAUGHT_ERROR);
  find_and_jump(CX_BREAKLEVEL, msg::no_previous_break_level);
}

void jump_to_clean_up() {
  error_hooks.debug_message("[ back to previous break level ]\n");
  find_and_jump(CX_CLEANUP, msg::not_in_break_loop);
}

void jump_to_continue() { find_and_jump(CX_CONTINUE, msg::not_in_break_loop); }

namespace {

// The identity in a lexical marker (id . name) or (id tags), or -1 when the
// entry is not a marker.
inline int64_t marker_id(const Node* entry) {
  if (!consp(entry) || !fixnump(entry->car)) return -1;
  return fixnum_value(entry->car);
}

bool list_holds(const Node* list, const Node* x) {
  for (; consp(list); list = list->cdr)
    if (list->car == x) return true;
  return false;
}

}  // namespace

int64_t find_lexical_marker(MarkerKind kind, Node* key) {
  {
    Protect guard{key};
    materialize_entries();
  }
  for (Node* env = lex_env; consp(env); env = env->cdr) {
    Node* frame = env->car;
    if (object_frame(frame)) continue;
    for (; consp(frame); frame = frame->cdr) {
      Node* entry = frame->car;
      int64_t id = marker_id(entry);
      if (id < 0) continue;
      if (kind == MarkerKind::block ? entry->cdr == key : consp(entry->cdr) && list_holds(entry->cdr->car, key))
        return id;
    }
  }
  return -1;
}

void go_to_tag(Node* tag) {
  int64_t id = find_lexical_marker(MarkerKind::tagbody, tag);
  if (id >= 0) {
    for (Context* f = current_context; f; f = f->prev) {
      if ((f->kinds & CX_TAGBODY) && f->id == id) {
        for (int i = 0; i < f->saved_arg_count; ++i)
          if (f->saved_arg_ptr[i] == tag) jump_to_context(f, i + 1, NIL);
        break;
      }
    }
  }
  signal_error(msg::no_target_for_go, tag);
}

void return_from_block(Node* name, Node* value) {
  int64_t id;
  {
    Protect guard{value};
    id = find_lexical_marker(MarkerKind::block, name);
  }
  if (id >= 0) {
    for (Context* f = current_context; f; f = f->prev)
      if ((f->kinds & CX_BLOCK) && f->target == name && f->id == id) jump_to_context(f, CX_BLOCK, value);
  }
  signal_error(msg::no_target_for_return, name);
}

void throw_to_tag(Node* tag, Node* value) {
  for (Context* f = current_context; f; f = f->prev)
    if ((f->kinds & CX_CATCH) && f->target == tag) jump_to_context(f, CX_CATCH, value);
  signal_error(msg::no_target_for_throw);
}

void signal_errset(const char* message, Node* arg) {
  for (Context* f = current_context; f; f = f->prev) {
    if (f->kinds & CX_ERRSET) {
      if (f->target != NIL && message) print_error_report("error", nullptr, message, arg);
      jump_to_context(f, CX_ERRSET, NIL);
    }
  }
}

}  // namespace vorle
