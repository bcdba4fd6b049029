// Symbol completion for the line editor's Tab key.
//
// The word before the cursor (back to a space, double quote, apostrophe,
// backquote, parenthesis, backslash or vertical bar) is matched against the
// print names of the candidate symbols: the external symbols of the package,
// then, unless the word named the package with a single colon, its internal
// symbols and the external symbols of the packages it uses.  Each table is
// walked from its last bucket down to bucket 0.
#include "toplevel/completion.h"

#include "kernel/case_table.h"
#include "kernel/stacks.h"
#include "host/console.h"
#include "printer/print.h"
#include "reader/readtable.h"
#include "kernel/store.h"
#include "streams/stream.h"
#include "symbols/package.h"
#include "kernel/symbols.h"
#include "kernel/context.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vorle {

namespace {

namespace cs = char_case;

bool word_delimiter(char c) {
  return c == ' ' || c == '"' || c == '\'' || c == '`' || c == '(' || c == ')' || c == '\\' || c == '|';
}

// The typed characters as the reader would turn them into a name.
std::string typed_as_name(const char* text, int n, ReadtableCase mode) {
  std::string s(text, static_cast<size_t>(n));
  auto* p = reinterpret_cast<unsigned char*>(s.data());
  const auto len = static_cast<int64_t>(s.size());
  switch (mode) {
    case ReadtableCase::Upcase:
      cs::upcase_text(p, 0, len);
      break;
    case ReadtableCase::Downcase:
      cs::downcase_text(p, 0, len);
      break;
    case ReadtableCase::Preserve:
      break;
    case ReadtableCase::Invert: {
      bool lower = false, upper = false;
      for (int64_t i = 0; i < len;) {
        cs::Unit u = cs::unit_at(p, i, len);
        lower |= (u.flags & cs::LOWER_PAIRED) != 0;
        upper |= (u.flags & cs::UPPER_PAIRED) != 0;
        i += u.length;
      }
      if (!(lower && upper)) cs::invert_text(p, 0, len);
      break;
    }
  }
  return s;
}

// Characters of a print name as they go into the line.  Where the reader
// folds case, the completion follows what was typed: upper case after a
// word typed in upper case, lower case otherwise.
std::string as_typed(std::string s, ReadtableCase mode, bool typed_upper) {
  auto* p = reinterpret_cast<unsigned char*>(s.data());
  const auto len = static_cast<int64_t>(s.size());
  switch (mode) {
    case ReadtableCase::Upcase:
    case ReadtableCase::Downcase:
      if (typed_upper) cs::upcase_text(p, 0, len);
      else cs::downcase_text(p, 0, len);
      break;
    case ReadtableCase::Invert:
      cs::invert_text(p, 0, len);
      break;
    case ReadtableCase::Preserve:
      break;
  }
  return s;
}

// The length of s cut back to the end of its last whole character, so that
// a completion never ends inside a UTF-8 sequence.
size_t whole_characters(const std::string& s) {
  const size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

struct Completion {
  std::string typed;  // the name part as the reader would see it
  bool at_end;        // the cursor is at the end of the line
  int matches = 0;
  std::string common;  // the prefix common to all matches so far
  std::vector<std::string> shown;  // the matches as they print, for the listing

  void note(Node* sym) {
    Protect guard{sym};
    Node* scratch = new_unnamed_stream();
    Protect guard2{scratch};
    print_object(scratch, sym, true);
    Node* text = stream_drain_to_string(scratch);
    shown.emplace_back(string_chars(text), static_cast<size_t>(string_length(text)));
  }

  void offer(Node* sym) {
    Node* name = symbol_pname(sym);
    size_t n = static_cast<size_t>(string_length(name));
    if (n < typed.size() || std::memcmp(string_chars(name), typed.data(), typed.size()) != 0) return;
    ++matches;
    if (at_end) {
      if (matches == 1) {
        common.assign(string_chars(name), n);
      } else {
        size_t k = 0;
        while (k < common.size() && k < n && common[k] == string_chars(name)[k]) ++k;
        common.resize(k);
      }
    }
    note(sym);
  }

  // Inside the line every match is listed; at its end, more than one.
  bool wants_listing() const { return at_end ? matches >= 2 : matches >= 1; }

  // The matches sorted, in as many columns as the terminal's width holds,
  // read down each column.
  void list() {
    std::sort(shown.begin(), shown.end());
    shown.erase(std::unique(shown.begin(), shown.end()), shown.end());
    auto cols_of = [](const std::string& t) {
      int n = 0;
      for (unsigned char c : t)
        if ((c & 0xC0) != 0x80) ++n;
      return n;
    };
    int widest = 0;
    for (const std::string& t : shown) widest = std::max(widest, cols_of(t));
    const int cell = widest + 2;
    const int usable = terminal_columns() - 1;
    const int columns = std::max(1, (usable + 2) / cell);
    const int count = static_cast<int>(shown.size());
    const int rows = (count + columns - 1) / columns;
    std::string text;
    for (int r = 0; r < rows; ++r) {
      text += '\n';
      for (int c = 0; c < columns; ++c) {
        int i = c * rows + r;
        if (i >= count) break;
        text += shown[static_cast<size_t>(i)];
        bool last = c == columns - 1 || (c + 1) * rows + r >= count;
        if (!last) text.append(static_cast<size_t>(cell - cols_of(shown[static_cast<size_t>(i)])), ' ');
      }
    }
    Node* out = symbol_value(sv_debug_io);
    Protect guard{out};
    stream_terpri(out);
    // The text goes out a row at a time: writing runs the break check, and
    // a break loop entered there may edit lines of its own.
    size_t from = 1;
    while (from <= text.size()) {
      size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string row = text.substr(from, end - from);
      stream_put_string(out, row.c_str());
      stream_terpri(out);
      from = end + 1;
    }
  }

  void walk(Node* table) {
    Protect guard{table};
    for (int b = PACKAGE_BUCKETS - 1; b >= 0; --b) {
      for (Node* p = vector_ref(table, b); consp(p); p = p->cdr) {
        Protect guard2{p};
        if (symbolp(p->car)) offer(p->car);
      }
    }
  }
};

// True when the word has an upper-case letter and no lower-case one.
bool typed_in_upper_case(const std::string& word) {
  const auto* p = reinterpret_cast<const unsigned char*>(word.data());
  const auto len = static_cast<int64_t>(word.size());
  bool upper = false;
  for (int64_t i = 0; i < len;) {
    cs::Unit u = cs::unit_at(p, i, len);
    if (u.flags & cs::LOWER) return false;
    if (u.flags & (cs::UPPER_PAIRED | cs::UPPER)) upper = true;
    i += u.length;
  }
  return upper;
}

}  // namespace

bool complete_symbol(std::string& line, size_t& cursor) {
  NativeSection native;  // called from the console, whose frames must not be jumped over
  if (cursor > line.size()) return false;
  size_t start = cursor;
  while (start > 0 && !word_delimiter(line[start - 1])) --start;
  if (start == cursor) return false;

  // The word is copied: a listing runs the break check, and a break loop
  // entered there may edit lines of its own.
  const std::string word_text = line.substr(start, cursor - start);
  const char* word = word_text.data();
  int word_length = static_cast<int>(word_text.size());
  const char* colon = static_cast<const char*>(std::memchr(word, ':', static_cast<size_t>(word_length)));
  Node* package = NIL;
  bool single_colon = false;
  int name_start = 0;  // in the word
  if (colon == nullptr) {
    package = symbol_value(sv_package);
  } else {
    int at = static_cast<int>(colon - word);
    int colons = 0;
    while (at + colons < word_length && word[at + colons] == ':') ++colons;
    if (colons > 2) return false;
    single_colon = colons == 1;
    name_start = at + colons;
    if (at == 0) {
      package = pkg_keyword;
    } else {
      std::string upper(word, static_cast<size_t>(at));
      cs::upcase_text(upper.data(), 0, at);
      package = find_package(upper.c_str(), at);
    }
  }
  if (!package_live(package)) return false;

  ReadtableCase mode = readtable_case();
  Completion c;
  c.typed = typed_as_name(word + name_start, word_length - name_start, mode);
  c.at_end = cursor == line.size();
  const size_t at = cursor;
  Protect guard{package};
  c.walk(package_slot(package, PKG_EXTERNALS));
  if (!single_colon) {
    c.walk(package_slot(package, PKG_INTERNALS));
    Node* uses = package_slot(package, PKG_USES);
    Protect guard2{uses};
    for (; consp(uses); uses = uses->cdr)
      if (package_live(uses->car)) c.walk(package_slot(uses->car, PKG_EXTERNALS));
  }

  if (c.matches >= 2) console_bell();
  bool listed = c.wants_listing();
  if (listed) c.list();
  // The line is completed only if it is still the one the word came from.
  if (c.at_end && c.matches > 0 && at == line.size() && line.compare(start, at - start, word_text) == 0) {
    bool upper = typed_in_upper_case(word_text);
    size_t common = whole_characters(c.common);
    if (common > c.typed.size()) line += as_typed(c.common.substr(c.typed.size(), common - c.typed.size()), mode, upper);
    cursor = line.size();
  }
  return listed;
}

void register_symbol_completion() { console_complete_hook = complete_symbol; }

namespace {

// The hook is in place whenever the reader is part of the program, also
// after a workspace restore, which does not rebuild the readtable.
[[maybe_unused]] const bool completion_registered = (register_symbol_completion(), true);

}  // namespace

}  // namespace vorle
