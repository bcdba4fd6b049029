// The built-in functions of the host layer: shell commands, keys, time and
// raw memory words.
#include "kernel/args.h"
#include "kernel/code_writes.h"
#include "kernel/env.h"
#include "eval/eval.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "host/host.h"
#include "numbers/integer.h"
#include "kernel/store.h"
#include "numbers/number.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/functable.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vorle {

namespace {

// The address argument of PEEK and POKE: an integer.
Node* next_address_argument() {
  Node* arg = next_argument();
  int64_t a;
  if (!integer_to_int64(arg, a)) bad_argument(arg);
  return arg;
}

// The memory an address argument names: 4 bytes inside the node store;
// any other address is refused with the argument shown.
char* word_address(Node* arg) {
  int64_t a = 0;
  integer_to_int64(arg, a);
  auto* p = reinterpret_cast<char*>(static_cast<uintptr_t>(a));
  if (!store_contains(p, 4)) bad_argument(arg);
  return p;
}

const char* command_interpreter() {
  for (const char* var : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(var);
    if (value && *value) return value;
  }
  return "/bin/sh";
}

}  // namespace

// (SYSTEM [command])
Node* bi_system() {
  std::string command = more_arguments() ? string_chars(next_string_argument()) : command_interpreter();
  last_argument();
  int status = host_system(command.c_str());
  return status == 0 ? s_t : make_integer(status);
}

// (GET-KEY)
Node* bi_get_key() {
  last_argument();
  return make_fixnum(raw_key());
}

// (GET-INTERNAL-RUN-TIME)
Node* bi_get_internal_run_time() {
  last_argument();
  return make_integer(run_time());
}

// (GET-INTERNAL-REAL-TIME)
Node* bi_get_internal_real_time() {
  last_argument();
  return make_integer(real_time());
}

// (PEEK address)
Node* bi_peek() {
  Node* address = next_address_argument();
  last_argument();
  char* p = word_address(address);
  int32_t word;
  std::memcpy(&word, p, sizeof word);
  return make_fixnum(word);
}

// (POKE address value)
Node* bi_poke() {
  Node* address = next_address_argument();
  Node* value = next_fixnum_argument();
  last_argument();
  char* p = word_address(address);
  int32_t word = fixnum_value(value);
  // The word may fall across two nodes.  Writing into a cons of analysed
  // code changes that code; a word written anywhere else (a symbol's flags
  // or function cell) may change what code means, so analyses go stale.
  Node* first = node_at(p);
  Node* last = node_at(p + sizeof word - 1);
  if (consp(first)) note_code_write(first);
  if (last != first && consp(last)) note_code_write(last);
  note_code_change();
  std::memcpy(p, &word, sizeof word);
  return value;
}

// (ADDRESS-OF object)
Node* bi_address_of() {
  Node* object = next_argument();
  last_argument();
  return make_integer(static_cast<int64_t>(reinterpret_cast<uintptr_t>(object)));
}

}  // namespace vorle

namespace vorle {

// TIME form: evaluates the form, reports the run time it took on
// *TRACE-OUTPUT* and returns the form's values.
Node* bi_time() {
  Node* form = next_argument();
  last_argument();
  int64_t start = run_time();
  Node* result = evaluate(form);
  double seconds = static_cast<double>(run_time() - start) / 1000.0;
  Protect guard{result};
  int count = mv_count;
  {
    // The values are kept on the argument stack while the report prints: a
    // collection during the output may run *GC-HOOK*, which sets values.
    Node** saved_sp = arg_sp;
    for (int i = 0; i < count; ++i) arg_push(mv_buffer[i]);
    char text[96];
    std::snprintf(text, sizeof text, "The evaluation took %.2f seconds.\n", seconds);
    stream_put_string(symbol_value(sv_trace_output), text);
    console_flush();
    for (int i = 0; i < count; ++i) mv_buffer[i] = saved_sp[i];
    arg_sp = saved_sp;
  }
  mv_count = count;
  return result;
}

// (SLEEP seconds): waits that long (a non-negative real), in slices short
// enough that Ctrl-C and the other interrupt keys still act; returns NIL.
Node* bi_sleep() {
  Node* secs = next_argument();
  last_argument();
  if (!realp(secs) || num_minusp(secs)) bad_argument(secs);
  double ms = real_to_double(secs) * 1000.0;
  if (!(ms < 9.0e15)) bad_argument(secs);
  int64_t end = real_time() + static_cast<int64_t>(ms + 0.5);
  for (int64_t left = end - real_time(); left > 0; left = end - real_time()) {
    host_sleep_ms(left < 50 ? left : 50);
    break_check();
  }
  return NIL;
}

}  // namespace vorle
