// Runs the console line editor alone, for the pseudo-terminal tests: every
// accepted line goes to standard output as "LINE: ...", a jump out of the
// editor as "JUMP <code>", and end of input as "EOF".  With the argument
// "complete", Tab runs a stand-in completion (see complete_for_test); with
// "ticks", the driver writes "tick" lines on the console instead of reading,
// so that the break check sees the keys, and ends after the first jump.
#include "eval/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "toplevel/context.h"

#include <unistd.h>

#include <cstdio>
#include <string>

using namespace vorle;

namespace {

// A stand-in for symbol completion: "ab" before the cursor becomes "abcdef";
// "li" before the cursor prints a listing and becomes "list".
bool complete_for_test(char* line, int& length, int& cursor) {
  if (cursor < 2) return false;
  std::string word(line + cursor - 2, 2);
  if (word != "ab" && word != "li") return false;
  std::string tail(line + cursor, static_cast<size_t>(length - cursor));
  std::string insert = word == "ab" ? "cdef" : "st";
  if (length + static_cast<int>(insert.size()) > CONSOLE_LINE_CHARS) return false;
  std::string text = std::string(line, static_cast<size_t>(cursor)) + insert + tail;
  text.copy(line, text.size());
  length = static_cast<int>(text.size());
  cursor += static_cast<int>(insert.size());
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
  for (;;) {
    Context top(CX_TOPLEVEL | CX_CLEANUP | CX_CONTINUE, NIL);
    try {
      for (;;) {
        int c = console_getc();
        if (c < 0) {
          if (!line.empty()) std::printf("LINE: %s\n", line.c_str());
          std::printf("EOF\n");
          std::fflush(stdout);
          host_finish();
          return 0;
        }
        if (c == '\n') {
          std::printf("LINE: %s\n", line.c_str());
          std::fflush(stdout);
          line.clear();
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
    }
  }
}
