// libFuzzer target for the reader.
//
// Each input is queued on a string stream and read object after object under
// an errset frame until the stream runs dry; an error only ends the object it
// happened in, and reading resumes with the characters left.  Every object
// read is printed with and without escapes into a scratch string stream, so
// the printer sees whatever the reader can build.  The input's first byte
// picks the reader settings (*READTABLE-CASE*, *READ-BASE*, *READ-SUPPRESS*
// and the preserve-whitespace flag), so all of them get exercised.  Nothing
// the input holds is evaluated.
//
// The symbols an input interns are dropped again afterwards (fuzz_support.h).
#include "kernel/stackcheck.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "printer/print.h"
#include "reader/reader.h"
#include "store/gc.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "toplevel/init_env.h"

#include "fuzz_support.h"

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace vorle;

using namespace fuzz_support;


extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_files_init();
  store_init();
  build_initial_environment();
  take_snapshot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The depth check measures from here.
  char here;
  native_stack_base = &here + (native_stack_budget - stack_allowance());
  stack_full_flag = false;

  uint8_t mode = size > 0 ? data[0] : 0;
  Node* input = new_unnamed_stream();
  Node* output = NIL;
  Node* object = NIL;
  Protect guard{input, output, object};
  output = new_unnamed_stream();
  // Error reports go to the scratch stream too, so that they are printed
  // (and exercise the printer on the erring object) without cluttering the
  // fuzzer's output.
  set_symbol_value(sv_error_output, output);
  Node* const read_cases[4] = {k_upcase, k_downcase, k_preserve, k_invert};
  set_symbol_value(sv_readtable_case, read_cases[mode & 3]);
  set_symbol_value(sv_read_base, (mode & 4) ? make_fixnum(2 + (mode >> 3) % 35) : NIL);
  set_symbol_value(sv_read_suppress, (mode & 0x80) && (mode & 0x40) ? s_t : NIL);
  bool preserve = (mode & 0x40) != 0;
  // Read-time evaluation (#., and #S through its constructor) must not run
  // the input as a program, which could loop for ever: every evaluation goes
  // to an evaluation hook that refuses its two arguments.
  set_symbol_value(sv_evalhook, symbol_function(intern_symbol("SYMBOL-NAME", pkg_vorle)));
  for (size_t i = 1; i < size; ++i) stream_put_char(input, data[i]);

  // Each object takes at least one character, and so does each error.  An
  // error costs far more than an object (it unwinds), so an input gives up
  // after a few dozen of them.
  int errors = 0;
  for (size_t round = 0; round <= size + 1 && errors < 32; ++round) {
    Context cx(CX_ERRSET, s_t);
    try {
      object = NIL;
      if (!read_object(input, false, preserve, object)) break;
      print_object(output, object, true);
      print_object(output, object, false);
      drain(output);
    } catch (Jump& j) {
      if (j.target != &cx) throw;
      cx.restore();
      drain(output);
      ++errors;
    }
  }

  set_symbol_value(sv_evalhook, NIL);
  set_symbol_value(sv_readtable_case, k_upcase);
  set_symbol_value(sv_read_base, NIL);
  set_symbol_value(sv_read_suppress, NIL);
  set_symbol_value(sv_package, pkg_user);
  restore_snapshot();
  return 0;
}
