// The console line editor, driven through a pseudo-terminal: the driver
// program runs the editor alone and prints each accepted line as
// "LINE: ...", a jump out of the editor as "JUMP <code>", and "EOF".
#include "pty_session.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

using namespace pty_test;

class LineEditor : public ::testing::Test {
 protected:
  void SetUp() override { start(nullptr); }

  void start(const char* mode, unsigned short columns = 80, const std::string& home = "") {
    PtySession::Options o = editor_driver(mode);
    o.columns = columns;
    o.home = home;
    line_end = mode && std::string(mode) == "prompt" ? "\r\n" : "\n";
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for("editor driver ready")) << s.rest();
    ASSERT_TRUE(s.wait_for("\n")) << s.rest();
  }

  // Sends keys and expects the driver to report exactly this line.
  void expect_line(const std::string& keys, const std::string& line) {
    s.send(keys);
    EXPECT_TRUE(s.wait_for("LINE: " + line + line_end)) << "keys " << testing::PrintToString(keys) << "\noutput "
                                                     << s.rest();
  }

  PtySession s;
  std::string line_end = "\n";  // the driver's, after a line
};

TEST_F(LineEditor, InsertAndDelete) {
  expect_line("hello\r", "hello");
  expect_line("abcd\b\bx\r", "abx");
  expect_line("abc\x7f\x7f\n", "a");  // DEL counts as Backspace; LF also ends the line
  expect_line("abcd" + LEFT + LEFT + DEL + "\r", "abd");
  expect_line("abcd" + HOME + DEL + DEL + "\r", "cd");
  expect_line("ac" + LEFT + "b\r", "abc");
  expect_line("ac" + HOME + RIGHT + "b\r", "abc");
  expect_line("\r", "");
}

TEST_F(LineEditor, BellAtTheEdges) {
  s.send("\b");  // Backspace at the start
  EXPECT_EQ(s.next_output(1), "\a");
  s.send("ab" + DEL);  // Delete at the end
  EXPECT_TRUE(s.wait_for("ab\a"));
  s.send(RIGHT + HOME + LEFT);
  EXPECT_TRUE(s.wait_for("\a\b\b\a"));
  s.send(ctrl('o'));  // an unbound control key
  EXPECT_TRUE(s.wait_for("\a"));
  expect_line("\r", "ab");
}

TEST_F(LineEditor, CursorKeySequences) {
  // Every encoding of Left, Right, Home and End the terminal may send.
  for (const std::string& left : {LEFT, std::string("\x1bOD"), std::string("\0K", 2)})
    expect_line("ac" + left + "b\r", "abc");
  for (const std::string& right : {RIGHT, std::string("\x1bOC"), std::string("\0M", 2)})
    expect_line("ac" + HOME + right + "b\r", "abc");
  for (const char* home : {"\x1b[H", "\x1b[1~", "\x1bOH", "\x1b[7~"})
    expect_line(std::string("bc") + home + "a\r", "abc");
  for (const char* end : {"\x1b[F", "\x1b[4~", "\x1bOF", "\x1b[8~"}) expect_line("ab" + HOME + end + "c\r", "abc");
  expect_line("ab" + LEFT + "\x1b[3~\r", "a");
  // An unknown sequence rings the bell and inserts nothing.
  expect_line("a\x1b[5~b\r", "ab");
  // Parameters too large for an int name no key; 2^32 + 3 and 2^32 + 1 would
  // wrap round to Delete and Home.
  expect_line("ab" + LEFT + "\x1b[4294967299~\r", "ab");
  expect_line("ab\x1b[4294967297~c\r", "abc");
  expect_line("a\x1b[99999999999999999999;2~b\r", "ab");
}

