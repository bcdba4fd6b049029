// Signalling errors, the error report and the break loop.
#include "kernel/errors.h"

#include "kernel/args.h"
#include "kernel/env.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "printer/print.h"
#include "store/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/messages.h"
#include "toplevel/startup.h"

#include <cstdio>

namespace vorle {

int break_level = 0;
bool batch_mode = false;

namespace {

// The stream for reports: *ERROR-OUTPUT* once it exists, else the console.
void report_text(const char* text) {
  if (sv_error_output != NIL && symbol_value(sv_error_output) != unbound) {
    stream_put_string(symbol_value(sv_error_output), text);
  } else {
    for (const char* p = text; *p; ++p) console_putc(static_cast<unsigned char>(*p));
  }
}

}  // namespace

// The reports printing their object at the moment.  An error signalled
// meanwhile (a structure print function that fails, say) never enters the
// break loop: it goes to the innermost errset frame, which is the report's
// own or the printer's around a print function (print_guarded) unless the
// printing code made one, so the report falls back on the generic form
// instead of reporting the same failure again and again.
int report_object_prints = 0;

namespace {

bool breakenable() {
  return report_object_prints == 0 && sv_breakenable != NIL && symbol_value(sv_breakenable) != NIL;
}

class ReportObjectPrint {
 public:
  ReportObjectPrint() { ++report_object_prints; }
  ~ReportObjectPrint() { --report_object_prints; }
  ReportObjectPrint(const ReportObjectPrint&) = delete;
  ReportObjectPrint& operator=(const ReportObjectPrint&) = delete;
};

}  // namespace

// Prints a report's object with escapes; when that fails outside a print
// function (storage running out, say), the generic "#<...>" form follows
// what was written of it.
void print_report_object(Node* stream, Node* arg) {
  Protect guard{stream, arg};
  Context cx(CX_ERRSET, NIL);
  try {
    ReportObjectPrint printing;
    print_object(stream, arg, true);
    return;
  } catch (Jump& j) {
    if (j.target != &cx) throw;
    cx.restore();
  }
  print_generic(stream, arg);
}

namespace {

// The native room a report gets when it is printed close to the hard limit
// (an error signalled at the bottom of a deep recursion): the thread's stack
// always has this margin beyond the budget.
constexpr intptr_t REPORT_NATIVE_ROOM = 256 * 1024;
bool report_room_given = false;

// Widens the native budget for a report that would not have room; the room
// is given once, not again for a report made while one is printed.
class ReportRoom {
 public:
  ReportRoom() : base_(native_stack_base) {
    if (!report_room_given && native_stack_base && native_stack_left() < REPORT_NATIVE_ROOM) {
      native_stack_base -= REPORT_NATIVE_ROOM;
      report_room_given = true;
      widened_ = true;
    }
  }
  ~ReportRoom() {
    if (widened_) {
      native_stack_base = base_;
      report_room_given = false;
    }
  }
  ReportRoom(const ReportRoom&) = delete;
  ReportRoom& operator=(const ReportRoom&) = delete;

 private:
  char* base_;
  bool widened_ = false;
};

}  // namespace

void print_error_report(const char* header, const char* continue_message, const char* message, Node* arg) {
  // The report always has room: the stack mark is paused, and the native
  // budget widened when little of it is left.
  StackMarkPause pause;
  ReportRoom room;
  Protect guard{arg};
  // Values printed so far come out before the report, also when standard
  // output and the console end up in the same pipe or file.
  host_flush(1);
  if (sv_error_output != NIL && symbol_value(sv_error_output) != unbound)
    stream_fresh_line(symbol_value(sv_error_output));
  else if (console_column() != 0)
    console_putc('\n');
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s: %s", header, message);
  report_text(buf);
  if (arg != unbound) {
    report_text(" - ");
    if (sv_error_output != NIL && symbol_value(sv_error_output) != unbound)
      print_report_object(symbol_value(sv_error_output), arg);
    else
      report_text("#<object>");
  }
  report_text("\n");
  if (continue_message) {
    std::snprintf(buf, sizeof buf, "if continued: %s\n", continue_message);
    report_text(buf);
  }
}

void signal_error(const char* message, Node* arg) {
  if (breakenable()) {
    break_loop("error", nullptr, message, arg, false);
    // A non-continuable break loop never returns here.
  }
  signal_errset(message, arg);
  print_error_report("error", nullptr, message, arg);
  jump_to_break_level();
}

void signal_error(const char* message) { signal_error(message, unbound); }

Node* signal_cerror(const char* continue_message, const char* message, Node* arg) {
  if (breakenable()) {
    break_loop("error", continue_message, message, arg, true);
    return NIL;
  }
  signal_errset(message, arg);
  print_error_report("error", nullptr, message, arg);
  jump_to_break_level();
}

void signal_break(const char* message, Node* arg) {
  break_loop("break", msg::return_from_break, message, arg, true);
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

class SevereReportRoom {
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

void fatal_exit(const char* message) {
  console_puts("error: ");
  console_puts(message);
  console_putc('\n');
  wrap_up();
}

}  // namespace vorle
