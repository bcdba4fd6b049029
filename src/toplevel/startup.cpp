// Start-up: switches, the banner, the node store, the environment, the
// start-up files and functions, and the outer loop.
#include "toplevel/startup.h"

#include "kernel/env.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "kernel/store.h"
#include "streams/files.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "eval/eval.h"
#include "kernel/errors.h"
#include "kernel/messages.h"
#include "toplevel/load.h"
#include "image/image.h"
#include "toplevel/hooks.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace vorle {

StartupState startup;

namespace {

constexpr const char* usage_text =
    "Valid Arguments:\n\t-?\tThis help\n\t-tfname\tOpen transcript (dribble) file fname\n"
    "\t-v\tLoad verbosely\n\t-b\tBatch mode (non-interactive)\n\t-w\tDon't restore from vorle.wks\n"
    "\t-wfname\tRestore from fname\n\tfname\tLoad file fname\n";

constexpr const char* banner =
    "VORLE version 3.04\n"
    "An interactive Lisp with packages, multiple values and a small object system.\n"
    "Written anew for 64-bit Linux; built on the standard C++ library alone.\n";

[[noreturn]] void usage_exit() {
  std::fputs(usage_text, stderr);
  std::fflush(stderr);
  throw ProgramExit{1};
}

// The first line of the banner, for --version.
std::string version_line() {
  const char* end = std::strchr(banner, '\n');
  return std::string(banner, end ? static_cast<size_t>(end - banner) : std::strlen(banner)) + "\n";
}

// --help and --version answer on standard output and end the program with
// status 0, or 1 when that output is lost.
[[noreturn]] void answer_exit(const std::string& text) {
  bool written = std::fputs(text.c_str(), stdout) >= 0;
  written = std::fflush(stdout) == 0 && written;
  throw ProgramExit{written ? 0 : 1};
}

void parse_switches(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a[0] != '-') continue;
    // Everything after "--" belongs to the program: no switch, no file.
    if (std::strcmp(a, "--") == 0) {
      startup.end_of_options = static_cast<size_t>(i);
      return;
    }
    if (std::strcmp(a, "--help") == 0) answer_exit(usage_text);
    if (std::strcmp(a, "--version") == 0) answer_exit(version_line());
    switch (std::tolower(static_cast<unsigned char>(a[1]))) {
      case '?':
        usage_exit();
      case 't':
        startup.transcript_given = true;
        startup.transcript = a + 2;
        break;
      case 'v':
        startup.verbose = true;
        break;
      case 'b':
        batch_mode = true;
        break;
      case 'w':
        startup.workspace = a + 2;
        break;
      default:
        std::fprintf(stderr, "Bad switch: %s\n", a);
        usage_exit();
    }
  }
}

// The value of *TOP-LEVEL-LOOP* that the outer loop passes over, and the
// number of turns in a row without reading that makes it do so.
Node* passed_over_loop = NIL;
bool loop_passed_over = false;
const RootRegistration passed_over_root{&passed_over_loop, "passed_over_loop"};
constexpr int IDLE_LOOP_TURNS = 3;

// Runs one start-up step under the top-level context: an abort that lands
// there abandons the rest of the step.
template <typename F>
void under_top_level(Context& top, F step) {
  try {
    native_memory_guarded(step);
  } catch (Jump& j) {
    if (j.target != &top) throw;
    top.restore();
    reset_after_abort();
  }
}

}  // namespace

void wrap_up(int status) {
  if (transcript_handle >= 0) {
    std::string name = host_file_name(transcript_handle) ? host_file_name(transcript_handle) : "";
    bool written = host_close(transcript_handle);
    transcript_handle = -1;
    if (!written) {
      // The transcript is closed already, so the message goes only to the
      // console, on a line of its own.
      if (console_column() != 0) console_puts("\n");
      console_puts("error: write failed - \"");
      console_puts(name.c_str());
      console_puts("\"\n");
    }
  }
  host_finish();
  // Output that was lost (and reported) makes the status non-zero.
  throw ProgramExit{status == 0 && host_output_lost ? 1 : status};
}

// "init.lsp" with the loading line and without values; a missing file or
// an error inside it (already reported) is passed over.
void load_init_file() { load_file("init.lsp", true, false); }

