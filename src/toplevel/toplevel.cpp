// The top-level loop, the outer loop step, the start-up steps that run Lisp
// code, and the built-ins TOP-LEVEL-LOOP, RESET-SYSTEM and EXIT.
#include "toplevel/toplevel.h"

#include "kernel/args.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "eval/walk.h"
#include "host/console.h"
#include "host/host.h"
#include "printer/print.h"
#include "reader/reader.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "toplevel/startup.h"

#include <cstdio>
#include <exception>

namespace vorle {

// Only the top-level prompt depends on a terminal: a break loop always
// prompts, so that its level shows in a transcript of redirected input too.
void print_prompt(Node* stream, int level) {
  if (level == 0 && !stdin_is_terminal) return;
  StackMarkPause pause;
  Node* package = symbol_value(sv_package);
  // The value of *PACKAGE* is checked before its slots are read. A package whose first name is ABC
  // gives "ABC> " at level 0 and "ABC 2> " at level 2; USER gives "> " and "2> ".
  if (packagep(package) && package != pkg_user && consp(package->slots[PKG_NAMES])) {
    Node* name = package->slots[PKG_NAMES]->car;
    if (stringp(name)) {
      stream_put_string(stream, string_chars(name));
      if (level > 0) stream_put_char(stream, ' ');
    }
  }
  if (level > 0) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d> ", level);
    stream_put_string(stream, buf);
  } else {
    stream_put_string(stream, "> ");
  }
  stream_flush(stream);
}

namespace {

// A top-level read that failed (an error or an interrupt left it) and whose
// stream still holds the rest of its form.  The next top-level read from
// that source skips the rest first, so that nothing inside a datum that
// could not be read (one nested too deeply for the reader's stacks, say) is
// ever read as a form and evaluated.  At a terminal the rest of the line is
// discarded anyway when the error lands, and the next line is new input.
FormRead abandoned;
Node* abandoned_stream = NIL;
const RootRegistration abandoned_root{&abandoned_stream, "abandoned_stream"};

void abandon(FormRead& f) {
  abandoned = f;
  abandoned_stream = f.stream;
  f.stream = nullptr;  // the reader keeps it up to date no longer
}

// Registers a top-level read as the reader's form read for its lifetime; a
// read left by a jump is abandoned.
class FormReadScope {
 public:
  explicit FormReadScope(Node* stream) : prev_(form_read), exceptions_(std::uncaught_exceptions()) {
    state_.stream = stream;
    form_read = &state_;
  }
  ~FormReadScope() {
    if (state_.stream && std::uncaught_exceptions() > exceptions_) abandon(state_);
    form_read = prev_;
  }
  FormReadScope(const FormReadScope&) = delete;
  FormReadScope& operator=(const FormReadScope&) = delete;

 private:
  FormRead state_;
  FormRead* prev_;
  int exceptions_;
};

// The host file a file stream reads: the console (handle 2) reads standard
// input (handle 0) like the stream of that handle.
int input_source(Node* stream) {
  if (type_of(stream) != FILE_STREAM || stream->handle < 0) return -1;
  return stream->handle == 2 ? 0 : static_cast<int>(stream->handle);
}

// Two streams read the same characters: the same node, or file streams on
// the same host file (the top level reads *STANDARD-INPUT*, the break loop
// *DEBUG-IO*).
bool same_source(Node* a, Node* b) {
  if (a == b) return true;
  int source = input_source(a);
  return source >= 0 && source == input_source(b);
}

// The console (handle 2) and standard input (handle 0) read the terminal
// when standard input is one.
bool at_terminal(Node* stream) {
  return stdin_is_terminal && type_of(stream) == FILE_STREAM && (stream->handle == 0 || stream->handle == 2);
}

}  // namespace

void toplevel_abandon_read() {
  if (form_read && form_read->stream) abandon(*form_read);
}

bool read_toplevel_form(Node* stream, Node*& form) {
  StackMarkPause pause;
  Protect guard{stream};
  if (abandoned_stream != NIL && same_source(abandoned_stream, stream)) {
    if (!at_terminal(stream)) read_skip_rest(stream, abandoned);
    abandoned_stream = NIL;
  }
  FormReadScope scope(stream);
  return native_memory_guarded([&] { return read_object(stream, false, false, form); });
}

