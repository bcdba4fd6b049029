// Symbol completion with Tab, driven through a pseudo-terminal: the
// interpreter runs on the terminal, the test types a line with a Tab in it
// and Enter, and reads the echo, the listing, the bell and the value printed.
#include "pty_session.h"

#include <algorithm>
#include <sstream>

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

// True when the listing shows name as a whole entry.
bool listed(const std::string& shown, const std::string& name) {
  for (size_t at = shown.find(name); at != std::string::npos; at = shown.find(name, at + 1)) {
    bool starts = at == 0 || shown[at - 1] == ' ' || shown[at - 1] == '\n';
    size_t end = at + name.size();
    bool ends = end == shown.size() || shown[end] == ' ' || shown[end] == '\r' || shown[end] == '\n';
    if (starts && ends) return true;
  }
  return false;
}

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
  EXPECT_TRUE(wait_for("SYMBOL-NAME")) << s.rest();
  EXPECT_TRUE(wait_for("\r\n> 'symbol-")) << s.rest();
  send(ctrl('u') + "(setq *breakenable* t)\r");
  ASSERT_TRUE(wait_for("T\r\n> "));
  send("(car 1)\r");
  ASSERT_TRUE(wait_for("1> "));
  send("'symbol-\t");
  EXPECT_TRUE(wait_for("SYMBOL-NAME")) << s.rest();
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
  for (const char* name : {"SYMBOL-NAME", "SYMBOL-VALUE", "SYMBOL-PLIST", "SYMBOL-FUNCTION"})
    EXPECT_TRUE(listed(shown, name)) << name << " in " << testing::PrintToString(shown);
  // The line is shown again after the listing, still ending in "symbol-".
  EXPECT_NE(shown.rfind("'symbol-"), shown.find("'symbol-")) << testing::PrintToString(shown);
  expect_value("va\t", "SYMBOL-VALUE");

  // Keywords: the common prefix of :INITIAL-ELEMENT, :INITIAL-CONTENTS and
  // :INITIAL-VALUE.
  send(":ini\t");
  shown = pending_output();
  EXPECT_TRUE(listed(shown, ":INITIAL-VALUE")) << testing::PrintToString(shown);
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
  EXPECT_TRUE(listed(shown, "SYMBOL-NAME")) << testing::PrintToString(shown);
  EXPECT_EQ(shown.find('\a'), std::string::npos) << testing::PrintToString(shown);
  send("\r");
  EXPECT_TRUE(wait_for("\nSYMBOL-N\r")) << s.rest();
}

TEST_F(Completion, APastedTabIsATabNeverCompletion) {
  expect_value("\x1b[200~(setq v (list\t1\t2))\x1b[201~", "(1 2)");
  // A paste of several lines: each line end reaches the reader.
  expect_value("\x1b[200~(list 1\r\t2\r3)\x1b[201~", "(1 2 3)");
}

TEST_F(Completion, UnicodeNamesCompleteInTheCaseTyped) {
  expect_value("(defun \xc3\xa4rger-\xc3\xbc" "ber () 1)", "\xc3\x84RGER-\xc3\x9c" "BER");
  expect_value("(\xc3\xa4rger-\t)", "1");
  expect_value("'\xc3\x84RG\t", "\xc3\x84RGER-\xc3\x9c" "BER");
}

TEST_F(Completion, TheCaseOfTheCompletionFollowsTheReadtableCase) {
  expect_value("(setq *readtable-case* :preserve)", ":PRESERVE");
  expect_value("'SYMBOL-NA\t", "SYMBOL-NAME");
  // Lower-case letters match nothing under :PRESERVE.
  send("'symbol-na\t");
  std::string shown = pending_output();
  EXPECT_EQ(shown.find("symbol-name"), std::string::npos) << testing::PrintToString(shown);
}

// The listing is sorted down its columns, as many columns as the
// terminal's width holds.
TEST(CompletionListing, IsSortedInColumnsFittedToTheWidth) {
  // Twelve names of up to six characters: cells of eight columns.
  const std::vector<std::string> names = {"ZQL", "ZQBB", "ZQA", "ZQDDDD", "ZQC", "ZQF",
                                          "ZQE", "ZQH",  "ZQG", "ZQJ",    "ZQI", "ZQK"};
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  for (unsigned short width : {30, 40, 80}) {
    TempDir dir;
    PtySession s;
    PtySession::Options o = interpreter(dir.path());
    o.columns = width;
    ASSERT_TRUE(s.start(o));
    ASSERT_TRUE(s.wait_for("> ")) << s.rest();
    std::string quoted = "'(";
    for (const std::string& n : names) quoted += n + " ";
    s.send(quoted + ")\r");
    ASSERT_TRUE(s.wait_for("ZQK)\n> ")) << s.rest();
    s.send("'zq\t");
    ASSERT_TRUE(s.wait_for("\a\n")) << s.rest();
    ASSERT_TRUE(s.wait_for("\n> 'zq")) << s.rest();
    std::string shown = s.output().substr(0, s.output().size());
    size_t to = shown.rfind("\n> 'zq");
    size_t from = shown.rfind("\a\n", to) + 2;
    std::vector<std::vector<std::string>> rows;
    for (size_t p = from; p < to;) {
      size_t e = shown.find('\n', p);
      std::string row = shown.substr(p, e - p);
      p = e + 1;
      EXPECT_LT(row.size(), width) << testing::PrintToString(row);
      std::vector<std::string> cells;
      std::istringstream in(row);
      for (std::string name; in >> name;) cells.push_back(name);
      rows.push_back(cells);
    }
    // As many rows as the columns that fit need; read down, the last
    // columns may stay empty.
    const size_t fit = std::min<size_t>(12, (width - 1 + 2) / 8);
    const size_t height = (12 + fit - 1) / fit;
    ASSERT_EQ(rows.size(), height) << width << testing::PrintToString(shown.substr(from, to - from));
    const size_t columns = (12 + height - 1) / height;
    EXPECT_EQ(rows[0].size(), columns) << width;
    std::vector<std::string> order;
    for (size_t c = 0; c < columns; ++c)
      for (const auto& r : rows)
        if (c < r.size()) order.push_back(r[c]);
    EXPECT_EQ(order, sorted) << width;
  }
}

}  // namespace
