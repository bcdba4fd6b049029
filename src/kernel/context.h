// Context frames and non-local exits.
//
// Every construct that may be resumed from further in registers a Context on
// its own native frame.  A jump reaches its frame in one of two ways:
//
//   - A longjmp, when the frame is armed (it runs its body through
//     run_context, which took a setjmp) and no native section was entered
//     since the frame was registered.  Everything between the jump and the
//     frame is then the evaluator's own code (evaluation, closure calls and
//     the special forms that are marked jump-safe), whose locals are plain
//     pointers and RAII guards that restore only what the frame's restore()
//     puts back anyway (the evaluation stack top, the argument cursor, the
//     chain of frames).  Such a jump costs about as much as a call.
//   - A C++ exception of the one type Jump otherwise: it runs the destructors
//     of the native frames it leaves (std::string and std::vector locals of
//     built-ins among them) and is caught by the frame it names.
//
// A native section is any running code that was not written to be jumped
// over: every SUBR, every FSUBR not marked jump-safe, the printing of error
// reports, the break loop, the keyboard poll and the collector's hook call.
// native_calls counts them; each frame saves the count at registration, and
// restore() puts it back.
//
// The usual form of a construct, where the code is 0 when the body ends
// normally and the resumption code when the frame is jumped to:
//
//     Context cx(CX_BLOCK, name);
//     int code = run_context(cx, [&] { ... });
//     if (code != 0) { cx.restore(); ... jump_value ... }
//
// Code that only catches (the top level, the break loop, the unit tests)
// may still do it the plain way: a frame that is not armed is always
// reached by the exception.
//
//     Context cx(CX_ERRSET, NIL);
//     try {
//       ...
//     } catch (Jump& j) {
//       if (j.target != &cx) throw;
//       cx.restore();
//       ... j.code, jump_value ...
//     }
//
// The catching frame's restore() puts back the stacks, the cursor, the
// environments and the native-section count it saved and undoes the dynamic
// bindings made since.  Destructors never run Lisp code; cleanup forms run
// after the frame's body has been left.
#pragma once

#include <cassert>

#include "kernel/env.h"
#include "kernel/stacks.h"
#include "kernel/node.h"
#include "kernel/roots.h"
#include "kernel/store.h"

#include <csetjmp>
#include <cstdint>

namespace vorle {

enum ContextKind : unsigned {
  CX_TAGBODY = 0x001,
  CX_BLOCK = 0x002,
  CX_CATCH = 0x004,
  CX_ERRSET = 0x008,
  CX_CLEANUP = 0x010,
  CX_CONTINUE = 0x020,
  CX_TOPLEVEL = 0x040,
  CX_BREAKLEVEL = 0x080,
  CX_UNWIND = 0x100,
  // A relay: an armed frame of a native section that evaluates (LOAD, the
  // break loop).  A jump to a frame further out, which a longjmp cannot
  // reach because native sections lie between, is carried by longjmp as far
  // as the outermost relay that no native section separates from the jump,
  // and goes on from there as an exception (continue_relayed_jump), which
  // unwinds only the native frames between the relay and the target.  The
  // relay's catcher sees the code CX_RELAY.
  CX_RELAY = 0x200,
};

enum PendingEntry : uint8_t { ENTRY_NONE, ENTRY_BLOCK, ENTRY_TAGBODY };

class Context {
 public:
  Context(unsigned kinds, Node* target);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Puts back the state saved at registration; called by the catcher, which
  // stays registered and may resume its work under the same frame.
  void restore();
  // restore() without undoing the dynamic bindings (a relay passing a jump
  // on: continue_relayed_jump).
  void restore_for_relay();

  unsigned kinds;
  Node* target;       // protected on the evaluation stack for the frame's life
  Context* prev;
  uint32_t id;        // the identity recorded in block and tagbody entries
  Node*** saved_eval_top;
  Node** saved_arg_ptr;
  int saved_arg_count;
  Node** saved_arg_fp;
  Node** saved_arg_sp;
  Node* saved_lex_env;
  Node* saved_fun_env;
  Node* saved_dyn_env;
  void* saved_activation;
  int saved_activation_depth;
  int saved_native;
#ifndef NDEBUG
  int saved_restoring_guards;
#endif
  // Set while run_context runs the frame's body: the frame can then be
  // reached by longjmp through resume_point.
  bool armed = false;
  int jump_code = 0;  // the code of the jump that reached the frame
  // The lexical marker of a block or tagbody frame is made only when
  // something can see it (materialize_entries): while it is pending,
  // saved_lex_env is the lexical frame it belongs in (the construct's own,
  // or a function's parameter frame), and closures_seen the count of
  // closures made when the frame began.  A tagbody's tags are the non-cons
  // elements of the body its cursor saved.
  uint8_t pending_entry = ENTRY_NONE;
  uint64_t closures_seen = 0;
  std::jmp_buf resume_point;