TEST_F(LineEditor, EscapeErasesTheLine) {
  s.send("abc\x1b");
  EXPECT_EQ(s.next_output(12), "abc\b\b\b   \b\b\b");  // a lone ESC
  expect_line("z\r", "z");
  // ESC followed at once by a key is that key with Meta: an unbound one
  // rings the bell and leaves the line alone.
  s.send("abc\x1bz");
  EXPECT_TRUE(s.wait_for("abc\a")) << s.rest();
  expect_line("\r", "abc");
  // Esc twice is Esc.
  expect_line("abc\x1b\x1bz\r", "z");
}

// Meta keys, sent as Esc and the key in one write, as a terminal sends
// Alt-b: word motion and word deletion, the deleted words kept for Ctrl-Y.
TEST_F(LineEditor, MetaKeysMoveAndDeleteByWord) {
  const std::string M = "\x1b";
  struct Case {
    std::string keys, line;
  };
  const Case cases[] = {
      {"(symbol-name 'car)" + M + "b" + M + "b" + "x\r", "(symbol-xname 'car)"},   // M-b: back over words
      {"(foo bar)" + HOME + M + "f" + "1" + M + "f" + "2\r", "(foo1 bar2)"},        // M-f: to the ends of words
      {"(foo bar)" + HOME + M + "F" + M + "d" + "\r", "(foo)"},                    // M-d: the word after the cursor
      {"(foo bar baz)" + LEFT + M + "\x7f" + M + "\x7f" + "\r", "(foo )"},         // M-Backspace (DEL)
      {"(foo bar)" + LEFT + M + "\b" + ctrl('e') + ctrl('y') + "\r", "(foo )bar"},   // ...(^H) and Ctrl-Y
      {"(a b c)" + HOME + M + "d" + M + "d" + ctrl('y') + "\r", " b c)"},           // Ctrl-Y: the last deletion
      {"\xc3\xa4rger \xc3\xb6l" + M + "b" + M + "b" + "x\r", "x\xc3\xa4rger \xc3\xb6l"},  // UTF-8 words
  };
  for (const Case& c : cases) expect_line(c.keys, c.line);
  // At the ends of the line: the bell.
  s.send(M + "b" + M + "d");
  EXPECT_EQ(s.next_output(2), "\a\a");
  s.send("ab" + M + "f");
  EXPECT_TRUE(s.wait_for("ab\a")) << s.rest();
  expect_line("\r", "ab");
}

// A paste marked by the terminal goes in as it stands: a Tab is a Tab,
// never completion, and a line end in it ends a line.
TEST_F(LineEditor, BracketedPasteInsertsTextAsItStands) {
  start("complete");
  EXPECT_TRUE(s.wait_until([&] { return s.paste_mode(); })) << "the editor asks for bracketed paste while it edits";
  const std::string START = "\x1b[200~", END = "\x1b[201~";
  // Tab would complete "ab" to "abcdef" when typed.
  expect_line(START + "(list ab\t1\t2)" + END + "\r", "(list ab\t1\t2)");
  expect_line("(x ab\t)\r", "(x abcdef)");
  // Line ends: CR, LF and CR LF each end one line; the text after the last
  // one stays on the line being edited.
  expect_line(START + "one\rtwo\r\nthree\nfour" + END, "one");
  EXPECT_TRUE(s.wait_for("LINE: two\n")) << s.rest();
  EXPECT_TRUE(s.wait_for("LINE: three\n")) << s.rest();
  expect_line(" end\r", "four end");
  // Escape sequences and other control characters in a paste are no keys.
  expect_line(START + "a\x01" "b\x1b[Dc" + END + "\r", "abc");
}

