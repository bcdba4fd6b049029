// The host layer: file table, search path, backups, canonical names, text
// input, the random step, integers for addresses, and the host built-ins.
#include "host/console.h"
#include "host/host.h"
#include "host/whole_file.h"
#include "numbers/integer.h"
#include "store/gc.h"
#include "kernel/store.h"
#include "kernel/symbols.h"
#include "test_support.h"
#include "toplevel/init_env.h"
#include "toplevel/hooks.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vorle {
// Built-ins take no C++ parameters. The tests hand each one to call_builtin together with a braced
// list of its Lisp arguments, so these declarations only have to match the definitions in
// namespace and signature.
Node* bi_system();
Node* bi_get_key();
Node* bi_get_internal_run_time();
Node* bi_get_internal_real_time();
Node* bi_peek();
Node* bi_poke();
Node* bi_address_of();
}  // namespace vorle

using namespace vorle;
using vorle::test::call_builtin;
using vorle::test::signals;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR and LF as they are on disk, which the newline checks depend on. A file that
// cannot be opened reads as an empty string, so a test that cares about existence has to check it
// separately.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent directories are made first, so a case can name a nested file such as "b/sub/x.lsp"
// directly. An existing file is replaced.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Everything written on standard error (the console) while f runs.
std::string capture_console(const std::function<void()>& f) {
  // Both buffers are emptied before the switch, or text written earlier would end up in the
  // capture.
  console_flush();
  std::fflush(stderr);
  FILE* tmp = std::tmpfile();
  int saved = dup(2);
  // Redirecting descriptor 2 itself catches output whether it goes through stderr or straight to
  // the descriptor.
  dup2(fileno(tmp), 2);
  f();
  // This has to come before descriptor 2 is restored, since text still buffered would otherwise go
  // to the real console and be missing from the result.
  console_flush();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Descriptor 2 was a duplicate of the temporary file's descriptor and shared its offset, which
  // now stands at the end of the captured text.
  std::rewind(tmp);
  std::string text;
  for (int c; (c = std::getc(tmp)) != EOF;) text += static_cast<char>(c);
  std::fclose(tmp);
  return text;
}

// Each test runs in a fresh directory of its own, with VORLEPATH unset.
class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    char pattern[] = "/tmp/vorle-host-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern);
    fs::current_path(dir_);
    if (const char* p = std::getenv("VORLEPATH")) old_path_ = p;
    unsetenv("VORLEPATH");
    host_files_init();
    install_hooks();
  }
  void TearDown() override {
    host_files_init();  // closes whatever a test left open
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    if (old_path_)
      setenv("VORLEPATH", old_path_->c_str(), 1);
    else
      unsetenv("VORLEPATH");
  }

  // The contents of the file that host_path_open finds for name.
  std::string path_open_contents(const char* name) {
    // The marker "(none)" keeps a failed lookup distinct from finding an empty file.
    int h = host_path_open(name);
    if (h < 0) return "(none)";
    std::string text;
    for (int c; (c = host_text_getc(h)) >= 0;) text += static_cast<char>(c);
    host_close(h);
    return text;
  }

  fs::path old_cwd_;
  fs::path dir_;
  std::optional<std::string> old_path_;
};

TEST_F(Host, StandardEntriesAndOpenClose) {
  EXPECT_STREQ(host_file_name(0), "(stdin)");
  EXPECT_STREQ(host_file_name(1), "(stdout)");
  EXPECT_STREQ(host_file_name(2), "(console)");
  EXPECT_EQ(host_file(2), stderr);
  EXPECT_EQ(host_file(13), nullptr);
  EXPECT_EQ(host_file(-1), nullptr);

  int h = host_open("new.txt", "w");
  // Entries 0 to 2 are taken by the standard streams, so 3 is the first free one.
  ASSERT_EQ(h, 3);
  // The file was opened by a relative name, but the table holds the absolute one.
  EXPECT_EQ(host_file_name(h), (dir_ / "new.txt").string());
  host_text_putc('a', h);
  host_text_putc('\n', h);
  host_close(h);
  EXPECT_EQ(host_file(h), nullptr);
  EXPECT_EQ(host_file_name(h), nullptr);
  EXPECT_EQ(read_file(dir_ / "new.txt"), "a\n");  // a newline is LF alone

  // A failed open leaves the entry free; a directory does not open.
  EXPECT_EQ(host_open("missing.txt", "r"), -1);
  fs::create_directory("subdir");
  EXPECT_EQ(host_open("subdir", "r"), -1);
  EXPECT_EQ(host_open("new.txt", "r"), 3);
}

