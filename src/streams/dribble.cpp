// DRIBBLE: switches the transcript of console traffic on and off.  What the
// transcript receives is decided by the console (host/console.cpp).
#include "kernel/args.h"
#include "kernel/stacks.h"
#include "host/host.h"
#include "kernel/store.h"
#include "streams/files.h"
#include "streams/stream_messages.h"
#include "kernel/symbols.h"
#include "kernel/errors.h"

#include <string>

namespace vorle {

Node* bi_dribble() {
  Node* name = more_arguments() ? next_file_name_argument() : NIL;
  bool named = name != NIL;
  last_argument();
  Protect guard{name};
  std::string old_name;
  bool old_written = true;
  if (transcript_handle >= 0) {
    old_name = host_file_name(transcript_handle) ? host_file_name(transcript_handle) : "";
    old_written = host_close(transcript_handle);
    transcript_handle = -1;
  }
  // No search path; an existing file is truncated.  A file that cannot be
  // created leaves no transcript, without an error.
  if (named) transcript_handle = host_open(string_chars(name), "w");
  if (!old_written) signal_error(msg::write_failed, make_string(old_name.c_str()));
  return transcript_handle >= 0 ? s_t : NIL;
}

}  // namespace vorle
