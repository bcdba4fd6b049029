// The character primitives where Lisp cannot reach them yet: direction
// changes on one file, the saved character, text and binary transfer, string
// streams, the stream-argument rule and the stream errors.
#include "kernel/stacks.h"
#include "host/host.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/symbol.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "kernel/context.h"
#include "toplevel/init_env.h"
#include "printer/print.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

using namespace vorle;
using vorle::test::call_builtin;
using vorle::test::drain;

namespace {

// Starts each test from the initial environment and gives it real files in a temporary directory.
// Tests write the bytes with write_file, open them through open_stream, work on the stream, then
// check the disk with file_contents.
class Streams : public vorle::test::EnvironmentTest {
 protected:
  void SetUp() override {
    EnvironmentTest::SetUp();
    // error_of reads reports from this string stream. The assignment must follow the base SetUp,
    // which builds the environment anew.
    set_symbol_value(sv_error_output, new_unnamed_stream());
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs without a
    // directory.
    ASSERT_FALSE(dir_.path().empty());
  }
  void TearDown() override {
    // Handles 0 to 2 are the standard ones and stay open. Tests leave their files open, so this
    // loop closes them while dir_ still exists, since members are destroyed only after TearDown.
    for (int h = 3; h < HOST_FILES; ++h) host_close(h);
  }

  std::string path(const char* name) const { return dir_.file(name); }