TEST(LineEditorPasteMode, IsOnOnlyWhileALineIsEdited) {
  TempDir dir;
  PtySession s;
  ASSERT_TRUE(s.start(interpreter(dir.path())));
  ASSERT_TRUE(s.wait_for("> ")) << s.rest();
  ASSERT_TRUE(s.wait_until([&] { return s.paste_mode(); })) << s.rest();
  // Off during a computation and around SYSTEM: the computation waits for a
  // key, so the test sees the mode while it runs, however slow the build.
  s.send("(progn (system \"exit 0\") (get-key) 'done)\r");
  ASSERT_TRUE(s.wait_until([&] { return !s.paste_mode(); })) << s.rest();
  s.send("k");
  ASSERT_TRUE(s.wait_for("DONE\n> ")) << s.rest();
  ASSERT_TRUE(s.wait_until([&] { return s.paste_mode(); })) << s.rest();
  // On for the first line, off for its computation, on for the next line.
  EXPECT_EQ(s.paste_mode_changes(), 3);
  // ...and off at exit.
  s.send("(exit)\r");
  EXPECT_TRUE(s.wait_until([&] { return !s.paste_mode(); })) << s.rest();
  EXPECT_EQ(s.wait_exit(), 0);
}

// The keys of a Unix line editor, each on a line typed in one go.
TEST_F(LineEditor, EmacsKeys) {
  struct Case {
    std::string keys, line;
  };
  const Case cases[] = {
      {"bc" + ctrl('a') + "a\r", "abc"},                          // Ctrl-A: start of the line
      {"ab" + HOME + ctrl('e') + "c\r", "abc"},                   // Ctrl-E: end of the line
      {"ac" + HOME + ctrl('f') + "b\r", "abc"},                   // Ctrl-F: forward a character
      {"abcd" + LEFT + LEFT + ctrl('k') + "\r", "ab"},             // Ctrl-K: delete to the end
      {"abcd" + LEFT + ctrl('u') + "\r", "d"},                     // Ctrl-U: delete to the start
      {"(car (cdr  " + ctrl('w') + "\r", "(car "},                   // Ctrl-W: the word before the cursor
      {"(list a b" + ctrl('w') + ctrl('w') + "\r", "(list "},
      {"abc def" + ctrl('w') + HOME + ctrl('y') + " \r", "def abc "},   // Ctrl-Y: what Ctrl-W deleted
      {"abcd" + LEFT + LEFT + ctrl('k') + ctrl('y') + ctrl('y') + "\r", "abcdcd"},
      {"xy" + HOME + ctrl('d') + "z\r", "zy"},                      // Ctrl-D: the character under the cursor
      {"abc" + ctrl('d') + "\r", "abc"},                           // ...bell at the end
  };
  for (const Case& c : cases) expect_line(c.keys, c.line);
  // Nothing to delete or yank: the bell.
  s.send(ctrl('k') + ctrl('u') + ctrl('w'));
  EXPECT_EQ(s.next_output(3), "\a\a\a");
}

TEST_F(LineEditor, CtrlDOnAnEmptyLineEndsInput) {
  s.send(ctrl('d'));
  EXPECT_TRUE(s.wait_for("EOF")) << s.rest();
  int status = s.wait_exit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
}

TEST_F(LineEditor, CtrlLClearsTheScreenAndRedrawsTheLine) {
  expect_line("one\r", "one");
  s.send("two" + LEFT + ctrl('l'));
  EXPECT_TRUE(s.wait_until([&] { return s.screen().cursor_line() == 0 && s.screen().cursor_row() == "two"; }));
  EXPECT_EQ(s.screen().cursor_column(), 2);
  expect_line("\r", "two");
}

