// libFuzzer target for FORMAT.
//
// An input is a control string, a NUL byte, and the text of the arguments:
// the objects read from that text (each under an errset; reading stops at the
// first error) are pushed as arguments, and the control string is
// interpreted with format_directives under an errset frame.  The output and
// the error reports go to a file stream on /dev/null: a string stream would
// grow without bound under a runaway iteration, and its column (which ~T
// asks for) costs a walk over everything written.  The string streams of
// ~( and of padding are exercised all the same.  Without a NUL byte the whole input is the
// control string and the arguments are a fixed mix of objects.
//
// An iteration whose body uses no arguments runs until interrupted; here the
// pass hook ends it after a bounded number of passes.
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "printer/format.h"
#include "reader/reader.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "toplevel/init_env.h"

#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace vorle;
using namespace fuzz_support;

namespace {

constexpr int MAX_ARGUMENTS = 64;
constexpr int MAX_POLLS = 5;  // thousands of iteration passes per input
int polls = 0;
Node* sink = NIL;

void bounded_passes() {
  if (++polls > MAX_POLLS) signal_error("iteration passes exhausted");
}

const char* const default_arguments = "1 -7 nil t \"str\" (1 2 3) ((a 1) (b 2)) 2.5 1/3 #\\a \"~A~%\" 18446744073709551616 (x . y) #(1 2)";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_files_init();
  store_init();
  build_initial_environment();
  take_snapshot();
  format_pass_hook = bounded_passes;
  int handle = host_open("/dev/null", "w");
  if (handle < 0) std::abort();
  sink = new_file_stream(handle, FS_OUTPUT);
  // The sink stays protected for the whole run (this guard is never
  // destroyed).
  new Protect{sink};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char here;
  native_stack_base = &here + (native_stack_budget - stack_allowance());
  stack_full_flag = false;
  polls = 0;

  const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t control_size = nul ? static_cast<size_t>(nul - data) : size;
  Node* control = NIL;
  Node* input = NIL;
  Node* output = NIL;
  Node* object = NIL;
  Protect guard{control, input, output, object};
  control = make_string(reinterpret_cast<const char*>(data), static_cast<int64_t>(control_size));
  output = sink;
  set_symbol_value(sv_error_output, output);
  input = new_unnamed_stream();
  if (nul) {
    for (const uint8_t* p = nul + 1; p < data + size; ++p) stream_put_char(input, *p);
  } else {
    for (const char* p = default_arguments; *p; ++p) stream_put_char(input, static_cast<unsigned char>(*p));
  }

  Node** base = arg_sp;
  Node** saved_ptr = arg_ptr;
  int saved_count = arg_count;
  int count = 0;
  while (count < MAX_ARGUMENTS) {
    bool found = false;
    {
      Context cx(CX_ERRSET, NIL);
      try {
        found = read_object(input, false, false, object);
      } catch (Jump& j) {
        if (j.target != &cx) throw;
        cx.restore();
      }
    }
    if (!found) break;
    arg_push(object);
    ++count;
  }
  arg_ptr = base;
  arg_count = count;
  {
    Context cx(CX_ERRSET, s_t);
    try {
      format_directives(control, output);
    } catch (Jump& j) {
      if (j.target != &cx) throw;
      cx.restore();
    }
  }
  arg_sp = base;
  arg_ptr = saved_ptr;
  arg_count = saved_count;
  set_symbol_value(sv_package, pkg_user);
  restore_snapshot();
  return 0;
}
