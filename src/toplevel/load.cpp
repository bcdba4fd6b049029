// Loading source files: load_file, shared by LOAD and start-up, and the
// built-in LOAD.
#include "kernel/args.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "host/library.h"
#include "reader/reader.h"
#include "kernel/store.h"
#include "streams/file_messages.h"
#include "streams/files.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "printer/print.h"
#include "toplevel/load.h"

#include <cctype>
#include <cstring>
#include <string>

namespace vorle {

namespace {

// Whatever ends a load -- its end, an error, a THROW, a jump to the top
// level, the end of the program -- closes the file and puts *PACKAGE* back.
// The bindings the file's forms made are undone first, so that the value
// put back is not itself undone by a binding of *PACKAGE* made in the file.
// Only plain state is touched here.
class LoadCleanup : RestoringGuard {
 public:
  LoadCleanup(Node* stream, Node* package) : stream_(stream), package_(package), bindings_(dyn_env) {}
  ~LoadCleanup() {
    unbind_to(bindings_);
    set_symbol_value(sv_package, package_);
    host_close(static_cast<int>(stream_->handle));
    stream_->handle = -1;
    stream_->fs.saved = 0;
  }
  LoadCleanup(const LoadCleanup&) = delete;
  LoadCleanup& operator=(const LoadCleanup&) = delete;

 private:
  Node* stream_;   // both are protected by load_file for the cleanup's life
  Node* package_;
  Node* bindings_;  // an older part of the dynamic environment, still reachable
};

// Makes a load the innermost one named after error reports, for as long as
// it reads and evaluates its forms.
class LoadPlaceScope : RestoringGuard {
 public:
  explicit LoadPlaceScope(const std::string& file) : place_{file.c_str(), 0, current_load_place} {
    current_load_place = &place_;
  }
  ~LoadPlaceScope() { current_load_place = place_.outer; }
  LoadPlaceScope(const LoadPlaceScope&) = delete;
  LoadPlaceScope& operator=(const LoadPlaceScope&) = delete;

  int64_t* form_line() { return &place_.form_line; }

 private:
  LoadPlace place_;
};

// The lexical and function environments of LOAD's caller, set aside while
// the file is evaluated at top level.
class TopLevelEnvironment : RestoringGuard {
 public:
  TopLevelEnvironment() : lex_(lex_env), fun_(fun_env), guard_(lex_, fun_), activation_(current_activation) {
    lex_env = NIL;
    fun_env = NIL;
    current_activation = nullptr;
  }
  ~TopLevelEnvironment() {
    lex_env = lex_;
    fun_env = fun_;
    current_activation = activation_;
  }
  TopLevelEnvironment(const TopLevelEnvironment&) = delete;
  TopLevelEnvironment& operator=(const TopLevelEnvironment&) = delete;

 private:
  Node* lex_;
  Node* fun_;
  Protect<2> guard_;
  void* activation_;
};

// A first line that begins with "#!" names the interpreter of a script and
// is skipped, newline included; any other start of the file is left to the
// reader (a '#' taken to look past it is given back).
void skip_interpreter_line(Node* stream) {
  int h = static_cast<int>(stream->handle);
  if (host_peek_byte(h) != '#') return;
  stream_get_char(stream);
  if (host_peek_byte(h) != '!') {
    stream_unget_char(stream, '#');
    return;
  }
  for (int c; (c = stream_get_char(stream)) != END_OF_INPUT && c != '\n';) {
  }
}

}  // namespace

std::string with_default_extension(const char* name) {
  size_t i = std::strlen(name);
  while (i > 0 && std::isalnum(static_cast<unsigned char>(name[i - 1]))) --i;
  if (i > 0 && name[i - 1] == '.') return name;
  return std::string(name) + ".lsp";
}

bool load_file(const char* given, bool verbose, bool print) {
  std::string name = with_default_extension(given);
  Node* package = symbol_value(sv_package);
  Node* stream = NIL;
  Protect guard{package, stream};
  stream = new_file_stream(-1, FS_INPUT);
  int h = host_path_open(name.c_str());
  // The library installed with the interpreter comes last, so a file of the
  // user's own with the same name wins.
  if (h < 0) h = host_library_open(name.c_str());
  if (h < 0) {
    if (host_is_directory(name.c_str())) signal_error(msg::cant_load_directory, make_string(name.c_str()));
    return false;
  }
  stream->handle = h;
  LoadCleanup cleanup(stream, package);
  if (verbose) {
    std::string line = "; loading \"" + name + "\"\n";
    stream_put_debug_message(line.c_str());
  }
  skip_interpreter_line(stream);
  Node* form = NIL;
  Protect form_guard{form};
  LoadPlaceScope place(name);
  // An error inside the file is reported there and ends the load; every
  // other jump passes this frame by.  The frame is armed, so an error deep
  // in a form of the file comes back by the cheap jump, and it relays jumps
  // to frames further out past the native frames of the load.  Reading and
  // printing are native sections of their own.
  Context cx(CX_ERRSET | CX_RELAY, s_t);
  int code = run_context(cx, [&] {
    for (;;) {
      {
        NativeSection reading;
        if (!read_object(stream, false, false, form, place.form_line())) return;
      }
      Node* value = evaluate(form);
      if (print) {
        NativeSection printing;
        stream_print_value_line(value);
      }
    }
  });
  if (code == CX_RELAY) continue_relayed_jump(cx);
  if (code != 0) {
    cx.restore();
    return false;
  }
  return true;
}

Node* bi_load() {
  Node* name = next_file_name_argument();
  Node* v;
  bool verbose = !(get_keyword_argument(k_verbose, v) && v == NIL);
  bool print = get_keyword_argument(k_print, v) && v != NIL;
  check_no_other_keywords();
  std::string text = string_chars(name);
  TopLevelEnvironment top;
  return load_file(text.c_str(), verbose, print) ? s_t : NIL;
}

}  // namespace vorle