TEST_F(Host, ClosingAStandardHandleKeepsTheProcessStream) {
  host_close(1);
  EXPECT_EQ(host_file(1), nullptr);
  // The freed entry is reused; the process's standard output stays open.
  int h = host_open("x.txt", "w");
  EXPECT_EQ(h, 1);
  // The table handle and the process descriptor are separate numbers: handle 1 is reused here,
  // while descriptor 1 still belongs to stdout, so the new file must have another.
  EXPECT_NE(fileno(host_file(h)), 1);
  EXPECT_NE(std::fputs("", stdout), EOF);
}

TEST_F(Host, TextInputDropsCarriageReturnsAndKeepsCtrlZ) {
  write_file(dir_ / "t.txt", std::string("a\r\nb\r\r\n\x1a" "c"));
  int h = host_open("t.txt", "r");
  ASSERT_GE(h, 0);
  std::vector<int> got;
  for (int i = 0; i < 7; ++i) got.push_back(host_text_getc(h));
  EXPECT_EQ(got, (std::vector<int>{'a', '\n', 'b', '\n', 26, 'c', -1}));
  host_close(h);
  EXPECT_EQ(host_text_getc(h), -1);  // a closed handle reads as the end
}

TEST_F(Host, LineInputReadsWholeLines) {
  write_file(dir_ / "t.txt", std::string("one\r\n\ntwo") + std::string(70000, 'x') + "\n" + "last");
  int h = host_open("t.txt", "r");
  ASSERT_GE(h, 0);
  std::string line;
  EXPECT_EQ(host_text_read_line(h, line), HostLine::LINE);
  EXPECT_EQ(line, "one");
  EXPECT_EQ(host_text_read_line(h, line), HostLine::LINE);
  EXPECT_EQ(line, "");
  EXPECT_EQ(host_text_read_line(h, line), HostLine::LINE);
  EXPECT_EQ(line.size(), 3u + 70000u);  // longer than any buffer
  EXPECT_EQ(host_text_read_line(h, line), HostLine::LAST);
  EXPECT_EQ(line, "last");
  EXPECT_EQ(host_text_read_line(h, line), HostLine::END);
  host_close(h);

  // Ctrl-Z is an ordinary character of a line.
  write_file(dir_ / "z.txt", std::string("ab\x1a" "cd\n"));
  h = host_open("z.txt", "r");
  EXPECT_EQ(host_text_read_line(h, line), HostLine::LINE);
  EXPECT_EQ(line, "ab\x1a" "cd");
  EXPECT_EQ(host_text_read_line(h, line), HostLine::END);
  host_close(h);
}

// A write that the device refuses is seen at the latest when the file is
// closed; the entry is freed all the same.
TEST_F(Host, OutputThatCannotBeWrittenFailsTheClose) {
  // On Linux, /dev/full accepts an open but fails writes with "no space left". Mode "r+" allows
  // writing without creating or truncating anything. The single character fits in the buffer, so
  // the failure only shows when the buffer is written out.
  int h = host_open("/dev/full", "r+");
  ASSERT_GE(h, 0);
  EXPECT_TRUE(host_text_putc('a', h));  // buffered
  EXPECT_FALSE(host_close(h));
  EXPECT_EQ(host_file(h), nullptr);

  h = host_open("/dev/full", "r+");
  host_text_putc('a', h);
  EXPECT_FALSE(host_flush(h));
  EXPECT_TRUE(host_close(h));  // the failure was reported once already

  // A file only read never fails its close.
  write_file(dir_ / "r.txt", "r");
  h = host_open("r.txt", "r");
  EXPECT_TRUE(host_close(h));

  // Nobody receives an error from the collector: the console gets a message.
  h = host_open("/dev/full", "r+");
  host_text_putc('a', h);
  std::string said = capture_console([h] { host_close_collected(h); });
  EXPECT_EQ(said, "error: write failed - \"/dev/full\"\n");
}