TEST_F(LineEditor, LongLinesScrollWithinTheWidth) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "(item " + std::to_string(i) + ") ";
  text.resize(300);
  text.back() = 'Z';
  s.send(text);
  ASSERT_TRUE(s.wait_until([&] { return s.screen().cursor_row().back() == 'Z'; })) << s.screen().cursor_row();
  // The row never reaches the last column, and the cursor stays in view.
  EXPECT_LT(s.screen().widest(), 80);
  std::string row = s.screen().cursor_row();
  EXPECT_EQ(row, text.substr(text.size() - row.size()));
  EXPECT_EQ(s.screen().cursor_column(), static_cast<int>(row.size()));
  // Back to the start: the window shows the line's beginning again.
  s.send(HOME + "!");
  EXPECT_TRUE(s.wait_until([&] { return s.screen().cursor_row().substr(0, 10) == "!" + text.substr(0, 9); }))
      << s.screen().cursor_row();
  EXPECT_EQ(s.screen().cursor_column(), 1);
  expect_line("\r", "!" + text);
  // The whole line in one paste, and a line longer than the reader's token
  // limit, edited in the middle.
  expect_line(text + "\r", text);
  std::string long_line(1000, 'x');
  expect_line(long_line + HOME + RIGHT + "y" + ctrl('e') + "z\r", "x" + std::string("y") + long_line.substr(1) + "z");
}

TEST_F(LineEditor, ANewWidthIsTakenUp) {
  s.send(std::string(60, 'a'));
  ASSERT_TRUE(s.wait_until([&] { return s.screen().cursor_column() == 60; }));
  s.resize(40);
  s.send("b");
  // The window scrolls to fit the new width, with b just before the cursor.
  EXPECT_TRUE(s.wait_until([&] {
    std::string r = s.screen().cursor_row();
    return !r.empty() && r.back() == 'b' && static_cast<int>(r.size()) == s.screen().cursor_column() && r.size() < 40;
  })) << s.screen().cursor_row();
  std::string row = s.screen().cursor_row();
  EXPECT_LT(s.screen().cursor_column(), 40) << row;
  EXPECT_LT(row.size(), 40u) << row;
  EXPECT_EQ(row.back(), 'b');
  expect_line("\r", std::string(60, 'a') + "b");
}

TEST_F(LineEditor, UnknownWidthFallsBackToEighty) {
  s.stop();
  start(nullptr, 0);
  std::string text(200, 'q');
  s.send(text + "!");
  ASSERT_TRUE(s.wait_until([&] { return s.screen().cursor_row().back() == '!'; }));
  text += "!";
  EXPECT_LT(s.screen().widest(), 80);
  EXPECT_GT(s.screen().widest(), 60);
  expect_line("\r", text);
}

TEST_F(LineEditor, HistoryWithUpAndDown) {
  expect_line("first\r", "first");
  expect_line("second\r", "second");
  expect_line(UP + "\r", "second");  // re-entered unchanged: no new entry
  expect_line(UP + UP + "\r", "first");
  // Enter on a selected entry selects the next newer one (second); Down on
  // an empty line shows the selection again.
  expect_line(DOWN + "\r", "second");
  expect_line(UP + UP + DOWN + "\r", "second");
  expect_line("second\r", "second");  // equal to the newest: no new entry
  expect_line(UP + UP + "x\r", "firstx");
  // newest first: firstx, second, first
  expect_line(UP + UP + UP + DOWN + "\r", "second");
  expect_line(UP + UP + UP + ctrl('n') + "\r", "second");  // Ctrl-N as Down
  expect_line("\x1bOA\x1bOA\r", "first");                 // the SS3 form of Up
  s.send(UP + UP + UP);
  EXPECT_TRUE(s.wait_for("\a"));  // no fourth entry
  expect_line("\r", "first");
  expect_line("zz\r", "zz");
  s.send("a" + DOWN);
  EXPECT_TRUE(s.wait_for("a\a"));  // nothing selected: no newer entry
  s.send("\b" + UP + DOWN);
  EXPECT_TRUE(s.wait_for("zz\a"));  // the newest is selected: no newer entry
  expect_line("\r", "zz");
}

TEST_F(LineEditor, HistoryKeepsFiveHundredEntries) {
  std::string keys;
  for (int i = 1; i <= 501; ++i) keys += "l" + std::to_string(i) + "\r";
  s.send(keys);
  ASSERT_TRUE(s.wait_for("LINE: l501\n")) << s.rest();
  std::string ups;
  for (int i = 0; i < 500; ++i) ups += UP;
  expect_line(ups + "\r", "l2");
  s.send(ups + UP);
  EXPECT_TRUE(s.wait_for("\a"));
}

