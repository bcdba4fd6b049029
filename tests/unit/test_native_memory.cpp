// A C++ heap that refuses: the native buffers that user data grows (a line
// being read, FORMAT's text, the reader's token) and the collector's work
// lists.  The binary's operator new is replaced by one that refuses every
// request of at least refuse_at_least bytes while that is not 0, so a test
// can make exactly the big buffers fail while everything small still works.
#include "eval/eval.h"
#include "kernel/env.h"
#include "kernel/stacks.h"
#include "kernel/store.h"
#include "reader/reader.h"
#include "store/gc.h"
#include "streams/stream.h"
#include "symbols_fixture.h"
#include "toplevel/toplevel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace {

std::atomic<std::size_t> refuse_at_least{0};

void* allocate(std::size_t n) {
  std::size_t limit = refuse_at_least.load(std::memory_order_relaxed);
  if (limit != 0 && n >= limit) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* allocate_nothrow(std::size_t n) noexcept {
  try {
    return allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Refuses requests of at least n bytes for its lifetime.
struct Refusal {
  explicit Refusal(std::size_t n) { refuse_at_least = n; }
  ~Refusal() { refuse_at_least = 0; }
};

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace vorle::test {
namespace {

class NativeMemory : public SymbolFixture {
 protected:
  void SetUp() override {
    SymbolFixture::SetUp();
    ASSERT_FALSE(dir_.path().empty());
    // A long line, and a string literal as long, in files: reading them
    // grows native buffers while the store makes only the final string.
    write_file("line.txt", std::string(BIG, 'a') + "\n");
    write_file("literal.lsp", "\"" + std::string(BIG, 'x') + "\" 7\n");
    set_symbol_value(sym("*LINE-FILE*"), str(dir_.file("line.txt")));
    set_symbol_value(sym("*LITERAL-FILE*"), str(dir_.file("literal.lsp")));
  }
  void write_file(const char* name, const std::string& text) {
    FILE* f = std::fopen(dir_.file(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }

  static constexpr size_t BIG = 1u << 20;  // far above any other buffer of the tests
  TempDir dir_;
};

// A built-in whose buffer the heap refuses signals "insufficient string
// space" (directly, or from a function called by another built-in); the
// state is back where it was, and the same built-in works again once the
// heap gives.
TEST_F(NativeMemory, RefusedBufferOfABuiltinIsAnErrorAndTheSessionGoesOn) {
  const char* forms[] = {
      "(read-line (open *line-file*))",
      "(read (open *literal-file*))",
      "(mapcar (lambda (f) (read-line (open f))) (list *line-file*))",
  };
  for (const char* form : forms) {
    Node*** eval_before = eval_top;
    Node** args_before = arg_sp;
    int native_before = native_calls;
    std::string message;
    {
      Refusal refusal(BIG / 2);
      message = message_of([&] { eval_text(form); });
    }
    EXPECT_EQ(message, "insufficient string space") << form;
    EXPECT_EQ(eval_top, eval_before) << form;
    EXPECT_EQ(arg_sp, args_before) << form;
    EXPECT_EQ(native_calls, native_before) << form;
    EXPECT_TRUE(store_verify()) << form;
  }
  Node* length = eval_text("(length (read-line (open *line-file*)))");
  ASSERT_TRUE(fixnump(length));
  EXPECT_EQ(fixnum_value(length), static_cast<int64_t>(BIG));
  // An ERRSET around the refusal sees the error and returns NIL; the
  // program goes on after it.
  Node* v = nullptr;
  {
    Refusal refusal(BIG / 2);
    v = eval_text("(list (errset (read-line (open *line-file*)) nil) (+ 1 2))");
  }
  ASSERT_TRUE(consp(v) && consp(v->cdr));
  EXPECT_EQ(v->car, NIL);
  EXPECT_TRUE(fixnump(v->cdr->car) && fixnum_value(v->cdr->car) == 3);
}

// The top level reads outside every built-in: a refusal there is the same
// error.
TEST_F(NativeMemory, RefusedBufferOfTheTopLevelReaderIsAnError) {
  Node* in = keep(eval_text("(open *literal-file*)"));
  Node* form = NIL;
  Protect guard{form};
  std::string message;
  {
    Refusal refusal(BIG / 2);
    message = message_of([&] { read_toplevel_form(in, form); });
  }
  EXPECT_EQ(message, "insufficient string space");
}

// A collection whose work lists cannot grow still marks everything
// reachable: deep CAR chains, long lists of lists, nested vectors and
// structures.  It finds the same live nodes as a collection with room.
TEST_F(NativeMemory, CollectorMarksWithoutRoomForItsWorkLists) {
  eval_text(
      "(defstruct pt x y)"
      "(defun car-chain (n) (let ((x nil)) (dotimes (i n x) (setq x (list x i)))))"
      "(defun nested-vectors (n) (let ((v (vector 0))) (dotimes (i n v) (setq v (vector v (list i))))))"
      "(setq *data* (list (car-chain 100)"
      "                   (let ((l nil)) (dotimes (i 500 l) (setq l (cons (list i (make-pt :x i :y (list i))) l))))"
      "                   (nested-vectors 60)))"
      "(defun weight (x)"
      "  (cond ((consp x) (+ 1 (weight (car x)) (weight (cdr x))))"
      "        ((arrayp x) (let ((s 1)) (dotimes (i (length x) s) (setq s (+ s (weight (aref x i)))))))"
      "        ((pt-p x) (+ 1 (weight (pt-x x)) (weight (pt-y x))))"
      "        ((integerp x) x)"
      "        (t 0)))");
  Node* before = eval_text("(weight *data*)");
  ASSERT_TRUE(fixnump(before));
  const int64_t expected = fixnum_value(before);
  collect();
  const int64_t live_with_room = store.total_nodes - store.free_nodes;
  gc_release_work_lists();
  {
    Refusal refusal(1);
    collect();
  }
  EXPECT_EQ(store.total_nodes - store.free_nodes, live_with_room);
  EXPECT_TRUE(store_verify());
  Node* after = eval_text("(weight *data*)");
  ASSERT_TRUE(fixnump(after));
  EXPECT_EQ(fixnum_value(after), expected);
}

}  // namespace
}  // namespace vorle::test