TEST_F(Host, SearchPathOrder) {
  struct Case {
    const char* path;                  // VORLEPATH; nullptr: unset
    std::vector<const char*> files;    // files present, each holding its own name
    const char* name;
    const char* found;
  };
  // The surplus files are decoys that show the order. With "a;b" the copy in a wins over those in
  // b and the current directory; without it b wins, and the current directory comes last. The
  // other rows cover a blank as separator, empty elements, trailing slashes and names that contain
  // a directory.
  const std::vector<Case> cases = {
      {"a;b", {"a/x.lsp", "b/x.lsp", "x.lsp"}, "x.lsp", "a/x.lsp"},
      {"a;b", {"b/x.lsp", "x.lsp"}, "x.lsp", "b/x.lsp"},
      {"a;b", {"x.lsp"}, "x.lsp", "x.lsp"},
      {"a b", {"b/x.lsp", "x.lsp"}, "x.lsp", "b/x.lsp"},
      {"a/;;b/", {"a/x.lsp", "b/x.lsp"}, "x.lsp", "a/x.lsp"},
      {"a;b", {"b/sub/x.lsp", "sub/x.lsp"}, "sub/x.lsp", "b/sub/x.lsp"},
      {"a;b", {"sub/x.lsp"}, "sub/x.lsp", "sub/x.lsp"},
      // Both separators in the name: the path is not used.
      {"a;b", {"a/s\\u/x.lsp", "s\\u/x.lsp"}, "s\\u/x.lsp", "s\\u/x.lsp"},
      {nullptr, {"a/x.lsp", "x.lsp"}, "x.lsp", "x.lsp"},
      {"a;b", {"a/x.lsp"}, "y.lsp", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path ? c.path : "(unset)") + " " + c.name);
    // Whatever the previous case created is removed, since a leftover file earlier on the path
    // would be found in place of the expected one. The relative names work because SetUp made dir_
    // the current directory.
    fs::remove_all("a");
    fs::remove_all("b");
    fs::remove_all("sub");
    fs::remove_all("s\\u");
    fs::remove("x.lsp");
    for (const char* f : c.files) write_file(dir_ / f, f);
    if (c.path)
      setenv("VORLEPATH", c.path, 1);
    else
      unsetenv("VORLEPATH");
    // Each file contains its own relative name, so the text read tells which candidate was opened.
    EXPECT_EQ(path_open_contents(c.name), c.found);
  }
}

TEST_F(Host, SearchPathSkipsLongCandidatesAndAbsoluteNames) {
  std::string long_dir(252, 'd');  // long_dir + "/x.lsp" is 258 characters
  write_file(dir_ / long_dir / "x.lsp", "long");
  write_file(dir_ / "x.lsp", "here");
  setenv("VORLEPATH", long_dir.c_str(), 1);
  // The file below long_dir exists and holds "long", so reading "here" proves that the candidate
  // was skipped and not merely absent.
  EXPECT_EQ(path_open_contents("x.lsp"), "here");

  // An absolute name is not looked up below the path's directories.
  std::string absolute = (dir_ / "x.lsp").string();
  // The path is joined as strings because the / operator of fs::path drops the left side when the
  // right side is absolute. The decoy lies exactly where a lookup of the full name below "a" would
  // find it.
  write_file(fs::path(dir_.string() + "/a" + absolute), "under a");
  setenv("VORLEPATH", "a", 1);
  EXPECT_EQ(path_open_contents(absolute.c_str()), "here");
}

TEST_F(Host, BackupNames) {
  // Only a dot after the last separator starts an extension, and a backslash counts as a separator
  // as well. So "a.b.c" loses just ".c", while the dot in "dir.d/x" is left alone and ".bak" is
  // appended.
  const std::vector<std::pair<const char*, const char*>> names = {
      {"x.lsp", "x.bak"},         {"x", "x.bak"},           {"dir.d/x", "dir.d/x.bak"},
      {"dir.d\\x", "dir.d\\x.bak"}, {"a.b.c", "a.b.bak"},
  };
  for (auto& [name, backup] : names) EXPECT_EQ(host_backup_name(name), backup) << name;

  write_file(dir_ / "dir.d" / "x", "new");
  write_file(dir_ / "dir.d" / "x.bak", "old");
  // The earlier x.bak is replaced: afterwards it holds "new" and the original name is gone.
  EXPECT_TRUE(host_backup("dir.d/x"));
  EXPECT_FALSE(fs::exists("dir.d/x"));
  EXPECT_EQ(read_file("dir.d/x.bak"), "new");

  EXPECT_FALSE(host_backup("missing.lsp"));
  // A file that has the backup name already is left alone.
  write_file(dir_ / "keep.bak", "keep");
  EXPECT_FALSE(host_backup("keep.bak"));
  EXPECT_EQ(read_file("keep.bak"), "keep");
  // Nor does a directory of the backup name give way.
  write_file(dir_ / "blocked.txt", "only copy");
  fs::create_directory("blocked.bak");
  EXPECT_FALSE(host_backup("blocked.txt"));
  EXPECT_EQ(read_file("blocked.txt"), "only copy");
}

