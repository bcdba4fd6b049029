// libFuzzer target for reading workspace images.
//
// Each input is taken as the bytes of an image file.  One that passes the
// checks replaces the heap; a collection and the heap check must then find a
// sound heap, and the symbol lookup must work in it.  One that fails the
// checks must leave the running heap as it was.  Seed the corpus with real
// images (tests/fuzz/image_seeds).
//
// Under libFuzzer, half of the mutations change one value of one node of an
// image that still walks (a word of its record, its flag byte, one slot or
// digit word of its data) to a value chosen to be near a limit or to name
// another node, so that the loader's value checks are tried, not only its
// structural ones; the other half are libFuzzer's byte mutations.
#include "image/image.h"
#include "image_walk.h"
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
#include <cstring>
#include <random>
#include <vector>

using namespace vorle;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  host_files_init();
  store_init();
  build_initial_environment();
  return 0;
}

#ifdef VORLE_LIBFUZZER
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

namespace {

// A value for a field: a limit, a small number, or the number of another
// node (of any record, or the shared FIXNUM 0, 1 and -1).
uint32_t pick_value(std::mt19937& rng, const image_walk::Walk& w) {
  static const uint32_t limits[] = {0, 1, 2, 3, 0xFF, 0x100, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                    0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFEu};
  switch (rng() % 4) {
    case 0:
      return limits[rng() % (sizeof limits / sizeof limits[0])];
    case 1:
      return image_walk::fixnum_number(static_cast<int>(rng() % 3) - 1);
    case 2:
      return rng();
    default:
      return w.records[rng() % w.records.size()].number;
  }
}

// Changes one field of one node; false when the image does not walk.
bool mutate_value(std::vector<uint8_t>& bytes, unsigned seed) {
  std::optional<image_walk::Walk> w = image_walk::walk(bytes);
  if (!w || w->records.empty()) return false;
  std::mt19937 rng(seed);
  const image_walk::Record& r = w->records[rng() % w->records.size()];
  uint32_t v = pick_value(rng, *w);
  unsigned field = rng() % 4;
  if (field == 0) {
    w->set_w0(r, v);
  } else if (field == 1) {
    // Word 1 of a stream or a built-in packs small fields: change one of
    // its bytes or halves only, as often as the whole word.
    uint32_t old = w->w1(r);
    switch (rng() % 4) {
      case 0: w->set_w1(r, v); break;
      case 1: w->set_w1(r, (old & 0xFFFF0000u) | (v & 0xFFFF)); break;
      case 2: w->set_w1(r, (old & 0x0000FFFFu) | (v << 16)); break;
      default: w->set_w1(r, (old & 0xFFFF00FFu) | (v & 0xFF) << 8); break;
    }
  } else if (field == 2 && r.type == SYMBOL) {
    bytes[r.at + 8] = static_cast<uint8_t>(v);
  } else if (r.data_size >= 2) {
    // One slot (vector-like nodes), one digit word (bignums) or one
    // character; a node without data gets word 0 changed instead.
    if (r.type & VECTOR_BIT) {
      w->set_slot(r, static_cast<uint32_t>(rng() % (r.data_size / 4)), v);
    } else {
      size_t at = r.data + 2 * (rng() % (r.data_size / 2));
      bytes[at] = static_cast<uint8_t>(v);
      bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
  } else {
    w->set_w0(r, v);
  }
  return true;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed) {
  if (seed % 2 == 0) {
    std::vector<uint8_t> bytes(data, data + size);
    if (mutate_value(bytes, seed) && bytes.size() <= max_size) {
      std::memcpy(data, bytes.data(), bytes.size());
      return bytes.size();
    }
  }
  return LLVMFuzzerMutate(data, size, max_size);
}
#endif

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