  void write_file(const char* name, const std::string& bytes) const {
    // Binary mode keeps carriage returns and control-Z bytes exactly as given. The destructor
    // closes the file, so the bytes are written before a test opens it.
    std::ofstream out(path(name), std::ios::binary);
    out << bytes;
  }
  std::string file_contents(const char* name) const {
    // The stream under test is usually still open, with output waiting in its stdio buffer.
    // Without the flush, the separate ifstream below could read old contents.
    for (int h = 3; h < HOST_FILES; ++h)
      if (FILE* f = host_file(h)) std::fflush(f);
    std::ifstream in(path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // A FILE-STREAM on the file, opened with the host mode.
  Node* open_stream(const char* name, const char* mode, int flags) {
    int h = host_open(path(name).c_str(), mode);
    // ASSERT_GE cannot be used in a function that returns a value, so a failed open is recorded
    // and the test goes on. The caller must protect the returned node before allocating again.
    EXPECT_GE(h, 0);
    return new_file_stream(h, flags);
  }

  // The report of the error f signals ("error: message - object").
  static std::string error_of(const std::function<void()>& f) {
    // Text left by an earlier error is drained first, so the result holds only what f reports. The
    // frame gets s_t where signals() passes NIL, because here the report must be printed. If f
    // returns normally the result is empty and does not match an expected message.
    Node* out = symbol_value(sv_error_output);
    drain(out);
    Context cx(CX_ERRSET, s_t);
    try {
      f();
    } catch (Jump& j) {
      // A jump aimed at another frame is not this frame's to handle and is passed on.
      if (j.target != &cx) throw;
      // A Jump thrown inside call_builtin skips its pop_frame, so the context is restored before
      // anything else runs.
      cx.restore();
      std::string text = drain(out);
      while (!text.empty() && text.back() == '\n') text.pop_back();
      return text;
    }
    return "";
  }

  vorle::test::TempDir dir_;
};

// C update streams need a flush or reposition between writing and reading. The test does neither
// itself, so the stream calls must. "ab" covers offsets 0 and 1, the reads take 2 and 3, X
// replaces offset 4, and the next read gives '5'.
TEST_F(Streams, ReadAfterWriteContinuesAtTheHostPosition) {
  write_file("f", "0123456789");
  Node* s = open_stream("f", "r+", FS_INPUT | FS_OUTPUT);
  Protect guard{s};
  stream_put_string(s, "ab");
  EXPECT_EQ(stream_get_char(s), '2');
  EXPECT_EQ(stream_get_char(s), '3');
  // Writing after reading goes on where the reading stopped.
  stream_put_char(s, 'X');
  EXPECT_EQ(stream_get_char(s), '5');
  EXPECT_EQ(file_contents("f"), "ab23X56789");
}

// Peeking does not consume the 'e' at offset 1, so Z must land there and not at offset 2. The read
// after it then gives the 'l' at offset 2.
TEST_F(Streams, WriteAfterPeekLandsWhereThePeekedCharacterWas) {
  write_file("f", "hello");
  Node* s = open_stream("f", "r+", FS_INPUT | FS_OUTPUT);
  Protect guard{s};
  EXPECT_EQ(stream_get_char(s), 'h');
  EXPECT_EQ(stream_peek_char(s), 'e');
  stream_put_char(s, 'Z');
  EXPECT_EQ(stream_get_char(s), 'l');
  EXPECT_EQ(file_contents("f"), "hZllo");
}

TEST_F(Streams, PushBackAndPeekOnAFileStream) {
  write_file("f", "ab");
  Node* s = open_stream("f", "r", FS_INPUT);
  Protect guard{s};
  EXPECT_EQ(stream_peek_char(s), 'a');
  EXPECT_EQ(stream_peek_char(s), 'a');
  EXPECT_EQ(stream_get_char(s), 'a');
  // The pushed-back 'x' differs from the 'a' just read, which shows that the given character is
  // returned and the file is not simply moved back.
  stream_unget_char(s, 'x');
  stream_unget_char(s, END_OF_INPUT);  // does nothing
  EXPECT_EQ(stream_get_char(s), 'x');
  EXPECT_EQ(stream_get_char(s), 'b');
  EXPECT_EQ(stream_peek_char(s), END_OF_INPUT);
  EXPECT_EQ(stream_get_char(s), END_OF_INPUT);
}

TEST_F(Streams, TextInputDropsCarriageReturnsAndKeepsControlZ) {
  // The literal is split because a hex escape takes every hex digit that follows, and the 'a' and
  // 'f' of "after" would join it. One control-Z stands in the middle and one at the end, and
  // neither may end the input.
  write_file("f", "a\r\nb\r\n\x1a" "after\x1a");
  Node* s = open_stream("f", "r", FS_INPUT);
  Protect guard{s};
  EXPECT_EQ(drain(s), "a\nb\n\x1a" "after\x1a");
}

TEST_F(Streams, BinaryStreamsTransferRawBytes) {
  write_file("f", std::string("\r\x1a\n\xff", 4));
  Node* s = open_stream("f", "r+", FS_INPUT | FS_OUTPUT | FS_BINARY);
  Protect guard{s};
  EXPECT_EQ(stream_get_char(s), 13);
  EXPECT_EQ(stream_get_char(s), 26);
  // Two bytes have been read, so this replaces the line feed at offset 2. The last byte must then
  // come back as 255, not as a negative char.
  stream_put_char(s, '\r');
  EXPECT_EQ(stream_get_char(s), 255);
  EXPECT_EQ(file_contents("f"), std::string("\r\x1a\r\xff", 4));
}

TEST_F(Streams, TextOutputWritesLineFeedsAndKeepsTheColumn) {
  Node* s = open_stream("f", "w+", FS_INPUT | FS_OUTPUT);
  Protect guard{s};
  EXPECT_EQ(stream_column(s), 0);
  stream_put_string(s, "ab\ncd");
  EXPECT_EQ(stream_column(s), 2);
  // At column 2 a line feed is written and the result is true. The second call finds column 0 and
  // writes nothing, so the file holds a single line feed before the 'e'.
  EXPECT_TRUE(stream_fresh_line(s));
  EXPECT_FALSE(stream_fresh_line(s));
  stream_put_string(s, "e");
  EXPECT_EQ(file_contents("f"), "ab\ncd\ne");
  // A stream that was last read from counts as being at column 0.
  EXPECT_EQ(stream_get_char(s), END_OF_INPUT);
  EXPECT_EQ(stream_column(s), 0);
  EXPECT_FALSE(stream_fresh_line(s));
  // Writing again starts the column anew.
  stream_put_string(s, "xyz");
  // The column is 3, not 4, although the file's last line already held an 'e'.
  EXPECT_EQ(stream_column(s), 3);
}

TEST_F(Streams, StringStreamsQueueCharacters) {
  Node* s = new_unnamed_stream();
  Protect guard{s};
  EXPECT_EQ(stream_peek_char(s), END_OF_INPUT);
  // For a string stream, car and cdr are the two ends of the queue. Both must be NIL once it is
  // empty, including after a character pushed back onto an empty queue is read.
  EXPECT_EQ(s->car, NIL);
  EXPECT_EQ(stream_column(s), 0);
  stream_unget_char(s, 'q');
  EXPECT_EQ(stream_get_char(s), 'q');
  EXPECT_EQ(s->car, NIL);
  EXPECT_EQ(s->cdr, NIL);

  stream_put_string(s, "a\nbc");
  EXPECT_EQ(stream_column(s), 2);
  // 0x141 keeps 0x41, which is 'A', the last character of the drained text.
  stream_put_char(s, 0x141);  // only the low 8 bits are kept
  EXPECT_EQ(stream_peek_char(s), 'a');
  stream_unget_char(s, 'z');
  Node* text = stream_drain_to_string(s);
  ASSERT_TRUE(stringp(text));
  EXPECT_EQ(std::string(string_chars(text), static_cast<size_t>(string_length(text))), "za\nbcA");
  EXPECT_EQ(s->car, NIL);
  EXPECT_EQ(stream_get_char(s), END_OF_INPUT);
  // The queue works again after being drained.
  stream_put_char(s, 'k');
  EXPECT_EQ(drain(s), "k");
}

TEST_F(Streams, NilAndNonStreamsReadAsEndAndSwallowOutput) {
  EXPECT_EQ(stream_get_char(NIL), END_OF_INPUT);
  EXPECT_EQ(stream_peek_char(NIL), END_OF_INPUT);
  EXPECT_EQ(stream_column(NIL), 0);
  stream_put_char(NIL, 'x');
  Node* five = make_fixnum(5);
  EXPECT_EQ(stream_get_char(five), END_OF_INPUT);
  stream_put_string(five, "ignored");
  EXPECT_FALSE(stream_fresh_line(five));
}

TEST_F(Streams, TransferErrors) {
  write_file("f", "abc");
  Node* closed = new_file_stream(-1, FS_INPUT | FS_OUTPUT);
  Node* in = NIL;
  Node* out = NIL;
  Node* bad = NIL;
  // The guard follows the variables, so those still NIL are covered as soon as they are assigned,
  // before the next allocation.
  Protect guard{closed, in, out, bad};
  in = open_stream("f", "r", FS_INPUT);
  out = open_stream("g", "w", FS_OUTPUT);
  bad = new_unnamed_stream();
  Node* cell = cons(make_fixnum(7), NIL);
  // The queue has a single cell at both ends, but it holds a fixnum where a character belongs. The
  // failed read must leave the cell in place, or the peek below would see an empty queue and
  // report nothing.
  bad->car = bad->cdr = cell;

  EXPECT_EQ(error_of([&] { stream_get_char(closed); }), "error: can't read closed stream");
  EXPECT_EQ(error_of([&] { stream_put_char(closed, 'x'); }), "error: can't write closed stream");
  // Streams print with their host handle plus one, so handle 3 appears as 4.
  int hin = static_cast<int>(in->handle) + 1, hout = static_cast<int>(out->handle) + 1;
  EXPECT_EQ(error_of([&] { stream_get_char(out); }),
            "error: can't read write-only file stream - #<Character-Output-Stream " + std::to_string(hout) +
                ":\"" + host_file_name(static_cast<int>(out->handle)) + "\">");
  EXPECT_EQ(error_of([&] { stream_put_char(in, 'x'); }),
            "error: can't write read-only file stream - #<Character-Input-Stream " + std::to_string(hin) +
                ":\"" + host_file_name(static_cast<int>(in->handle)) + "\">");
  EXPECT_EQ(error_of([&] { stream_get_char(bad); }), "error: bad stream");
  EXPECT_EQ(error_of([&] { stream_peek_char(bad); }), "error: bad stream");
}

TEST_F(Streams, StreamArguments) {
  // The lambdas let call_builtin run next_stream_argument as a built-in with its argument frame
  // set up. The flag chooses the default for NIL: standard input for false, standard output for
  // true.
  auto input = []() -> Node* { return next_stream_argument(false); };
  auto output = []() -> Node* { return next_stream_argument(true); };
  EXPECT_EQ(call_builtin(input, {NIL}), symbol_value(sv_standard_input));
  EXPECT_EQ(call_builtin(output, {NIL}), symbol_value(sv_standard_output));
  EXPECT_EQ(call_builtin(input, {s_t}), symbol_value(sv_terminal_io));
  EXPECT_EQ(call_builtin(output, {s_t}), symbol_value(sv_terminal_io));

  Node* string_stream = new_unnamed_stream();
  Node* closed = NIL;
  Node* binary = NIL;
  Protect guard{string_stream, closed, binary};
  closed = new_file_stream(-1, FS_INPUT);
  binary = open_stream("b", "w", FS_OUTPUT | FS_BINARY);
  EXPECT_EQ(call_builtin(input, {string_stream}), string_stream);
  // Closed and binary streams are refused while the argument is fetched, before any transfer, so
  // the message differs from "can't read closed stream".
  EXPECT_EQ(error_of([&] { call_builtin(input, {closed}); }), "error: file not open");
  EXPECT_EQ(error_of([&] { call_builtin(output, {binary}); }), "error: binary file");
  EXPECT_EQ(error_of([&] { call_builtin(input, {make_fixnum(5)}); }), "error: bad argument type - 5");
  // A missing argument is an error and does not fall back to the default as NIL does.
  EXPECT_EQ(error_of([&] { call_builtin(input, {}); }), "error: too few arguments");
}

TEST_F(Streams, StandardStreamOperations) {
  Node* out = new_unnamed_stream();
  Protect guard{out};
  // One stream behind all three variables shows the order of the writes in a single text. The
  // value-line calls end with a line feed, while the messages and the trace value add none.
  for (Node* v : {sv_standard_output, sv_debug_io, sv_trace_output}) set_symbol_value(v, out);
  Node* sym = enter_symbol("VALUE");
  stream_print_value_line(sym);
  stream_put_message("msg ");
  stream_print_debug_value_line(make_string("s"));
  stream_put_debug_message("d ");
  stream_print_trace_value(sym);
  stream_put_trace_message("t");
  EXPECT_EQ(drain(out), "VALUE\nmsg \"s\"\nd VALUEt");

  Node* errors = symbol_value(sv_error_output);
  stream_print_error_value_line(make_fixnum(12));
  stream_put_error_message("e");
  EXPECT_EQ(drain(errors), "12\ne");

  Node* terminal = symbol_value(sv_terminal_io);
  // Planting the saved character directly avoids needing real terminal input. Zero means that no
  // character is saved.
  terminal->fs.saved = 'x';
  stream_flush_terminal_input();
  EXPECT_EQ(terminal->fs.saved, 0);
}

}  // namespace
