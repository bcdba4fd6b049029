// SAVE, RESTORE and the restore at start-up.
#include "kernel/args.h"
#include "host/console.h"
#include "host/host.h"
#include "image/image.h"
#include "image/image_messages.h"
#include "printer/print.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "kernel/symbols.h"
#include "kernel/context.h"
#include "kernel/errors.h"
#include "kernel/messages.h"

#include <string>

namespace vorle {

namespace {

// The image name argument: a string, a symbol's print name, or the name of
// the file an open file stream reads or writes.
std::string next_image_name() {
  Node* a = next_argument();
  last_argument();
  if (stringp(a)) return std::string(string_chars(a), static_cast<size_t>(string_length(a)));
  if (symbolp(a)) return symbol_name(a);
  if (type_of(a) == FILE_STREAM && a->handle > 2)
    if (const char* name = host_file_name(static_cast<int>(a->handle))) return name;
  bad_argument(a);
}

}  // namespace

Node* bi_save() {
  std::string name = next_image_name();
  return save_image(name) ? s_t : NIL;
}

// A checked image is installed only once the native stack has unwound to
// the start-up loop (finish_restore), so no frame still refers to the heap it
// replaces.
Node* bi_restore() {
  std::string name = next_image_name();
  if (image_hooks.initializing && image_hooks.initializing()) fatal_exit(msg::restore_during_init);
  ImagePtr image;
  std::string found;
  switch (load_image(name, image, found)) {
    case ImageLoad::loaded:
      pending_image = std::move(image);
      throw RestoreJump{};
    case ImageLoad::corrupted:
      signal_error(imgmsg::corrupted, make_string(image_file_name(name).c_str()));
    case ImageLoad::too_big: {
      // Refused before anything of the running heap is thrown away.
      const char* message = image_memory_message(*image);
      image.reset();
      signal_error(message, make_string(image_file_name(name).c_str()));
    }
    default:
      return NIL;
  }
}

void finish_restore() {
  if (!pending_image) return;
  install_image(std::move(pending_image));
  stream_put_string(symbol_value(sv_debug_io), imgmsg::returning);
}

bool restore_default_workspace(const std::string& name) {
  ImagePtr image;
  std::string found;
  switch (load_image(name, image, found)) {
    case ImageLoad::loaded:
      install_image(std::move(image));
      return true;
    case ImageLoad::corrupted:
    case ImageLoad::too_big: {
      const char* message = image ? image_memory_message(*image) : imgmsg::corrupted;
      std::string report = std::string("error: ") + message + " - \"" + image_file_name(name) + "\"\n";
      image.reset();
      console_puts(report.c_str());
      return false;
    }
    default:
      return false;
  }
}

}  // namespace vorle
