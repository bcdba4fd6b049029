// The break loop, the back trace, and the built-ins ERROR, CERROR, BREAK,
// CLEAN-UP, TOP-LEVEL, CONTINUE and BAKTRACE.
#include "kernel/args.h"
#include "kernel/env.h"
#include "eval/eval_messages.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "printer/format.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "toplevel/toplevel.h"
#include "toplevel/breakloop.h"

namespace vorle {

namespace {

// The break level counts the loops entered and not yet left.
struct BreakLevel : RestoringGuard {
  BreakLevel() { ++break_level; }
  ~BreakLevel() { --break_level; }
  BreakLevel(const BreakLevel&) = delete;
  BreakLevel& operator=(const BreakLevel&) = delete;
};

}  // namespace

// Prints the last n argument frames (all when n is negative) on
// *ERROR-OUTPUT*, newest first.
void print_backtrace(int n) {
  Node* out = symbol_value(sv_error_output);
  Protect guard{out};
  Node** fp = arg_fp;
  for (int printed = 0; n < 0 || printed < n; ++printed) {
    if (fp[0] == NIL || fp <= arg_stack) break;
    stream_put_string(out, "Function: ");
    print_report_object(out, fp[1]);
    stream_terpri(out);
    int argc = fixnump(fp[2]) ? fixnum_value(fp[2]) : 0;
    if (argc != 0) {
      stream_put_string(out, "Arguments:\n");
      for (int i = 0; i < argc; ++i) {
        stream_put_string(out, "  ");
        print_report_object(out, fp[3 + i]);
        stream_terpri(out);
      }
    }
    fp -= fixnum_value(fp[0]);
  }
}

namespace {

// Runs read-eval-print steps at a new break level until the loop is left:
// true when it was left by CONTINUE, false by CLEAN-UP or end of input.
bool run_levels(bool continuable);

// The break loop evaluates in the lexical environment of the error, which
// analysed code makes now.
bool run_break_loop(bool continuable) {
  void* activation = enter_classic();
  bool continued = run_levels(continuable);
  leave_classic(activation);
  return continued;
}

bool run_levels(bool continuable) {
  NativeSection native;
  Node* form = NIL;
  Protect guard{form};
  BreakLevel level;
  // Armed, and a relay: a jump from the level's evaluation comes back here,
  // or goes on past the break loop's native frames, by longjmp.
  Context cx(CX_BREAKLEVEL | CX_CONTINUE | CX_CLEANUP | CX_RELAY, s_t);
  for (;;) {
    bool ended = false;
    int code = run_context(cx, [&] {
      for (;;) {
        {
          NativeSection reading;
          print_prompt(symbol_value(sv_debug_io), break_level);
          if (!read_toplevel_form(symbol_value(sv_debug_io), form)) {
            ended = true;
            return;
          }
        }
        evaluate_with_history(form);
        print_values(symbol_value(sv_debug_io));
      }
    });
    if (ended) return false;
    if (code == CX_RELAY) continue_relayed_jump(cx);
    {
      cx.restore();
      if (code == CX_CONTINUE) {
        if (continuable) {
          stream_put_string(symbol_value(sv_debug_io), evmsg::continue_from_break);
          return true;
        }
        // The refusal is reported and the loop stays at its level.
        print_error_report("error", nullptr, msg::cant_be_continued, unbound);
      } else if (code == CX_CLEANUP) {
        return false;
      }
      // CX_BREAKLEVEL: an error at this level that did not enter a deeper
      // loop came back here.
    }
  }
}

// The room a new break level needs on each stack to read, evaluate and
// report a few small forms.  The room left when the level is entered is
// the room it has for each form, since every form's use of the stacks is
// undone when it ends.
constexpr long BREAK_ARG_ROOM = 256;
constexpr long BREAK_EVAL_ROOM = 256;
constexpr intptr_t BREAK_NATIVE_ROOM = 64 * 1024;

bool break_level_has_room() {
  return arg_end - arg_sp >= BREAK_ARG_ROOM && eval_end - eval_top >= BREAK_EVAL_ROOM &&
         native_stack_left() >= 512 + BREAK_NATIVE_ROOM;
}

// Hides the place of the load under way while a break loop runs.
class LoadPlaceHidden : RestoringGuard {
 public:
  LoadPlaceHidden() : saved_(current_load_place) { current_load_place = nullptr; }
  ~LoadPlaceHidden() { current_load_place = saved_; }
  LoadPlaceHidden(const LoadPlaceHidden&) = delete;
  LoadPlaceHidden& operator=(const LoadPlaceHidden&) = delete;

 private:
  LoadPlace* saved_;
};

}  // namespace

void break_loop(const char* header, const char* continue_message, const char* message, Node* arg,
                bool continuable) {
  // The report, the back trace and the loop are native code: a jump out of
  // them travels as an exception.
  NativeSection native;
  print_error_report(header, continue_message, message, arg);
  if (batch_mode) fatal_exit(msg::uncaught_error, EXIT_UNCAUGHT_ERROR);
  if (!continuable) toplevel_abandon_read();
  // The forms typed in the loop are no forms of the file being loaded.
  LoadPlaceHidden hidden;
  stream_flush_terminal_input();
  if (symbol_value(sv_tracenable) != NIL) {
    Node* limit = symbol_value(sv_tracelimit);
    print_backtrace(fixnump(limit) ? fixnum_value(limit) : -1);
  }
  // An error at the edge of a stack cannot open a level that would have no
  // room to work in: it goes on to the level below, its report printed.
  if (!break_level_has_room()) jump_to_break_level();
  // Left by CLEAN-UP or end of input: on to the next outer level, with this
  // loop's frame already unlinked.
  if (!run_break_loop(continuable)) jump_to_break_level();
}

namespace {

// A message formatted by FORMAT from a control string and the arguments
// after it, as a new STRING.  The cursor is left where it was, so the same
// arguments can format a second string.
Node* formatted_message(Node* control) {
  CursorSave cursor;
  Node* stream = NIL;
  Protect guard{control, stream};
  stream = new_unnamed_stream();
  format_directives(control, stream);
  return stream_drain_to_string(stream);
}

}  // namespace

// The formatted messages stay protected while the error is handled (a break
// loop runs inside the signalling call), since the report refers to their
// characters.
Node* bi_error() {
  Node* message = formatted_message(next_string_argument());
  Protect guard{message};
  signal_error(string_chars(message));
}

Node* bi_cerror() {
  Node* cont = next_string_argument();
  Node* control = next_string_argument();
  Node* cont_message = NIL;
  Node* message = NIL;
  Protect guard{control, cont_message, message};
  cont_message = formatted_message(cont);
  message = formatted_message(control);
  signal_cerror(string_chars(cont_message), string_chars(message), unbound);
  return NIL;
}

Node* bi_break() {
  Node* message = formatted_message(next_string_argument());
  Protect guard{message};
  signal_break(string_chars(message), unbound);
  return NIL;
}

Node* bi_clean_up() {
  last_argument();
  jump_to_clean_up();
}

Node* bi_top_level() {
  last_argument();
  jump_to_top_level();
}

Node* bi_continue() {
  last_argument();
  jump_to_continue();
}

Node* bi_baktrace() {
  int n = -1;
  if (more_arguments()) n = fixnum_value(next_fixnum_argument());
  last_argument();
  print_backtrace(n);
  return NIL;
}

}  // namespace vorle