// The files of the command line in order (up to "--"), with the loading line
// and, after -v, each value printed.  A file that does not load ends the step with
// "can't load file", so the files after it are not loaded.
void load_command_line_files() {
  if (symbol_value(sv_load_file_arguments) == NIL) return;
  size_t end = std::min(startup.arguments.size(), startup.end_of_options);
  for (size_t i = 1; i < end; ++i) {
    std::string file = startup.arguments[i];
    if (!file.empty() && file[0] == '-') continue;
    if (!load_file(file.c_str(), true, startup.verbose))
      signal_error(msg::cant_load_file, make_string(file.c_str(), static_cast<int64_t>(file.size())));
  }
}

void reset_after_abort() {
  if (sv_evalhook != NIL) set_symbol_value(sv_evalhook, NIL);
  if (sv_applyhook != NIL) set_symbol_value(sv_applyhook, NIL);
  trace_depth = 0;
  break_level = 0;
  // As RESET-SYSTEM: the character the reader looked ahead at goes too.
  stream_flush_terminal_input();
}

int vorle_main(int argc, char** argv) {
  startup = StartupState{};
  for (int i = 0; i < argc; ++i) startup.arguments.emplace_back(argv[i]);
  host_claim_standard_descriptors();
  host_files_init();
  install_hooks();
  try {
    parse_switches(argc, argv);
    host_init(banner);
    {
      Context init(CX_TOPLEVEL | CX_BREAKLEVEL | CX_CLEANUP, NIL);
      try {
        store_init();
        break_level = 0;
        eval_counter = 0;
        if (!startup.workspace.empty() && restore_default_workspace(startup.workspace)) {
          startup.fresh = false;
        } else {
          build_initial_environment();
          startup.fresh = true;
        }
      } catch (Jump& j) {
        if (j.target != &init) throw;
        fatal_exit(msg::fatal_initialization_error);
      }
    }
    for (;;) {
      try {
        Context top(CX_TOPLEVEL | CX_BREAKLEVEL | CX_CLEANUP, s_t);
        if (startup.initializing) {
          if (startup.transcript_given) open_transcript();
          under_top_level(top, set_command_line);
          if (startup.fresh) under_top_level(top, load_init_file);
          under_top_level(top, run_startup_functions);
          under_top_level(top, load_command_line_files);
          startup.initializing = false;
        }
        uint64_t reads_at_last_abort = ~uint64_t{0};
        int idle_turns = 0;
        for (;;) {
          uint64_t reads_before = file_stream_reads;
          // Armed: an abort from deep in an evaluation comes back by longjmp.
          // A refusal of the C++ heap that no built-in's boundary saw (in the
          // evaluator's own code, say) is still an error.
          int code = run_context(top, [] {
            native_memory_guarded(
                [] { outer_loop_step(loop_passed_over && symbol_value(sv_top_level_loop) == passed_over_loop); });
          });
          if (code != 0) {
            top.restore();
            reset_after_abort();
            // A loop that fails again without reading anything, while the
            // input is redirected, would spin for ever: end instead.
            if (!stdin_is_terminal && file_stream_reads == reads_at_last_abort) wrap_up();
            reads_at_last_abort = file_stream_reads;
          }
          // A loop of the program's own that keeps coming back (returning
          // or failing) without reading anything would spin for ever at a
          // terminal: after a few such turns the built-in loop takes over,
          // until *TOP-LEVEL-LOOP* is given another value.
          if (file_stream_reads != reads_before) {
            idle_turns = 0;
          } else if (++idle_turns >= IDLE_LOOP_TURNS &&
                     !(loop_passed_over && symbol_value(sv_top_level_loop) == passed_over_loop)) {
            console_puts(msg::idle_top_level_loop);
            passed_over_loop = symbol_value(sv_top_level_loop);
            loop_passed_over = true;
            idle_turns = 0;
          }
        }
      } catch (RestoreJump&) {
        passed_over_loop = NIL;
        loop_passed_over = false;
        // A successful RESTORE: the native stack has unwound, so the image it
        // checked can replace the heap now; then the top-level context is
        // registered again and the loop goes on.
        finish_restore();
      }
    }
  } catch (ProgramExit& e) {
    return e.status;
  }
}

}  // namespace vorle