TEST_F(Host, CanonicalNames) {
  const std::string d = dir_.string();
  const std::string parent = dir_.parent_path().string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x.lsp", d + "/x.lsp"},
      {"./x.lsp", d + "/x.lsp"},
      {"../x.lsp", parent + "/x.lsp"},
      {"sub/../MiXeD.Lsp", d + "/MiXeD.Lsp"},
      {"a//b/./c", d + "/a/b/c"},
      {"sub/", d + "/sub/"},
      {"/usr/./lib/../bin/sh", "/usr/bin/sh"},
      {"/", "/"},
  };
  for (auto& [name, expected] : cases) {
    std::string out;
    EXPECT_TRUE(host_truename(name.c_str(), out)) << name;
    EXPECT_EQ(out, expected) << name;
  }
  // Names are absolute whatever their length, also below a folder deeper
  // than any fixed buffer would hold.
  std::string out = "unchanged";
  EXPECT_TRUE(host_truename(("/" + std::string(300, 'n')).c_str(), out));
  EXPECT_EQ(out, "/" + std::string(300, 'n'));
  // Made one step at a time: the whole path is longer than the system takes.
  std::string deep = dir_.string();
  const int depth = 25;
  for (int i = 0; i < depth; ++i) {
    std::string part(200, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(part.c_str(), 0700), 0);
    ASSERT_EQ(chdir(part.c_str()), 0);
    deep += "/" + part;
  }
  bool formed = host_truename("x.lsp", out);
  for (int i = depth; i-- > 0;) {
    ASSERT_EQ(chdir(".."), 0);
    rmdir(std::string(200, static_cast<char>('a' + i)).c_str());
  }
  EXPECT_TRUE(formed);
  EXPECT_EQ(out, deep + "/x.lsp");
  fs::current_path(dir_);

  fs::current_path("/");
  out = "unchanged";
  EXPECT_FALSE(host_truename("../x.lsp", out));
  EXPECT_FALSE(host_truename("/..", out));
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(host_truename("x.lsp", out));
  EXPECT_EQ(out, "/x.lsp");
  fs::current_path(dir_);
}

// A whole-file write leaves no temporary file, and removes those of the same
// target that a writer killed meanwhile left, but not one a live writer holds.
TEST_F(Host, WholeFileWritesLeaveNoTemporaryFiles) {
  write_file(dir_ / "w.wks", "older");
  write_file(dir_ / "w.wks.tmp-Stale1", "left by a killed writer");
  write_file(dir_ / "w.wks.tmp-Held01", "being written");
  write_file(dir_ / "other.wks.tmp-Stale2", "another target's");
  int held = open("w.wks.tmp-Held01", O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  const uint8_t data[] = {'n', 'e', 'w'};
  EXPECT_TRUE(host_write_whole_file("w.wks", data, sizeof data));
  close(held);
  EXPECT_EQ(read_file(dir_ / "w.wks"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "w.wks.tmp-Stale1"));
  EXPECT_TRUE(fs::exists(dir_ / "w.wks.tmp-Held01"));
  EXPECT_TRUE(fs::exists(dir_ / "other.wks.tmp-Stale2"));
  // A new file, and a folder that does not exist.
  EXPECT_TRUE(host_write_whole_file("fresh.wks", data, sizeof data));
  EXPECT_EQ(read_file(dir_ / "fresh.wks"), "new");
  EXPECT_FALSE(host_write_whole_file("missing/w.wks", data, sizeof data));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"fresh.wks", "other.wks.tmp-Stale2", "w.wks", "w.wks.tmp-Held01"}));
}

