// A line-oriented client on the terminal (Emacs's comint, TERM=dumb): the
// interpreter leaves the terminal's mode alone, echoes nothing, reads lines as
// they come, prints its prompts and takes SIGINT as Ctrl-C.
#include "pty_session.h"

#include <filesystem>

namespace {

using namespace pty_test;

class LineClient : public ::testing::TestWithParam<std::vector<std::pair<std::string, std::string>>> {
 protected:
  void SetUp() override {
    PtySession::Options o = interpreter(dir.path());
    o.env = GetParam();
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for("> ")) << s.rest();
  }

  // Counts the times text occurs in the output from `from` on.
  size_t count(const std::string& text, size_t from = 0) const {
    size_t n = 0;
    for (size_t at = s.output().find(text, from); at != std::string::npos; at = s.output().find(text, at + 1)) ++n;
    return n;
  }

  TempDir dir;
  PtySession s;
};

TEST_P(LineClient, EachLineShowsOnceAndTheModeIsLeftAlone) {
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
  // The terminal echoes here (as a client's own display would show the
  // line): the interpreter adds no echo of its own.
  size_t from = s.output().size();
  s.send("(defun twice (x) (* 2 x))\n");
  ASSERT_TRUE(s.wait_for("TWICE\n> ")) << s.rest();
  s.send("(twice\t21)\n");
  ASSERT_TRUE(s.wait_for("42\n> ")) << s.rest();
  EXPECT_EQ(count("(defun twice (x) (* 2 x))", from), 1u) << testing::PrintToString(s.output());
  EXPECT_EQ(count("(twice\t21)", from), 1u) << testing::PrintToString(s.output());
  // A form over several lines is read as the lines come.
  s.send("(list 1\n2)\n");
  ASSERT_TRUE(s.wait_for("(1 2)\n> ")) << s.rest();
  EXPECT_TRUE(same_mode(s.mode(), s.mode_before()));
  EXPECT_FALSE(s.paste_mode());
  EXPECT_EQ(s.paste_mode_changes(), 0);
  s.send("(exit)\n");
  EXPECT_EQ(s.wait_exit(), 0);
  // No line editor, so no history either.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(dir.path()) / ".vorle_history"));
}

TEST_P(LineClient, SigintIsCtrlC) {
  s.send("(setq n 0)\n");
  ASSERT_TRUE(s.wait_for("0\n> ")) << s.rest();
  // At a computation: back to the top level.
  // (The terminal echoes the line at once: the output shows when it runs.)
  s.send("(progn (princ (string-upcase \"started\")) (terpri) (loop (setq n (+ n 1))))\n");
  ASSERT_TRUE(s.wait_for("STARTED")) << s.rest();
  kill(s.pid(), SIGINT);
  ASSERT_TRUE(s.wait_for("[ back to top level ]\n> ")) << s.rest();
  // While a form is read: what came of it is dropped.
  s.send("(list 1\n");
  ASSERT_TRUE(s.wait_for("(list 1\n")) << s.rest();
  kill(s.pid(), SIGINT);
  ASSERT_TRUE(s.wait_for("[ back to top level ]\n> ")) << s.rest();
  s.send("(> n 0)\n");
  EXPECT_TRUE(s.wait_for("\nT\n> ")) << s.rest();
  // The terminal's interrupt key sends SIGINT too.
  s.send("(progn (princ (string-upcase \"again\")) (terpri) (loop))\n");
  ASSERT_TRUE(s.wait_for("AGAIN")) << s.rest();
  s.send("\x03");
  ASSERT_TRUE(s.wait_for("[ back to top level ]\n> ")) << s.rest();
  // End of input from the client ends the session.
  s.send("\x04");
  EXPECT_EQ(s.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Clients, LineClient,
                         ::testing::Values(std::vector<std::pair<std::string, std::string>>{{"TERM", "dumb"}},
                                           std::vector<std::pair<std::string, std::string>>{
                                               {"INSIDE_EMACS", "29.1,comint"}}));

// Emacs's terminal emulators are terminals: the line editor works there.
TEST(LineClientNot, InsideEmacsTerminalEmulators) {
  for (const char* value : {"vterm", "29.1,term:0.96", "29.1,eat"}) {
    TempDir dir;
    PtySession s;
    PtySession::Options o = interpreter(dir.path());
    o.env = {{"INSIDE_EMACS", value}};
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for("> ")) << s.rest();
    EXPECT_TRUE(s.wait_until([&] { return s.mode_is_raw(); })) << value;
  }
}

}  // namespace
