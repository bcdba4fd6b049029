// Runs the console line editor alone, for the pseudo-terminal tests: every
// accepted line goes to standard output as "LINE: ...", a jump out of the
// editor as "JUMP <code>", and end of input as "EOF".  With the argument
// "complete", Tab runs a stand-in completion (see complete_for_test); with
// "ticks", the driver writes "tick" lines on the console instead of reading,
// so that the break check sees the keys, and ends after the first jump;
// with "prompt", each line is edited after the prompt "edit> " written on
// the console.
#include "kernel/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "kernel/context.h"
#include "toplevel/hooks.h"

#include <unistd.h>

#include <cstdio>
#include <string>

using namespace vorle;

namespace {

// A stand-in for symbol completion: "ab" before the cursor becomes "abcdef";
// "li" before the cursor prints a listing and becomes "list".
bool complete_for_test(std::string& line, size_t& cursor) {
  if (cursor < 2) return false;
  std::string word = line.substr(cursor - 2, 2);
  if (word != "ab" && word != "li") return false;
  std::string insert = word == "ab" ? "cdef" : "st";
  line.insert(cursor, insert);
  cursor += insert.size();
  if (word == "li") {
    console_puts("\nLISTING ");
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  host_files_init();
  stacks_init();
  install_hooks();  // the interrupt keys jump, the status line has its figures
  host_init("editor driver ready");
  // No Lisp environment here: only the stand-in completes, when asked for.
  std::string mode = argc > 1 ? argv[1] : "";
  console_complete_hook = mode == "complete" ? complete_for_test : nullptr;
  if (mode == "ticks") {
    Context top(CX_TOPLEVEL | CX_CLEANUP | CX_CONTINUE, NIL);
    try {
      for (;;) {
        console_puts("tick\n");
        usleep(20000);
      }
    } catch (Jump& j) {
      if (j.target != &top) throw;
      top.restore();
      std::printf("JUMP %d\n", j.code);
      std::fflush(stdout);
      host_finish();
      return 0;
    }
  }
  std::string line;
  bool line_start = true;
  for (;;) {
    Context top(CX_TOPLEVEL | CX_CLEANUP | CX_CONTINUE, NIL);
    try {
      for (;;) {
        if (line_start && mode == "prompt") console_write_raw("edit> ");
        line_start = false;
        int c = console_getc();
        if (c < 0) {
          if (!line.empty()) std::printf("LINE: %s\n", line.c_str());
          std::printf("EOF\n");
          std::fflush(stdout);
          host_finish();
          return 0;
        }
        if (c == '\n') {
          // After a prompt the report goes back to the start of its row, as
          // the console does, so that the screen stays as the editor sees it.
          std::printf(mode == "prompt" ? "LINE: %s\r\n" : "LINE: %s\n", line.c_str());
          std::fflush(stdout);
          line.clear();
          line_start = true;
        } else {
          line += static_cast<char>(c);
        }
      }
    } catch (Jump& j) {
      if (j.target != &top) throw;
      top.restore();
      std::printf("JUMP %d\n", j.code);
      std::fflush(stdout);
      line.clear();
      line_start = true;
    }
  }
}
