// libFuzzer target for reading workspace images.
//
// Each input is taken as the bytes of an image file.  One that passes the
// checks replaces the heap; a collection and the heap check must then find a
// sound heap, and the symbol lookup must work in it.  One that fails the
// checks must leave the running heap as it was.  Seed the corpus with real
// images (tests/fuzz/image_seeds).
#include "image/image.h"
#include "host/host.h"
#include "store/gc.h"
#include "kernel/store.h"
#include "symbols/package.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "toplevel/init_env.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace vorle;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_files_init();
  store_init();
  build_initial_environment();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int64_t nodes_before = store.total_nodes;
  ImagePtr image;
  if (decode_image(std::vector<uint8_t>(data, data + size), image) == ImageLoad::loaded) {
    install_image(std::move(image));
    if (!store_verify()) std::abort();
    // The restored heap's own collection hook and report are not what this
    // target tests; a hook that signals would end the run.
    set_symbol_value(sv_gc_hook, NIL);
    set_symbol_value(sv_gc_flag, NIL);
    enter_symbol("FUZZ-PROBE");
    collect();
    if (!store_verify()) std::abort();
  } else if (store.total_nodes != nodes_before) {
    std::abort();
  }
  return 0;
}
