// Symbol completion with Tab, driven through a pseudo-terminal: the
// interpreter runs on the terminal, the test types a line with a Tab in it
// and Enter, and reads the echo, the listing, the bell and the value printed.
#include "pty_session.h"

namespace {

using namespace pty_test;

class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    PtySession::Options o = interpreter(dir.path());
    o.drop_cr = false;
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for("> ")) << s.rest();
  }

  // Keys go in one write, as a paste would: keys the console's break check
  // reads while it writes are kept for the line editor.
  void send(const std::string& keys) { s.send(keys); }
  bool wait_for(const std::string& text, int timeout_ms = 10000) { return s.wait_for(text, timeout_ms); }

  // Output since the last match, once some has come and it has stopped.
  std::string pending_output() { return s.next_output(1); }

  // Types keys, then Enter, and expects the value line the top level prints.
  void expect_value(const std::string& keys, const std::string& value) {
    send(keys + "\r");
    EXPECT_TRUE(wait_for("\n" + value + "\r")) << "keys " << testing::PrintToString(keys) << "\noutput " << s.rest();
    ASSERT_TRUE(wait_for("> "));
  }

  TempDir dir;
  PtySession s;
};

TEST_F(Completion, TheCompletionKeepsTheCaseTyped) {
  send("(DEFU\t");
  EXPECT_TRUE(wait_for("(DEFUN")) << s.rest();
  send(ctrl('u') + "(defu\t");
  EXPECT_TRUE(wait_for("(defun")) << s.rest();
  // Mixed case: lower case.
  send(ctrl('u') + "(Defu\t");
  EXPECT_TRUE(wait_for("(Defun")) << s.rest();
  send(ctrl('u') + "'VORLE:SYMBOL-VA\t");
  EXPECT_TRUE(wait_for("'VORLE:SYMBOL-VALUE")) << s.rest();
  expect_value("", "SYMBOL-VALUE");
}

TEST_F(Completion, AfterAListingTheLineComesBackWithItsPrompt) {
  send("'symbol-\t");
  EXPECT_TRUE(wait_for("SYMBOL-NAME ")) << s.rest();
  EXPECT_TRUE(wait_for("\r\n> 'symbol-")) << s.rest();
  send(ctrl('u') + "(setq *breakenable* t)\r");
  ASSERT_TRUE(wait_for("T\r\n> "));
  send("(car 1)\r");
  ASSERT_TRUE(wait_for("1> "));
  send("'symbol-\t");
  EXPECT_TRUE(wait_for("SYMBOL-NAME ")) << s.rest();
  EXPECT_TRUE(wait_for("\r\n1> 'symbol-")) << s.rest();
}

TEST_F(Completion, ASingleMatchCompletesTheNameInLowerCase) {
  send("'symbol-na\t");
  std::string shown = pending_output();
  EXPECT_NE(shown.find("'symbol-name"), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(shown.find('\a'), std::string::npos) << testing::PrintToString(shown);
  expect_value("", "SYMBOL-NAME");
  // After a function name and an open parenthesis as well.
  expect_value("(symbol-na\t 'car)", "\"CAR\"");
}

TEST_F(Completion, SeveralMatchesRingTheBellListThemAndCompleteTheCommonPrefix) {
  send("'symbol-\t");
  std::string shown = pending_output();
  EXPECT_NE(shown.find('\a'), std::string::npos) << testing::PrintToString(shown);
  for (const char* name : {"SYMBOL-NAME ", "SYMBOL-VALUE ", "SYMBOL-PLIST ", "SYMBOL-FUNCTION "})
    EXPECT_NE(shown.find(name), std::string::npos) << name << " in " << testing::PrintToString(shown);
  // The line is shown again after the listing, still ending in "symbol-".
  EXPECT_NE(shown.rfind("'symbol-"), shown.find("'symbol-")) << testing::PrintToString(shown);
  expect_value("va\t", "SYMBOL-VALUE");

  // Keywords: the common prefix of :INITIAL-ELEMENT, :INITIAL-CONTENTS and
  // :INITIAL-VALUE.
  send(":ini\t");
  shown = pending_output();
  EXPECT_NE(shown.find(":INITIAL-VALUE "), std::string::npos) << testing::PrintToString(shown);
  expect_value("v\t", ":INITIAL-VALUE");
}

TEST_F(Completion, APackagePrefixChoosesTheSymbols) {
  expect_value("'vorle:symbol-va\t", "SYMBOL-VALUE");
  expect_value("'Vorle::symbol-pl\t", "SYMBOL-PLIST");
  // No such package: nothing happens.
  send("'nopkg:car\t");
  std::string shown = pending_output();
  EXPECT_EQ(shown.find("\a"), std::string::npos) << testing::PrintToString(shown);
}

TEST_F(Completion, InsideTheLineMatchesAreOnlyListed) {
  send("'symbol-n 'x" + LEFT + LEFT + LEFT + "\t");
  std::string shown = pending_output();
  EXPECT_NE(shown.find("SYMBOL-NAME "), std::string::npos) << testing::PrintToString(shown);
  EXPECT_EQ(shown.find('\a'), std::string::npos) << testing::PrintToString(shown);
  send("\r");
  EXPECT_TRUE(wait_for("\nSYMBOL-N\r")) << s.rest();
}

TEST_F(Completion, TheCaseOfTheCompletionFollowsTheReadtableCase) {
  expect_value("(setq *readtable-case* :preserve)", ":PRESERVE");
  expect_value("'SYMBOL-NA\t", "SYMBOL-NAME");
  // Lower-case letters match nothing under :PRESERVE.
  send("'symbol-na\t");
  std::string shown = pending_output();
  EXPECT_EQ(shown.find("symbol-name"), std::string::npos) << testing::PrintToString(shown);
}

}  // namespace
