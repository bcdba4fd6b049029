// The error report, printed on *ERROR-OUTPUT*, and the other hooks through
// which the kernel's signalling reaches the printer, the streams, the break
// loop and the end of the program.
#include "eval/analysed.h"
#include "toplevel/hooks.h"

#include "host/console.h"
#include "image/image.h"
#include "host/host.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "store/gc.h"
#include "kernel/roots.h"
#include "kernel/stackcheck.h"
#include "kernel/symbols.h"
#include "data/hashtable.h"
#include "eval/eval.h"
#include "printer/format.h"
#include "printer/print.h"
#include "symbols/package.h"
#include "streams/stream.h"
#include "toplevel/breakloop.h"
#include "toplevel/completion.h"
#include "toplevel/init_env.h"
#include "toplevel/startup.h"
#include "toplevel/trace_lines.h"

#include <cstdio>

namespace vorle {

namespace {

// The stream for reports: *ERROR-OUTPUT* once it exists, else the console.
void report_text(const char* text) {
  if (sv_error_output != NIL && symbol_value(sv_error_output) != unbound) {
    stream_put_string(symbol_value(sv_error_output), text);
  } else {
    for (const char* p = text; *p; ++p) console_putc(static_cast<unsigned char>(*p));
  }
}

bool report_room_given = false;

// Widens the native budget for a report that would not have room; the room
// is given once, not again for a report made while one is printed.
class ReportRoom : RestoringGuard {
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

class ReportObjectPrint : RestoringGuard {
 public:
  ReportObjectPrint() { ++report_object_prints; }
  ~ReportObjectPrint() { --report_object_prints; }
  ReportObjectPrint(const ReportObjectPrint&) = delete;
  ReportObjectPrint& operator=(const ReportObjectPrint&) = delete;
};

}  // namespace

// When printing fails outside a print function (storage running out, say),
// the generic "#<...>" form follows what was written of the object.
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

void print_report(const char* header, const char* continue_message, const char* message, Node* arg) {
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
  if (current_load_place) {
    report_text("; in \"");
    report_text(current_load_place->file);
    std::snprintf(buf, sizeof buf, "\", form at line %lld\n", static_cast<long long>(current_load_place->form_line));
    report_text(buf);
  }
}

void debug_message(const char* text) {
  if (sv_debug_io != NIL) stream_put_string(symbol_value(sv_debug_io), text);
}

[[noreturn]] void end_program(int status) { wrap_up(status); }

// The interrupt keys.  The native section makes each jump an exception, so
// it runs the destructors of the console's frames it leaves.
void console_act(ConsoleAction action) {
  NativeSection native;
  switch (action) {
    case ConsoleAction::top_level:
      jump_to_top_level();
    case ConsoleAction::previous_level:
      jump_to_clean_up();
    case ConsoleAction::continue_break:
      jump_to_continue();
    case ConsoleAction::enter_break:
      signal_break(msg::break_message, unbound);
      break;
  }
}

void status_text(char* text, size_t size) {
  char* here = static_cast<char*>(__builtin_frame_address(0));
  long stack_left = native_stack_budget;
  if (native_stack_base) stack_left -= static_cast<long>(native_stack_base - here);
  std::snprintf(text, size, "\n[ Free: %ld, Total: %ld, GC calls: %ld,\n  Edepth: %d, Adepth %d, Sdepth: %d ]",
                static_cast<long>(store.free_nodes), static_cast<long>(store.total_bytes),
                static_cast<long>(store.collections), static_cast<int>(eval_end - eval_top),
                static_cast<int>(arg_end - arg_sp), static_cast<int>(stack_left));
}

void conflict_report(Node* stream, const char* control, Node* a, Node* b, Node* c, Node* d) {
  format_with_arguments(stream, control, {a, b, c, d});
}

void warn_on_error_output(const char* message, Node* arg) {
  Node* stream = symbol_value(sv_error_output);
  Protect guard{stream, arg};
  stream_put_string(stream, message);
  print_object(stream, arg, true);
  stream_put_char(stream, '\n');
}

[[noreturn]] void host_failure(HostFailure failure) {
  signal_error(failure == HostFailure::insufficient_memory ? msg::insufficient_memory : msg::too_many_open_files);
}

}  // namespace

void install_hooks() {
  error_hooks = {print_report, break_loop, debug_message, end_program, warn_on_error_output};
  conflict_report_hook = conflict_report;
  hash_store_hook = hash_table_store;
  install_trace_lines();
  image_hooks = {enter_symbols, [] { return startup.initializing; }};
  register_symbol_completion();
  console_hooks = {console_act, status_text};
  host_hooks = {collect, host_failure};
  analysed_init();
}

}  // namespace vorle