TEST_F(Host, NoFreeHandleAfterCollectionIsAnError) {
  store_init();
  std::vector<int> handles;
  // Fills every entry from 3 to HOST_FILES - 1. The handles are held as plain integers with no
  // Lisp stream behind them, so a collection has nothing to close and frees no entry.
  for (int i = 3; i < HOST_FILES; ++i) handles.push_back(host_open(("f" + std::to_string(i)).c_str(), "w"));
  EXPECT_EQ(handles.back(), HOST_FILES - 1);
  int64_t collections = store.collections;
  bool failed = false;
  std::string report = capture_console([&] {
    Context cx(CX_ERRSET, small_fixnum(1));  // a non-NIL target prints the report
    try {
      host_open("one-too-many", "w");
    } catch (Jump& j) {
      // A jump aimed at another context is passed on. Only one that targets cx counts as the
      // expected error, and cx.restore() then puts the interpreter state back.
      if (j.target != &cx) throw;
      cx.restore();
      failed = true;
    }
  });
  EXPECT_TRUE(failed);
  EXPECT_EQ(report, "error: too many open files\n");
  // Exactly one collection is tried before giving up, and the check below shows that the file was
  // not created either.
  EXPECT_EQ(store.collections, collections + 1);
  EXPECT_FALSE(fs::exists("one-too-many"));
}

TEST(HostRandom, ParkMillerSteps) {
  // Each step is s * 16807 mod 2^31 - 1. For example, 16807 * 16807 = 282475249 is still below the
  // modulus. Zero would stay zero forever, so it steps as 1 does. 2147483646 is -1 modulo 2^31 -
  // 1, which gives 2147483647 - 16807 = 2147466840.
  EXPECT_EQ(host_random(1), 16807);
  EXPECT_EQ(host_random(16807), 282475249);
  EXPECT_EQ(host_random(0), 16807);
  EXPECT_EQ(host_random(2147483646), 2147466840);
  int32_t s = 1;
  for (int i = 0; i < 10000; ++i) s = host_random(s);
  EXPECT_EQ(s, 1043618065);  // the generator's published check value
}

TEST(HostTime, RunTimeNeverExceedsRealTime) {
  int64_t real = real_time();
  EXPECT_GE(real, 0);
  EXPECT_LE(run_time(), real_time());
  // Waited time counts as real time but not as run time, so run time must now lie at least 5 units
  // behind.
  host_add_waited_time(5);
  EXPECT_LE(run_time() + 5, real_time());
}