// Each group shifts from the oldest to the newest, or one value would overwrite them all. While
// form B runs after form A, s_minus holds B and s_plus holds A. The s_star group moves only after
// evaluate returns, so a form left by a jump does not disturb the earlier results.
void evaluate_with_history(Node* form) {
  set_symbol_value(s_plus3, symbol_value(s_plus2));
  set_symbol_value(s_plus2, symbol_value(s_plus));
  set_symbol_value(s_plus, symbol_value(s_minus));
  set_symbol_value(s_minus, form);
  Node* v = evaluate(form);
  set_symbol_value(s_star3, symbol_value(s_star2));
  set_symbol_value(s_star2, symbol_value(s_star));
  set_symbol_value(s_star, v);
}

void print_values(Node* stream) {
  StackMarkPause pause;
  Protect guard{stream};
  // Printing may run Lisp code (print functions, methods) that changes the
  // multiple values, so they are saved on the argument stack first.
  Node** base = arg_sp;
  int n = mv_count;
  for (int i = 0; i < n; ++i) arg_push(mv_buffer[i]);
  native_memory_guarded([&] {
    stream_fresh_line(stream);
    for (int i = 0; i < n; ++i) {
      print_object(stream, base[i], true);
      stream_terpri(stream);
    }
  });
  arg_sp = base;
}

void set_command_line() {
  Node* list = NIL;
  Protect guard{list};
  for (size_t i = startup.arguments.size(); i-- > 0;) {
    Node* s = make_string(startup.arguments[i].c_str(), static_cast<int64_t>(startup.arguments[i].size()));
    list = cons(s, list);
  }
  set_symbol_value(sv_command_line, list);
  set_symbol_flags(sv_command_line, static_cast<uint8_t>(sv_command_line->flags | SYM_SPECIAL));
}

// The guarded variable is also the loop variable, so the rest of the list stays protected while a
// function runs. A jump out of one function abandons those after it.
void run_startup_functions() {
  Node* list = symbol_value(sv_startup_functions);
  Protect guard{list};
  ListWalk walk;
  for (; consp(list); list = list->cdr) {
    walk.step(list);
    Node** frame = begin_frame(list->car);
    finish_frame(frame, 0);
    apply_frame(0);
  }
}

// A failure is only reported: transcript_handle is left alone and start-up goes on.
void open_transcript() {
  int h = host_open(startup.transcript.c_str(), "w");
  if (h < 0) {
    std::string text = "error: can't open transcript file: \"" + startup.transcript + "\"";
    stream_put_message(text.c_str());
    return;
  }
  transcript_handle = h;
}

void top_level_loop() {
  Node* form = NIL;
  Protect guard{form};
  for (;;) {
    {
      // The top-level frame is reached by longjmp from the evaluation:
      // prompting and reading are native sections.
      NativeSection reading;
      print_prompt(symbol_value(sv_debug_io), 0);
      if (!read_toplevel_form(symbol_value(sv_standard_input), form)) wrap_up();
    }
    evaluate_with_history(form);
    print_values(symbol_value(sv_standard_output));
  }
}

Node* bi_top_level_loop();

void outer_loop_step(bool builtin) {
  stack_full_flag = false;
  Node* loop = symbol_value(sv_top_level_loop);
  // The built-in loop itself runs here rather than as a SUBR call, which
  // would be a native section between the top-level frame and every
  // evaluation (so each abort would travel as an exception).
  if (loop == unbound || builtin || (type_of(loop) == SUBR && loop->entry == bi_top_level_loop)) {
    top_level_loop();
    return;
  }
  Node** frame = begin_frame(loop);
  finish_frame(frame, 0);
  apply_frame(0);
}

Node* bi_top_level_loop() {
  last_argument();
  top_level_loop();
  return NIL;
}

// Unlike reset_after_abort, this leaves the hooks, trace depth and break level as they are.
Node* bi_reset_system() {
  stream_flush_terminal_input();
  return NIL;
}

// (EXIT [status]): the status is an integer from 0 to 255; anything else is
// refused before the program is wrapped up.
Node* bi_exit() {
  int status = 0;
  if (more_arguments()) {
    Node* arg = next_argument();
    if (!fixnump(arg) || fixnum_value(arg) < 0 || fixnum_value(arg) > 255) signal_error(msg::bad_argument_type, arg);
    status = static_cast<int>(fixnum_value(arg));
  }
  last_argument();
  wrap_up(status);
}

// (QUIT [status]): EXIT with an exit status (a FIXNUM, default 0).
Node* bi_quit() {
  int status = 0;
  if (more_arguments()) status = fixnum_value(next_fixnum_argument());
  last_argument();
  wrap_up(status);
}

}  // namespace vorle
