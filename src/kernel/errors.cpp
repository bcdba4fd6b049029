// Signalling errors, the error report and the break loop.
#include "kernel/errors.h"

#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/messages.h"

#include <cstdio>
#include <cstdlib>

namespace vorle {

int break_level = 0;
bool batch_mode = false;
LoadPlace* current_load_place = nullptr;

namespace {

// The plain report of a program that has no top level yet.
void console_report(const char* header, const char* continue_message, const char* message, Node* arg) {
  if (console_column() != 0) console_putc('\n');
  console_puts(header);
  console_puts(": ");
  console_puts(message);
  if (arg != unbound) console_puts(" - #<object>");
  console_putc('\n');
  if (continue_message) {
    console_puts("if continued: ");
    console_puts(continue_message);
    console_putc('\n');
  }
}

void no_debug_message(const char*) {}

}  // namespace

// The reports printing their object at the moment.  An error signalled
// meanwhile (a structure print function that fails, say) never enters the
// break loop: it goes to the innermost errset frame, which is the report's
// own or the printer's around a print function unless the printing code
// made one, so the report falls back on the generic form instead of
// reporting the same failure again and again.
int report_object_prints = 0;

namespace {

void console_warning(const char* message, Node*) {
  console_puts(message);
  console_puts("#<object>\n");
}

[[noreturn]] void plain_end(int status) { std::exit(status); }

bool breakenable() {
  return error_hooks.break_loop && report_object_prints == 0 && sv_breakenable != NIL &&
         symbol_value(sv_breakenable) != NIL;
}

}  // namespace

ErrorHooks error_hooks = {console_report, nullptr, no_debug_message, plain_end, console_warning};

// The break loop of an error is left by a jump from its native frames; the
// frames between here and the evaluation that signalled are then passed by
// the cheap way (relay_native_exits).
void signal_error(const char* message, Node* arg) {
  if (breakenable()) {
    relay_native_exits([&] { error_hooks.break_loop("error", nullptr, message, arg, false); });
    // A non-continuable break loop never returns here.
  }
  signal_errset(message, arg);
  print_error_report("error", nullptr, message, arg);
  jump_to_break_level();
}

void signal_error(const char* message) { signal_error(message, unbound); }

void signal_native_memory_refused() { signal_error(msg::insufficient_string_space); }

Node* signal_cerror(const char* continue_message, const char* message, Node* arg) {
  if (breakenable()) {
    relay_native_exits([&] { error_hooks.break_loop("error", continue_message, message, arg, true); });
    return NIL;
  }
  signal_errset(message, arg);
  print_error_report("error", nullptr, message, arg);
  jump_to_break_level();
}

void signal_break(const char* message, Node* arg) {
  if (error_hooks.break_loop)
    relay_native_exits([&] { error_hooks.break_loop("break", msg::return_from_break, message, arg, true); });
}

namespace {

// A severe error is often signalled with a stack used up: the evaluation
// stack full, or the native stack at its budget.  Its report gets room on
// both while it is printed: the evaluation stack is cut back to the level of
// the frame that the abort lands on (or of an unwind-protect frame on the
// way, whose cleanup forms still need what lies below it), and the native
// budget is widened by a margin that the thread's stack always has.  The
// slots given up belong to native frames that the jump abandons; they are
// made to address a NIL cell, so that nothing stale is marked while those
// frames unwind.  The block and tagbody frames among them that still await
// their lexical entry (a closure made while they ran may need it later) get
// it here, while the room lasts: the jump would make it on its way out
// (jump_to_context), but with the stack full again, and their lexical frames
// freed by the report's collections.  Until then those frames and the
// targets stay protected, in slots of the room given up.
Node* abandoned_slot = NIL;
int severe_reports = 0;

class SevereReportRoom : RestoringGuard {
 public:
  SevereReportRoom() : top_(eval_top), base_(native_stack_base) {
    Node*** level = eval_stack;
    Context* landing = nullptr;
    for (Context* f = current_context; f; f = f->prev) {
      if (f->kinds & (CX_ERRSET | CX_BREAKLEVEL | CX_UNWIND)) {
        level = f->saved_eval_top;
        landing = f;
        break;
      }
    }
    if (level < eval_top) {
      for (Node*** p = level; p < eval_top; ++p) *p = &abandoned_slot;
      eval_top = level;
      // Every such frame protected more slots than these two, so the room
      // suffices; should it not, a frame goes without its entry.
      landing_ = landing;
      cut_ = true;
      for (Context* f = current_context; f && f != landing; f = f->prev) {
        if (f->pending_entry == ENTRY_NONE) continue;
        if (top_ - eval_top < 2 + ENTRY_ROOM) {
          f->pending_entry = ENTRY_NONE;
          continue;
        }
        *eval_top++ = &f->saved_lex_env;
        *eval_top++ = &f->target;
      }
    }
    if (native_stack_base) native_stack_base -= REPORT_NATIVE_ROOM;
    ++severe_reports;
  }
  ~SevereReportRoom() {
    for (Node*** p = eval_top; p < top_; ++p) *p = &abandoned_slot;
    eval_top = top_;
    native_stack_base = base_;
    --severe_reports;
  }
  SevereReportRoom(const SevereReportRoom&) = delete;
  SevereReportRoom& operator=(const SevereReportRoom&) = delete;

  // The entries of the abandoned frames, as jump_to_context would make them.
  void make_entries() {
    if (!cut_) return;
    for (Context* f = current_context; f && f != landing_; f = f->prev)
      if (f->pending_entry != ENTRY_NONE && f->closures_seen != closures_made) make_pending_entry(*f);
  }

 private:
  // The slots kept free for making one entry (its guard).
  static constexpr long ENTRY_ROOM = 8;
  Node*** top_;
  char* base_;
  Context* landing_ = nullptr;
  bool cut_ = false;
};

}  // namespace

void signal_abort(const char* message) {
  Context* errset = nullptr;
  for (Context* f = current_context; f; f = f->prev) {
    if (f->kinds & CX_ERRSET) {
      errset = f;
      break;
    }
  }
  // A severe error while the report of another one is printed only jumps.
  if (severe_reports == 0) {
    SevereReportRoom room;
    if (errset == nullptr || errset->target != NIL) print_error_report("error", nullptr, message, unbound);
    room.make_entries();
  }
  if (errset) jump_to_context(errset, CX_ERRSET, NIL);
  jump_to_break_level();
}

void fatal_exit(const char* message, int status) {
  console_puts("error: ");
  console_puts(message);
  console_putc('\n');
  error_hooks.end_program(status);
  std::exit(status);
}

}  // namespace vorle