TEST_F(LineEditor, ReverseSearch) {
  expect_line("(defun foo (x) x)\r", "(defun foo (x) x)");
  expect_line("(+ 1 2)\r", "(+ 1 2)");
  expect_line("(foo 3)\r", "(foo 3)");
  // The newest match first, then older ones with Ctrl-R again.
  s.send(ctrl('r') + "foo");
  EXPECT_TRUE(s.wait_for("(reverse-i-search)`foo': (foo 3)")) << s.rest();
  s.send(ctrl('r'));
  EXPECT_TRUE(s.wait_for("(reverse-i-search)`foo': (defun foo (x) x)")) << s.rest();
  expect_line("\r", "(defun foo (x) x)");
  // A text nothing holds rings the bell and is not taken; Backspace takes a
  // character back.
  s.send(ctrl('r') + "1 2z");
  EXPECT_TRUE(s.wait_for("`1 2': (+ 1 2)\a")) << s.rest();
  s.send("\b");
  EXPECT_TRUE(s.wait_for("`1 ': (+ 1 2)")) << s.rest();
  expect_line("\r", "(+ 1 2)");
  // Ctrl-G gives up and leaves the line as it was; the prompt comes back.
  s.stop();
  start("prompt", 80, "");
  expect_line("(car x)\r", "(car x)");
  s.send("abc" + ctrl('r') + "car" + ctrl('g'));
  EXPECT_TRUE(s.wait_until([&] { return s.screen().cursor_row() == "edit> abc"; })) << s.screen().cursor_row();
  expect_line("\r", "abc");
  // Another editing key takes the entry found and acts on it: the cursor
  // stands where the text was found.
  expect_line(ctrl('r') + "car" + ctrl('e') + " y\r", "(car x) y");
  expect_line(ctrl('r') + "car" + RIGHT + "x\r", "(cxar x) y");
}

TEST_F(LineEditor, Utf8IsEditedByCharacter) {
  s.stop();
  start("prompt");
  const std::string e_acute = "\xc3\xa9", euro = "\xe2\x82\xac";
  // Home and the redraws stay aligned: x goes before the apostrophe.
  s.send("'caf" + e_acute + HOME + "x");
  EXPECT_TRUE(s.wait_until([&] { return s.screen().cursor_row() == "edit> x'caf" + e_acute; }))
      << s.screen().cursor_row();
  EXPECT_EQ(s.screen().cursor_column(), 7);
  expect_line("\r", "x'caf" + e_acute);
  struct Case {
    std::string keys, line;
  };
  const Case cases[] = {
      {"caf" + e_acute + "\b\r", "caf"},                      // Backspace removes the whole é
      {"a" + euro + "b" + LEFT + "\b\r", "ab"},                // ...and the whole €
      {"a" + euro + "b" + HOME + RIGHT + DEL + "\r", "ab"},    // Delete too
      {euro + euro + LEFT + "x\r", euro + "x" + euro},         // Left passes one character
      {e_acute + e_acute + HOME + RIGHT + "x\r", e_acute + "x" + e_acute},
      {"x " + euro + e_acute + ctrl('w') + "\r", "x "},        // Ctrl-W
  };
  for (const Case& c : cases) expect_line(c.keys, c.line);
  // The cursor moves one column for each character.
  s.send(euro + e_acute + "z" + LEFT + LEFT);
  EXPECT_TRUE(s.wait_until([&] {
    return s.screen().cursor_row() == "edit> " + euro + e_acute + "z" && s.screen().cursor_column() == 7;
  })) << s.screen().cursor_column();
  expect_line("\r", euro + e_acute + "z");
}