 private:
  Node*** outer_eval_top_;
};

extern Context* current_context;

// The count of running native sections (see above).
extern int native_calls;
// The live restoring guards (below), counted in builds with asserts: a
// frame reached by longjmp must have seen none made since it registered.
extern int restoring_guards;

// Marks a stretch of code as a native section for its lifetime.
struct NativeSection {
  NativeSection() { ++native_calls; }
  ~NativeSection() {
    assert(native_calls > 0);
    --native_calls;
  }
  NativeSection(const NativeSection&) = delete;
  NativeSection& operator=(const NativeSection&) = delete;
};

// A guard whose destructor restores global state beyond what a frame's
// restore() puts back derives from RestoringGuard, which opens a native
// section for the guard's lifetime: no jump is then a longjmp over it, and
// the exception that carries the jump runs its destructor.  This is the
// rule that keeps the cheap jump sound; the guards that follow it are
// StackMarkPause, PrintLimitsSave, ArgumentsSave (FORMAT), ConflictChecksOff,
// GcQuiet, HeapWalk, the collector's report and hook scopes (ReportScope,
// Setup), the error report's native room (ReportRoom, SevereReportRoom),
// the break level count and the scopes of LOAD (LoadCleanup, LoadPlaceScope,
// LoadPlaceHidden, TopLevelEnvironment).  Guards that restore only what
// restore() covers (Protect, CursorSave, the argument-stack marks) need not.
struct RestoringGuard : NativeSection {
#ifndef NDEBUG
  RestoringGuard() { ++restoring_guards; }
  ~RestoringGuard() { --restoring_guards; }
#endif
};

// The jump in flight.  Its value travels in jump_value (a collector root).
struct Jump {
  Context* target;
  int code;
};
// A jump whose target is a frame of the block kind alone.  Such frames (the
// blocks of function bodies above all) can be the target of nothing else, so
// they catch only this type and let every other jump pass without stopping:
// a THROW through many function calls then unwinds in one go.
struct BlockJump : Jump {};
extern Node* jump_value;

// Exits of the whole program: not context frames, so no cleanup form runs.
struct ProgramExit {
  int status;
};
struct RestoreJump {};

// Runs body with the frame armed; answers 0 when body returned, the
// resumption code when a jump reached the frame (by longjmp or by an
// exception of type Catch).  The frame is not restored: the caller does that.
// It is never inlined, so that the caller's own locals are untouched by the
// longjmp; body must not rely on its own locals after a jump.
template <typename Catch = Jump, typename Body>
[[gnu::noinline]] int run_context(Context& cx, Body&& body) {
  if (setjmp(cx.resume_point) != 0) {
    cx.armed = false;
    return cx.jump_code;
  }
  cx.armed = true;
  try {
    body();
  } catch (Catch& j) {
    if (j.target != &cx) throw;
    cx.armed = false;
    return j.code;
  }
  cx.armed = false;
  return 0;
}

// The last identity given to a frame.
extern uint32_t next_context_id;

// Registration and release are inline: every closure call with a name and
// every pass of a tagbody makes a frame.
[[gnu::always_inline]] inline Context::Context(unsigned k, Node* t) : kinds(k), target(t), prev(current_context) {
  outer_eval_top_ = eval_top;
  if (eval_end - eval_top < 1) [[unlikely]] eval_stack_overflow();
  *eval_top++ = &target;
  id = ++next_context_id;
  if (id > 0x7fffffff) [[unlikely]] id = next_context_id = 1;
  saved_eval_top = eval_top;
  saved_arg_ptr = arg_ptr;
  saved_arg_count = arg_count;
  saved_arg_fp = arg_fp;
  saved_arg_sp = arg_sp;
  saved_lex_env = lex_env;
  saved_fun_env = fun_env;
  saved_dyn_env = dyn_env;
  saved_activation = current_activation;
  saved_activation_depth = activation_depth;
  saved_native = native_calls;
#ifndef NDEBUG
  saved_restoring_guards = restoring_guards;
#endif
  current_context = this;
}

inline Context::~Context() {
  // Frames are unlinked in the reverse order of their registration.
  assert(current_context == this);
  current_context = prev;
  eval_top = outer_eval_top_;
}

// Registers the lexical marker of cx (a block entry (id . name), or a
// tagbody entry (id tags)) as pending, to go in front of its frame
// saved_lex_env when something can see it.
inline void defer_entry(Context& cx, PendingEntry kind);
// Makes the pending entry of a frame now, as if it had been made at entry.
void make_pending_entry(Context& cx);
// Makes the pending entries that belong in frames of the current lexical
// environment: before the lexical searches of GO and RETURN-FROM, and before
// the environment is handed to an evaluation hook.  A frame waiting for its
// entry carries FRAME_AWAITS_ENTRY in its flags, so that only the frames the
// search would see are looked up on the chain.
void materialize_entries();
constexpr uint8_t FRAME_AWAITS_ENTRY = 0x01;

inline void defer_entry(Context& cx, PendingEntry kind) {
  cx.pending_entry = kind;
  cx.closures_seen = closures_made;
  cx.saved_lex_env->flags |= FRAME_AWAITS_ENTRY;
}
// At the end of a frame: a closure made while it ran may hold its lexical
// frame, so the entry is made (a later GO or RETURN-FROM from that closure
// must find the marker of a construct no longer running).
// value is the construct's result, kept safe meanwhile.
inline void end_entry(Context& cx, Node*& value) {
  if (cx.pending_entry != ENTRY_NONE && cx.closures_seen != closures_made) [[unlikely]] {
    Protect keep{value};
    make_pending_entry(cx);
  }
}

[[noreturn]] void jump_to_context(Context* target, int code, Node* value);

// At a relay that got the code CX_RELAY: puts back the relay's stacks,
// cursor, environments and native-section count (the dynamic bindings are
// left to the target, as an exception passing by would leave them) and
// throws the jump on to its target.
[[noreturn]] void continue_relayed_jump(Context& relay);

// Carries on a jump that was caught on its way out of a native section once
// that section's frames have unwound: by longjmp when the target (or a relay
// on the way) can now be reached so, else as the exception again.
[[noreturn]] void resume_jump(const Jump& jump);

// Runs a native section that may end in a jump (the break loop of an error):
// the jump leaves its frames as an exception, and is then carried on by
// resume_jump, so that the evaluator's frames further out are passed by the
// cheap way.  Used where the frames between the caller and the evaluator
// are jump-safe.
template <typename Body>
void relay_native_exits(Body&& body) {
  Jump out{nullptr, 0};
  try {
    body();
    return;
  } catch (Jump& j) {
    out = j;
  }
  resume_jump(out);
}
[[noreturn]] void find_and_jump(unsigned kinds, const char* message);
[[noreturn]] void jump_to_top_level();
[[noreturn]] void jump_to_break_level();
[[noreturn]] void jump_to_clean_up();
[[noreturn]] void jump_to_continue();

// The lexical search of GO and RETURN-FROM (and of the evaluator's local
// exits, which must find what the jump would): the identity of the
// innermost visible marker for key, a block entry (id . name) whose name is
// key or a tagbody entry (id tags) whose tags hold key; -1 when there is
// none.  The pending entries of the current environment are made first.
enum class MarkerKind { block, tagbody };
int64_t find_lexical_marker(MarkerKind kind, Node* key);

// GO: finds the innermost visible tagbody entry holding the tag, then its
// running frame, and resumes it with the tag's position + 1 among the body
// elements the frame saved (its argument cursor).  "no target for GO".
[[noreturn]] void go_to_tag(Node* tag);
// RETURN-FROM: the innermost visible block entry of that name whose frame is
// still running gets the value (code CX_BLOCK).  "no target for RETURN".
[[noreturn]] void return_from_block(Node* name, Node* value);
// THROW: the innermost catch frame whose tag is EQ (code CX_CATCH).
// "no target for THROW".
[[noreturn]] void throw_to_tag(Node* tag, Node* value);

// Offers an error to the innermost errset frame (printing the report there
// when its flag is set) and jumps to it; returns only when there is none.
void signal_errset(const char* message, Node* arg);

// The unwind-protect frame that intercepted a jump keeps the jump's real
// target and code here until its cleanup forms have run.
extern Context* pending_target;
extern int pending_code;

}  // namespace vorle