TEST(HostIntegers, FixnumOrCanonicalBignum) {
  store_init();
  struct Case {
    int64_t value;
    std::vector<uint16_t> units;  // empty: a FIXNUM
  };
  // The first unit is the sign, 1 for negative, followed by the magnitude in 16-bit digits, most
  // significant first. INT32_MIN - 1 has magnitude 2^31 + 1, hence 0x8000, 0x0001. Values just
  // inside and outside the FIXNUM range fix the boundary on both sides.
  const std::vector<Case> cases = {
      {0, {}},
      {INT32_MAX, {}},
      {INT32_MIN, {}},
      {int64_t{INT32_MAX} + 1, {0, 0x8000, 0x0000}},
      {int64_t{INT32_MIN} - 1, {1, 0x8000, 0x0001}},
      {int64_t{1} << 32, {0, 0x0001, 0x0000, 0x0000}},
      {0x00007fff12345678, {0, 0x7fff, 0x1234, 0x5678}},
      {INT64_MAX, {0, 0x7fff, 0xffff, 0xffff, 0xffff}},
      {INT64_MIN, {1, 0x8000, 0x0000, 0x0000, 0x0000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Node* n = make_integer(c.value);
    if (c.units.empty()) {
      ASSERT_TRUE(fixnump(n));
      EXPECT_EQ(fixnum_value(n), c.value);
    } else {
      ASSERT_EQ(type_of(n), BIGNUM);
      // count covers the digits alone, so the sign unit adds one.
      ASSERT_EQ(n->count + 1, static_cast<int64_t>(c.units.size()));
      EXPECT_EQ(std::vector<uint16_t>(n->digits, n->digits + n->count + 1), c.units);
    }
    int64_t back = 0;
    EXPECT_TRUE(integer_to_int64(n, back));
    EXPECT_EQ(back, c.value);
  }

  // A leading zero digit is allowed; more than 64 bits do not convert.
  Node* padded = new_bignum(3);
  padded->digits[3] = 7;
  int64_t v = 0;
  EXPECT_TRUE(integer_to_int64(padded, v));
  EXPECT_EQ(v, 7);
  Node* wide = new_bignum(5);
  // The first of five digits has weight 2^64, so this value needs 65 bits.
  wide->digits[1] = 1;
  EXPECT_FALSE(integer_to_int64(wide, v));
  // A four-digit node is made first and then edited to the magnitude 2^63 with a positive sign,
  // one more than INT64_MAX. The same digits with a negative sign are INT64_MIN, which did convert
  // above, so the limit depends on the sign.
  Node* above = make_integer(INT64_MAX);
  above->digits[1] = 0x8000;  // +2^63
  above->digits[2] = above->digits[3] = above->digits[4] = 0;
  EXPECT_FALSE(integer_to_int64(above, v));
  EXPECT_FALSE(integer_to_int64(NIL, v));
}

class HostBuiltins : public vorle::test::EnvironmentTest {};

TEST_F(HostBuiltins, PeekPokeAndAddressOf) {
  // The test overwrites this value through its address, so it needs a node of its own.
  Node* cell = new_fixnum(12345);
  // The guards keep the nodes alive through later allocations, any of which may start a
  // collection. For cell this matters doubly, as its address is also held as a plain number.
  Protect guard{cell};
  Node* address = call_builtin(bi_address_of, {cell});
  int64_t a = 0;
  ASSERT_TRUE(integer_to_int64(address, a));
  EXPECT_EQ(a, static_cast<int64_t>(reinterpret_cast<uintptr_t>(cell)));
  Protect guard2{address};

  EXPECT_EQ(fixnum_value(call_builtin(bi_peek, {address})), 12345);
  Node* value = make_fixnum(-777);
  Protect guard3{value};
  EXPECT_EQ(call_builtin(bi_poke, {address, value}), value);
  EXPECT_EQ(fixnum_value(cell), -777);  // the low 32 bits

  // Addresses outside the node store and non-integers are refused.
  int local = 0;
  // The address of a local variable is readable memory, so a refusal can only come from the check
  // against the node store.
  Node* outside = make_integer(static_cast<int64_t>(reinterpret_cast<uintptr_t>(&local)));
  Protect guard4{outside};
  EXPECT_TRUE(signals([&] { call_builtin(bi_peek, {outside}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_poke, {outside, value}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_peek, {small_fixnum(0)}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_peek, {NIL}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_poke, {address, NIL}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_peek, {}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_address_of, {cell, cell}); }));
  // The refused poke must not have written anything before it signalled.
  EXPECT_EQ(local, 0);
}

TEST_F(HostBuiltins, SystemStatus) {
  Node* ok = make_string("exit 0");
  Protect guard{ok};
  // Status zero is returned as T, and any other status tested here as a FIXNUM.
  EXPECT_EQ(call_builtin(bi_system, {ok}), s_t);
  Node* three = make_string("exit 3");
  Protect guard2{three};
  Node* r = call_builtin(bi_system, {three});
  ASSERT_TRUE(fixnump(r));
  EXPECT_EQ(fixnum_value(r), 3);

  const char* old = std::getenv("COMSPEC");
  std::string saved = old ? old : "";
  // Without an argument the built-in runs the command named by COMSPEC, so a command with a
  // distinctive status shows that the variable was used.
  setenv("COMSPEC", "exit 4", 1);
  r = call_builtin(bi_system, {});
  // The variable is put back before the assertions, because a failing ASSERT leaves the test at
  // once.
  if (old)
    setenv("COMSPEC", saved.c_str(), 1);
  else
    unsetenv("COMSPEC");
  ASSERT_TRUE(fixnump(r));
  EXPECT_EQ(fixnum_value(r), 4);

  EXPECT_TRUE(signals([&] { call_builtin(bi_system, {small_fixnum(1)}); }));
  EXPECT_TRUE(signals([&] { call_builtin(bi_system, {ok, ok}); }));
}

TEST_F(HostBuiltins, InternalTimes) {
  Node* real = call_builtin(bi_get_internal_real_time, {});
  Node* run = call_builtin(bi_get_internal_run_time, {});
  ASSERT_TRUE(fixnump(real));
  ASSERT_TRUE(fixnump(run));
  // Real time is read again after run was taken, so the clock moving on between the calls cannot
  // break the comparison.
  EXPECT_LE(fixnum_value(run), fixnum_value(call_builtin(bi_get_internal_real_time, {})));
  EXPECT_TRUE(signals([&] { call_builtin(bi_get_internal_real_time, {NIL}); }));
  // The surplus argument has to be rejected before a key is waited for, or the test would hang.
  EXPECT_TRUE(signals([&] { call_builtin(bi_get_key, {NIL}); }));
}

}  // namespace