TEST_F(LineEditor, ControlKeys) {
  s.send("ab\x03");  // Ctrl-C leaves the editor...
  EXPECT_TRUE(s.wait_for("JUMP 64"));
  expect_line("cd\r", "cd");  // ...and the line was discarded
  s.send("x\x07");
  EXPECT_TRUE(s.wait_for("JUMP 16"));  // Ctrl-G: clean-up
  s.send("x\x10");
  EXPECT_TRUE(s.wait_for("JUMP 32"));  // Ctrl-P: continue
  s.send("zz\x14");
  EXPECT_TRUE(s.wait_for("[ Free: "));  // Ctrl-T: status line, the line discarded
  EXPECT_TRUE(s.wait_for(", Total: "));
  EXPECT_TRUE(s.wait_for(", GC calls: "));
  EXPECT_TRUE(s.wait_for(",\r\n  Edepth: "));  // the console writes CR LF itself
  EXPECT_TRUE(s.wait_for(", Adepth "));
  EXPECT_TRUE(s.wait_for(", Sdepth: "));
  EXPECT_TRUE(s.wait_for(" ]\r"));
  expect_line("ok\r", "ok");
  s.send("\t");
  EXPECT_TRUE(s.wait_for("\a"));  // no completion hook: the bell
  expect_line("\r", "");
}

TEST_F(LineEditor, CtrlTShowsThePromptAgain) {
  s.stop();
  start("prompt");
  s.send("zz\x14");
  EXPECT_TRUE(s.wait_for(" ]\r\nedit> ")) << s.rest();
  expect_line("ok\r", "ok");
}

class LineEditorCompletion : public LineEditor {
 protected:
  void SetUp() override { start("complete"); }
};

TEST_F(LineEditorCompletion, HookEditsTheLine) {
  expect_line("x ab\t\r", "x abcdef");
  expect_line("ab yz" + LEFT + LEFT + LEFT + "\t!\r", "abcdef! yz");
  // Redrawn in place: back to the start, the whole line, back to the cursor.
  s.send("ab z" + LEFT + LEFT + "\t");
  EXPECT_TRUE(s.wait_for("\b\b\b\babcdef z\b\b"));
  expect_line("\r", "abcdef z");
  // After a listing the line is shown again on a new line.
  s.send("li");
  EXPECT_TRUE(s.wait_for("li"));
  s.send("\t");
  EXPECT_TRUE(s.wait_for("LISTING \r\nlist"));
  expect_line("\r", "list");
}

TEST_F(LineEditor, FatalSignalRestoresTheTerminal) {
  EXPECT_TRUE(s.mode_is_raw());
  kill(s.pid(), SIGTERM);
  int status = s.wait_exit();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
}

// The history file in the home folder: kept as each line is accepted, read
// by the next session, and harmless when it is anything but a plain file
// of lines.
class HistoryFile : public LineEditor {
 protected:
  void SetUp() override {}

  void start_session() { start(nullptr, 80, home.path()); }

