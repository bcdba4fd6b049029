// Workspace images: the whole live heap written to a file and read back.
//
// An image holds the compatibility word (the byte size of the function
// table), six root pointers, one record per live node with pointers written
// as node numbers, and a data section with the characters of strings, the
// digits of bignums, the slots of vector-like nodes and the names and
// positions of open files.  All numbers are 32-bit little-endian.
//
// Reading is done in two steps.  The whole file is read and checked first,
// while the running heap is untouched; only an image that passed every check,
// and whose heap fits the memory limit, replaces the heap.  So a damaged or
// oversized file never costs the running session.  Only a regular file is
// read, and only when it is no longer than the heap the limit allows.
#pragma once

#include <memory>
#include <cstdint>
#include <string>
#include <vector>

namespace vorle {

// The image file name: ".wks" appended unless the name ends in an extension
// (scanning back from the end over letters and digits, the first other
// character is a dot).
std::string image_file_name(const std::string& name);

// Writes an image of the heap to the file, after a collection.  The image
// goes to a temporary file beside the target, which replaces the target only
// when every write, the flush and the close succeeded.  False when the file
// cannot be written (an older image of that name is then left as it was).
bool save_image(const std::string& name);

// A checked image, ready to replace the heap.
struct DecodedImage;
struct DecodedImageDeleter {
  void operator()(DecodedImage* image) const;
};
using ImagePtr = std::unique_ptr<DecodedImage, DecodedImageDeleter>;

enum class ImageLoad {
  loaded,     // checked and ready
  not_found,  // no such file along the search path
  foreign,    // the compatibility word differs: an image of another build
  corrupted,  // the file fails a check
  too_big,    // the heap it holds would pass the memory limit: the image is
              // left in out, whose memory_message() tells what would not fit
};

// For an image refused as too_big: the message of the first part of the
// rebuilt heap that would not fit ("insufficient memory - segment", "...
// - string" and so on).
const char* image_memory_message(const DecodedImage& image);

// Reads and checks the image found along the search path.  The heap is not
// touched.  The canonical file name is left in found_name when a file opened.
ImageLoad load_image(const std::string& name, ImagePtr& out, std::string& found_name);

// The same for the bytes of an image already in memory.
ImageLoad decode_image(std::vector<uint8_t> data, ImagePtr& out);

// Replaces the whole heap by the checked image: the old heap is discarded,
// the segments rebuilt, built-ins re-linked by table index, files reopened,
// a collection run and the built-in symbol references renewed.  The
// evaluation state starts afresh (stacks, environments, values).  Memory
// exhaustion while rebuilding is a fatal exit.
void install_image(ImagePtr image);

// A successful RESTORE leaves its checked image here and unwinds to the
// start-up loop, which installs it once nothing on the native stack refers
// to the old heap any more.
extern ImagePtr pending_image;
// Installs the image a RESTORE left waiting, once the stack has unwound.
void finish_restore();
// Restores the workspace of start-up; false when there is none or it is
// refused (a damaged one is reported on the console).
bool restore_default_workspace(const std::string& name);

// What images need from the top level, which installs these hooks: the
// renewal of the built-in symbol references and standard streams after a
// heap is installed, and whether start-up is still initializing (RESTORE
// is then a fatal error).
struct ImageHooks {
  void (*renew_symbols)();
  bool (*initializing)();
};
extern ImageHooks image_hooks;

}  // namespace vorle
