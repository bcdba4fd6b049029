// The image loader's value checks: an image that is well formed, every
// pointer leading to a node of the right kind, but with one value no
// operation of the system could have made, is refused before the heap is
// touched.  The image is written by the interpreter itself, then one field
// of one node is changed.
#include "image/image.h"
#include "../fuzz/image_walk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

using namespace vorle;
using namespace vorle::image_walk;
namespace fs = std::filesystem;

namespace {

// Each form leaves in the saved heap a node that Nodes later looks for. 2^40 does not fit a 32-bit
// FIXNUM, so that denominator is a BIGNUM. The two files are left open so that their streams are
// saved with handles, and "ab" gives the string stream a non-empty list. The parameter list of f
// uses each kind of parameter, so no list that the closure cases edit is empty.
const char* const heap_program = R"((setq r1 1/3)
(setq r2 (/ 1 (expt 2 40)))
(setq c1 #c(1 2))
(setq c2 #c(1.5 2.5))
(setq bin (open "b.bin" :direction :output :element-type '(unsigned-byte 16)))
(setq txt (open "t.txt" :direction :output))
(setq q (make-string-output-stream))
(princ "ab" q)
(defun f (a &optional (b 1 bp) &rest r &key ((:k kv) 2 ks) &allow-other-keys &aux (z 3)) (list a b bp r kv ks z))
(save "base")
)";

class ImageValues : public ::testing::Test {
 protected:
  // Runs the interpreter once for the whole suite; the tests then work on copies of the image it
  // saved.
  static void SetUpTestSuite() {
    fs::path dir = fs::temp_directory_path() / ("vorle-image-values-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The temporary stream is closed at the end of this statement, so the program is fully on disk
    // before the shell reads it.
    std::ofstream(dir / "in.lsp") << heap_program;
    // The cd makes the relative names in the program, "base" included, land in the scratch
    // directory.
    std::string command = "cd '" + dir.string() + "' && '" VORLE_BINARY "' -w < in.lsp > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(dir / "base.wks", std::ios::binary);
    image_ = std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    // A file that could not be opened reads as no bytes, so a save that did not happen is caught
    // here.
    ASSERT_FALSE(image_.empty());
  }

  // Takes the bytes by value because decode_image consumes them; the decoded image is dropped and
  // just the verdict returned.
  static ImageLoad load(std::vector<uint8_t> bytes) {
    ImagePtr out;
    return decode_image(std::move(bytes), out);
  }

  static std::vector<uint8_t> image_;
};

std::vector<uint8_t> ImageValues::image_;

// The nodes of the saved program, found by their shape.
struct Nodes {
  const Record* small_ratio = nullptr;  // 1/3
  const Record* big_ratio = nullptr;    // 1/2^40
  const Record* big_denominator = nullptr;
  const Record* rational_complex = nullptr;
  const Record* float_complex = nullptr;
  const Record* binary_stream = nullptr;
  const Record* text_stream = nullptr;
  const Record* string_stream = nullptr;
  const Record* closure = nullptr;
  const Record* symbol_f = nullptr;

  // Keeps pointers into w.records, so the Walk must outlive this object. Where several records
  // match, the last one wins.
  explicit Nodes(const Walk& w) {
    symbol_f = w.symbol("F");
    for (const Record& r : w.records) {
      // Yields 0 for a number that has no record, so a lookup that fails matches none of the types
      // asked for.
      auto type_at = [&](uint32_t n) {
        const Record* x = w.by_number(n);
        return x ? x->type : 0;
      };
      if (r.type == RATIO && w.w1(r) == fixnum_number(3)) small_ratio = &r;
      if (r.type == RATIO && type_at(w.w1(r)) == BIGNUM) {
        big_ratio = &r;
        big_denominator = w.by_number(w.w1(r));
      }
      if (r.type == COMPLEX) (type_at(w.w0(r)) == FIXNUM ? rational_complex : float_complex) = &r;
      // Handles 0 to 2 are the standard entries, so only files the program opened pass. The flags
      // are read from bit 8 of the second word upwards, below the count in its upper half.
      if (r.type == FILE_STREAM && static_cast<int32_t>(w.w0(r)) > 2)
        ((w.w1(r) >> 8) & FS_BINARY ? binary_stream : text_stream) = &r;
      if (r.type == UNNAMED_STREAM && w.w0(r) != 0) string_stream = &r;
      if (r.type == CLOSURE && symbol_f && w.slot(r, 0) == symbol_f->number) closure = &r;
    }
  }
};

// Sets the CDR of the k-th cons of a list.
void cut_after(Walk& w, uint32_t list, int k) {
  // Counts from 0 and leaves k + 1 elements: with k = 1, (b 1 bp) becomes (b 1). The list must
  // have at least that many conses, since the lookups are dereferenced unchecked.
  for (int i = 0; i < k; ++i) list = w.w1(*w.by_number(list));
  w.set_w1(*w.by_number(list), 0);
}

struct Mutation {
  const char* what;
  std::function<void(Walk&, const Nodes&)> change;
};

// The count is the upper 16 bits of the word, and the lower half is kept. Going through uint16_t
// stops sign extension: -2 is stored as 0xFFFE.
void set_count(Walk& w, const Record& stream, int16_t count) {
  uint32_t v = w.w1(stream);
  w.set_w1(stream, (v & 0xFFFF) | static_cast<uint32_t>(static_cast<uint16_t>(count)) << 16);
}

// The tables below dereference these nodes without a check, so this test shows when the program no
// longer produces one. It also shows that the unchanged image loads, so a refusal below comes from
// the change made.
TEST_F(ImageValues, TheSavedHeapLoadsAndHasEveryNode) {
  std::vector<uint8_t> bytes = image_;
  std::optional<Walk> w = walk(bytes);
  ASSERT_TRUE(w);
  Nodes n(*w);
  for (const Record* r : {n.small_ratio, n.big_ratio, n.rational_complex, n.float_complex, n.binary_stream,
                          n.text_stream, n.string_stream, n.closure})
    ASSERT_NE(r, nullptr);
  EXPECT_EQ(load(bytes), ImageLoad::loaded);
}

TEST_F(ImageValues, ImpossibleValuesAreRefused) {
  // In the closure, slots 2 to 6 hold the required, optional, rest, key and aux parameters. The
  // key list starts with a leading symbol, so its first entry is element 1, while the optional and
  // aux entries start at element 0.
  const std::vector<Mutation> table = {
      {"ratio numerator 0", [](Walk& w, const Nodes& n) { w.set_w0(*n.small_ratio, fixnum_number(0)); }},
      {"ratio denominator 0", [](Walk& w, const Nodes& n) { w.set_w1(*n.small_ratio, fixnum_number(0)); }},
      {"ratio denominator 1", [](Walk& w, const Nodes& n) { w.set_w1(*n.small_ratio, fixnum_number(1)); }},
      {"ratio denominator -3", [](Walk& w, const Nodes& n) { w.set_w1(*n.small_ratio, fixnum_number(-3)); }},
      {"ratio not in lowest terms", [](Walk& w, const Nodes& n) { w.set_w0(*n.small_ratio, fixnum_number(3)); }},
      {"ratio numerator a symbol", [](Walk& w, const Nodes& n) { w.set_w0(*n.small_ratio, n.symbol_f->number); }},
      {"ratio denominator a flonum",
       [](Walk& w, const Nodes& n) { w.set_w1(*n.small_ratio, w.w0(*n.float_complex)); }},
      {"ratio bignum denominator negative",
       [](Walk& w, const Nodes& n) { (*w.file)[n.big_denominator->data] = 1; }},
      {"ratio bignum part that fits a fixnum",
       [](Walk& w, const Nodes& n) {
         // 2^40 as digits 1 0 0 becomes 0 0 7: a FIXNUM-sized value in a BIGNUM.
         size_t d = n.big_denominator->data;
         // Bytes 0 and 1 are the sign word, so clearing starts at 2. A digit is stored low byte
         // first, which makes data_size - 2 the low byte of the last digit.
         for (size_t i = 2; i < n.big_denominator->data_size; ++i) (*w.file)[d + i] = 0;
         (*w.file)[d + n.big_denominator->data_size - 2] = 7;
       }},
      {"bignum sign word 2", [](Walk& w, const Nodes& n) { (*w.file)[n.big_denominator->data] = 2; }},
      {"complex imaginary part 0",
       [](Walk& w, const Nodes& n) { w.set_w1(*n.rational_complex, fixnum_number(0)); }},
      {"complex of a rational and a flonum",
       [](Walk& w, const Nodes& n) { w.set_w0(*n.rational_complex, w.w0(*n.float_complex)); }},
      {"complex part a symbol", [](Walk& w, const Nodes& n) { w.set_w1(*n.float_complex, n.symbol_f->number); }},
      {"binary stream element size 0", [](Walk& w, const Nodes& n) { set_count(w, *n.binary_stream, 0); }},
      {"binary stream element size -2", [](Walk& w, const Nodes& n) { set_count(w, *n.binary_stream, -2); }},
      {"text stream column -1", [](Walk& w, const Nodes& n) { set_count(w, *n.text_stream, -1); }},
      {"string stream without its last cons", [](Walk& w, const Nodes& n) { w.set_w1(*n.string_stream, 0); }},
      {"closure required parameter not a symbol",
       [](Walk& w, const Nodes& n) { w.set_slot(*n.closure, 2, w.slot(*n.closure, 3)); }},
      {"closure required list improper",
       [](Walk& w, const Nodes& n) { w.set_w1(*w.by_number(w.slot(*n.closure, 2)), fixnum_number(1)); }},
      {"closure optional entry a symbol",
       [](Walk& w, const Nodes& n) { w.set_slot(*n.closure, 3, w.slot(*n.closure, 2)); }},
      {"closure optional entry without its supplied variable",
       [](Walk& w, const Nodes& n) { cut_after(w, *w.element(w.slot(*n.closure, 3), 0), 1); }},
      {"closure rest parameter a fixnum", [](Walk& w, const Nodes& n) { w.set_slot(*n.closure, 4, fixnum_number(7)); }},
      {"closure keys led by another symbol",
       [](Walk& w, const Nodes& n) { w.set_w0(*w.by_number(w.slot(*n.closure, 5)), n.symbol_f->number); }},
      {"closure key entry too short",
       [](Walk& w, const Nodes& n) { cut_after(w, *w.element(w.slot(*n.closure, 5), 1), 2); }},
      {"closure aux entry without its init",
       [](Walk& w, const Nodes& n) { cut_after(w, *w.element(w.slot(*n.closure, 6), 0), 0); }},
  };
  for (const Mutation& m : table) {
    // A fresh copy for each case keeps changes from adding up. The walk edits this vector in
    // place, so load must come after the change.
    std::vector<uint8_t> bytes = image_;
    std::optional<Walk> w = walk(bytes);
    ASSERT_TRUE(w);
    Nodes n(*w);
    m.change(*w, n);
    EXPECT_EQ(load(bytes), ImageLoad::corrupted) << m.what;
  }
}

// The counterpart of the refusals, guarding against checks that are too strict: a numerator may be
// negative, a complex part may be a ratio, and a parameter list may be empty.
TEST_F(ImageValues, PossibleValuesStillLoad) {
  const std::vector<Mutation> table = {
      {"ratio -1/3", [](Walk& w, const Nodes& n) { w.set_w0(*n.small_ratio, fixnum_number(-1)); }},
      {"ratio 2/3", [](Walk& w, const Nodes& n) { w.set_w0(*n.small_ratio, fixnum_number(2)); }},
      {"complex 1+5i", [](Walk& w, const Nodes& n) { w.set_w1(*n.rational_complex, fixnum_number(5)); }},
      {"complex 1/3+2i", [](Walk& w, const Nodes& n) { w.set_w0(*n.rational_complex, n.small_ratio->number); }},
      {"binary stream element size 4", [](Walk& w, const Nodes& n) { set_count(w, *n.binary_stream, 4); }},
      {"closure without its keys", [](Walk& w, const Nodes& n) { w.set_slot(*n.closure, 5, 0); }},
  };
  for (const Mutation& m : table) {
    std::vector<uint8_t> bytes = image_;
    std::optional<Walk> w = walk(bytes);
    ASSERT_TRUE(w);
    Nodes n(*w);
    m.change(*w, n);
    EXPECT_EQ(load(bytes), ImageLoad::loaded) << m.what;
  }
}

}  // namespace