  std::string file_text() {
    std::ifstream in(home.file(".vorle_history"), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir home;
};

TEST_F(HistoryFile, SurvivesAKilledSession) {
  start_session();
  expect_line("(first)\r", "(first)");
  expect_line("(second)\r", "(second)");
  s.kill_hard();
  EXPECT_EQ(file_text(), "(first)\n(second)\n");
  struct stat st;
  ASSERT_EQ(stat(home.file(".vorle_history").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  start_session();
  expect_line(UP + "\r", "(second)");
  expect_line(UP + UP + "\r", "(first)");
  expect_line(ctrl('r') + "fir\r", "(first)");
}

TEST_F(HistoryFile, GarbageIsPassedOver) {
  {
    std::ofstream out(home.file(".vorle_history"), std::ios::binary);
    out << "old\n" << std::string("bin\0ary\x01\n", 9) << std::string(100000, 'h') << "\n\xff\xfe\nnewest\r\n";
  }
  start_session();
  expect_line(UP + "\r", "newest");
  expect_line(UP + UP + "\r", "\xff\xfe");
  expect_line(UP + UP + UP + "\r", "old");
  s.send(UP + UP + UP + UP);
  EXPECT_TRUE(s.wait_for("\a")) << s.rest();  // nothing else was taken
  expect_line("\r", "old");
  expect_line("fresh\r", "fresh");
  s.kill_hard();
  // The file was written anew without the garbage.
  EXPECT_EQ(file_text(), "old\n\xff\xfe\nnewest\nfresh\n");
}

TEST_F(HistoryFile, KeepsTheNewestFiveHundredLines) {
  {
    std::ofstream out(home.file(".vorle_history"));
    for (int i = 1; i <= 700; ++i) out << "line " << i << "\n";
  }
  start_session();
  expect_line(UP + "\r", "line 700");
  expect_line("next\r", "next");
  s.kill_hard();
  std::string text = file_text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 500);
  EXPECT_EQ(text.substr(0, 9), "line 202\n");
  EXPECT_EQ(text.substr(text.size() - 5), "next\n");
}

// Two sessions at once, taking turns, while the file passes its limit: the
// file keeps the newest five hundred lines of both.
TEST_F(HistoryFile, TwoSessionsAtOnceKeepEachOthersLines) {
  {
    std::ofstream out(home.file(".vorle_history"));
    for (int i = 1; i <= 490; ++i) out << "old " << i << "\n";
  }
  start_session();
  PtySession other;
  PtySession::Options o = editor_driver();
  o.home = home.path();
  ASSERT_TRUE(other.start(o));
  ASSERT_TRUE(other.wait_for("editor driver ready")) << other.rest();
  ASSERT_TRUE(other.wait_for("\n")) << other.rest();
  std::vector<std::string> typed;
  for (int i = 1; i <= 30; ++i) {
    std::string a = "a" + std::to_string(i), b = "b" + std::to_string(i);
    expect_line(a + "\r", a);
    other.send(b + "\r");
    ASSERT_TRUE(other.wait_for("LINE: " + b + "\n")) << other.rest();
    typed.push_back(a);
    typed.push_back(b);
  }
  s.kill_hard();
  other.kill_hard();
  std::string want;
  for (int i = 1; i <= 490; ++i) want += "old " + std::to_string(i) + "\n";
  for (const std::string& t : typed) want += t + "\n";
  size_t cut = 0;
  for (int lines = 490 + 60; lines > 500; --lines) cut = want.find('\n', cut) + 1;
  EXPECT_EQ(file_text(), want.substr(cut));
}

// The same with both typing at full speed: the order of the two sessions'
// lines is anyone's, but none is lost.
TEST_F(HistoryFile, ConcurrentSessionsLoseNoLine) {
  {
    std::ofstream out(home.file(".vorle_history"));
    for (int i = 1; i <= 480; ++i) out << "old " << i << "\n";
  }
  start_session();
  PtySession other;
  PtySession::Options o = editor_driver();
  o.home = home.path();
  ASSERT_TRUE(other.start(o));
  ASSERT_TRUE(other.wait_for("editor driver ready")) << other.rest();
  ASSERT_TRUE(other.wait_for("\n")) << other.rest();
  std::string keys_a, keys_b;
  for (int i = 1; i <= 30; ++i) {
    keys_a += "a" + std::to_string(i) + "\r";
    keys_b += "b" + std::to_string(i) + "\r";
  }
  s.send(keys_a);
  other.send(keys_b);
  ASSERT_TRUE(s.wait_for("LINE: a30\n")) << s.rest();
  ASSERT_TRUE(other.wait_for("LINE: b30\n")) << other.rest();
  s.kill_hard();
  other.kill_hard();
  std::istringstream in(file_text());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 500u);
  EXPECT_EQ(lines[0], "old 41");
  int next_a = 1, next_b = 1;
  for (const std::string& line : lines) {
    if (line[0] == 'a') {
      EXPECT_EQ(line, "a" + std::to_string(next_a++));
    }
    if (line[0] == 'b') {
      EXPECT_EQ(line, "b" + std::to_string(next_b++));
    }
  }
  EXPECT_EQ(next_a, 31);
  EXPECT_EQ(next_b, 31);
}

TEST_F(HistoryFile, AHugeFileIsReadFromItsEnd) {
  {
    std::ofstream out(home.file(".vorle_history"));
    out << std::string(3 << 20, 'g');  // one line of three megabytes
    for (int i = 1; i <= 100000; ++i) out << "\nline " << i;
    out << "\n";
  }
  start_session();
  expect_line(UP + "\r", "line 100000");
  expect_line(UP + UP + "\r", "line 99999");
}

TEST_F(HistoryFile, OddFilesAndHomesAreLeftAlone) {
  // A folder in the file's place.
  ASSERT_EQ(mkdir(home.file(".vorle_history").c_str(), 0700), 0);
  start_session();
  expect_line("a\r", "a");
  expect_line(UP + "\r", "a");
  s.stop();
  rmdir(home.file(".vorle_history").c_str());
  // A link is not followed, neither to read nor to write.
  {
    std::ofstream out(home.file("target"));
    out << "secret\n";
  }
  ASSERT_EQ(symlink(home.file("target").c_str(), home.file(".vorle_history").c_str()), 0);
  start_session();
  s.send(UP);
  EXPECT_TRUE(s.wait_for("\a")) << s.rest();
  expect_line("\rb\r", "b");
  s.kill_hard();
  std::ifstream in(home.file("target"));
  std::string target((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(target, "secret\n");
  // An unreadable file, no HOME, or a relative one: no history file.
  unlink(home.file(".vorle_history").c_str());
  {
    std::ofstream out(home.file(".vorle_history"));
    out << "hidden\n";
  }
  chmod(home.file(".vorle_history").c_str(), 0);
  if (geteuid() != 0) {  // root reads it anyway
    start_session();
    s.send(UP);
    EXPECT_TRUE(s.wait_for("\a")) << s.rest();
    expect_line("\rc\r", "c");
    s.stop();
  }
  for (const char* odd : {"-", "relative/home"}) {
    start(nullptr, 80, odd);
    expect_line("d\r", "d");
    expect_line(UP + "\r", "d");
    s.stop();
  }
}

// The break check while the console writes: Ctrl-T shows the status line,
// Ctrl-S pauses until the next key, Ctrl-C jumps to the top level.
class BreakCheck : public LineEditor {
 protected:
  void SetUp() override { start("ticks"); }
};

TEST_F(BreakCheck, InterruptKeysDuringOutput) {
  ASSERT_TRUE(s.wait_for("tick"));
  s.send("\x14");
  EXPECT_TRUE(s.wait_for("[ Free: "));
  EXPECT_TRUE(s.wait_for("tick"));
  s.send("\x13");
  s.settle();
  EXPECT_EQ(s.settle(), "");  // paused
  s.send("q");
  EXPECT_TRUE(s.wait_for("tick"));
  s.send("\x03");
  EXPECT_TRUE(s.wait_for("JUMP 64"));
  s.wait_exit();
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
}

// Input that is not a terminal is handed out line by line as read: no
// editing, no echo, and control characters are ordinary.
TEST(LineEditorPiped, LinesAsRead) {
  std::string driver = std::string(VORLE_TOOLS_DIR) + "/editor_driver";
  std::string command = "printf 'ab\\bc\\n\\003x\\nlast' | " + driver + " 2>/dev/null";
  FILE* p = popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  for (int c; (c = std::fgetc(p)) != EOF;) out += static_cast<char>(c);
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(out, "LINE: ab\bc\nLINE: \003x\nLINE: last\nEOF\n");
}

}  // namespace
