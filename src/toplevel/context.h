// Context frames and non-local exits.
//
// Every construct that may be resumed from further in registers a Context on
// its own native frame.  A jump is a C++ exception of the one type Jump; it
// names the frame that is to catch it.  The registering construct catches it
// like this and rethrows anything meant for another frame:
//
//     Context cx(CX_BLOCK, name);
//     try {
//       ...
//     } catch (Jump& j) {
//       if (j.target != &cx) throw;
//       cx.restore();
//       ... j.code, jump_value ...
//     }
//
// While the exception travels, the destructors of the frames it leaves unlink
// them from the chain and the Protect guards reset the evaluation stack; the
// catching frame's restore() puts back the stacks, the cursor and the
// environments it saved and undoes the dynamic bindings made since.
// Destructors never run Lisp code; cleanup forms run in catch blocks.
#pragma once

#include "store/node.h"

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
};

class Context {
 public:
  Context(unsigned kinds, Node* target);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // Puts back the state saved at registration; called by the catcher, which
  // stays registered and may resume its work under the same frame.
  void restore();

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

 private:
  Node*** outer_eval_top_;
};

extern Context* current_context;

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

[[noreturn]] void jump_to_context(Context* target, int code, Node* value);
[[noreturn]] void find_and_jump(unsigned kinds, const char* message);
[[noreturn]] void jump_to_top_level();
[[noreturn]] void jump_to_break_level();
[[noreturn]] void jump_to_clean_up();
[[noreturn]] void jump_to_continue();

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
