// Runs the outside-in cases of one .case file against the interpreter.
//
//   case_runner PATH-TO-VORLE FILE.case [CASE-NAME]
//   case_runner --differential [--skip CASE-NAME]... PATH-TO-VORLE FILE.case [CASE-NAME]
//
// The format is described in tests/README.md.  Each case runs in a fresh
// temporary directory with the given standard input, arguments, environment
// and files; standard output, standard error (after the banner), the files
// it is expected to write and the exit status are compared.  In the
// differential mode each case runs twice, with VORLE_EVAL=classic and
// without it, and the two runs are compared with each other instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Without a section of its own, a stream has empty text and any false, so a case that names
// neither stream demands that the program print nothing beyond the banner.
struct Expected {
  bool check = true;
  bool any = false;
  std::string text;
};

struct Case {
  std::string name;
  int line = 0;
  // An args section replaces this default as a whole, so a case that lists its own arguments must
  // repeat -w to keep it.
  std::vector<std::string> args{"-w"};
  std::vector<std::pair<std::string, std::string>> env;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::pair<std::string, std::string>> expect_files;
  bool has_stdin = false;
  std::string stdin_text;
  Expected out, err;
  int status = 0;
  bool keep_banner = false;
  bool same_dir = false;  // runs in the directory the case before it left
  std::string stdout_to;  // "full": standard output is /dev/full; "closed": none
  bool merged = false;    // standard error goes into the standard output pipe
};

// Splits at blanks outside double quotes. A backslash takes the next character literally, inside
// quotes too. The flag have records that a word was begun even if it is still empty, so a "" b
// gives three words, the middle one empty.
std::vector<std::string> split_words(const std::string& s) {
  std::vector<std::string> words;
  std::string cur;
  bool in_quote = false, have = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      in_quote = !in_quote;
      have = true;
    } else if (c == '\\' && i + 1 < s.size()) {
      cur += s[++i];
      have = true;
    } else if (!in_quote && (c == ' ' || c == '\t')) {
      if (have) words.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) words.push_back(cur);
  return words;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Text of a section: its lines, each with its newline; "-n" drops the last
// newline.  Escapes \t \r \e \xHH and \\ are decoded when "-x" is given.
std::string decode(const std::string& text, bool escapes) {
  if (!escapes) return text;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      switch (n) {
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 'e': out += '\x1b'; break;
        case '\\': out += '\\'; break;
        case 'x': {
          // The two hex digits follow i, which stands on the x. Skipping them here and one more in
          // the loop step lands on the next character, so \x1b[ gives ESC and then the bracket.
          out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
          i += 2;
          break;
        }
        // An unknown escape keeps its backslash, so \q stays two characters.
        default: out += '\\'; out += n;
      }
    } else {
      out += text[i];
    }
  }
  return out;
}

// The values of a repeat block's "--- repeat: ..." line: "N" (N times, no
// placeholder), "NAME=FROM..TO" or "NAME=FROM..TO/STEP" (integers), or
// "NAME=a,b,c".  False when the line is not of that form.
bool repeat_values(const std::string& spec, std::string& name, std::vector<std::string>& values) {
  size_t eq = spec.find('=');
  auto all_digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789-") == std::string::npos;
  };
  if (eq == std::string::npos) {
    if (!all_digits(spec)) return false;
    name.clear();
    values.assign(static_cast<size_t>(std::atol(spec.c_str())), "");
    return true;
  }
  name = trim(spec.substr(0, eq));
  std::string list = trim(spec.substr(eq + 1));
  if (name.empty() || list.empty()) return false;
  values.clear();
  size_t dots = list.find("..");
  if (dots != std::string::npos) {
    std::string from = list.substr(0, dots), to = list.substr(dots + 2), step = "1";
    size_t slash = to.find('/');
    if (slash != std::string::npos) {
      step = to.substr(slash + 1);
      to = to.substr(0, slash);
    }
    if (!all_digits(from) || !all_digits(to) || !all_digits(step) || std::atol(step.c_str()) <= 0) return false;
    for (long v = std::atol(from.c_str()); v <= std::atol(to.c_str()); v += std::atol(step.c_str()))
      values.push_back(std::to_string(v));
    return true;
  }
  for (size_t start = 0;;) {
    size_t comma = list.find(',', start);
    values.push_back(trim(list.substr(start, comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// The text of a repeat block, once for each value, with every {NAME} in it
// replaced by the value.
std::string expand_repeat(const std::string& block, const std::string& name, const std::vector<std::string>& values) {
  std::string out;
  const std::string placeholder = "{" + name + "}";
  for (const std::string& v : values) {
    std::string text = block;
    if (!name.empty())
      for (size_t at = 0; (at = text.find(placeholder, at)) != std::string::npos; at += v.size())
        text.replace(at, placeholder.size(), v);
    out += text;
  }
  return out;
}

std::vector<Case> parse(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    std::exit(2);
  }
  std::vector<Case> cases;
  std::string line;
  int lineno = 0;
  std::string section;  // current text section
  std::string section_arg;
  bool no_newline = false, escapes = false;
  std::string buffer;
  // A repeat block of the current text section, while it is read.
  bool repeating = false;
  std::string repeat_name, repeat_block;
  std::vector<std::string> repeat_list;
  auto flush = [&]() {
    if (section.empty() || cases.empty()) return;
    Case& c = cases.back();
    std::string text = buffer;
    if (no_newline && !text.empty() && text.back() == '\n') text.pop_back();
    text = decode(text, escapes);
    if (section == "stdin") {
      c.has_stdin = true;
      c.stdin_text = text;
    } else if (section == "stdout") {
      c.out.text = text;
    } else if (section == "stderr") {
      c.err.text = text;
    } else if (section == "file") {
      c.files.emplace_back(section_arg, text);
    } else if (section == "expect-file") {
      c.expect_files.emplace_back(section_arg, text);
    }
    section.clear();
    buffer.clear();
  };
  while (std::getline(in, line)) {
    ++lineno;
    if (line.rfind("===", 0) == 0) {
      if (repeating) {
        std::cerr << path << ":" << lineno << ": a repeat block without its '--- end'\n";
        std::exit(2);
      }
      // Blank lines before the next case separate cases; they are not text.
      while (buffer.size() >= 2 && buffer.compare(buffer.size() - 2, 2, "\n\n") == 0) buffer.pop_back();
      if (buffer == "\n") buffer.clear();
      flush();
      Case c;
      c.name = trim(line.substr(3));
      c.line = lineno;
      cases.push_back(c);
      continue;
    }
    if (line.rfind("---", 0) == 0 && !cases.empty()) {
      std::string directive = trim(line.substr(3));
      if (directive.rfind("repeat", 0) == 0 && !section.empty() && !repeating) {
        size_t colon = directive.find(':');
        if (colon == std::string::npos || trim(directive.substr(0, colon)) != "repeat" ||
            !repeat_values(trim(directive.substr(colon + 1)), repeat_name, repeat_list)) {
          std::cerr << path << ":" << lineno << ": bad repeat line '" << line << "'\n";
          std::exit(2);
        }
        repeating = true;
        repeat_block.clear();
        continue;
      }
      if (directive == "end" && repeating) {
        buffer += expand_repeat(repeat_block, repeat_name, repeat_list);
        repeating = false;
        continue;
      }
      if (repeating || directive == "end" || directive.rfind("repeat", 0) == 0) {
        std::cerr << path << ":" << lineno << ": '" << line
                  << "': a repeat block lies inside a text section and ends with '--- end'\n";
        std::exit(2);
      }
      flush();
      Case& c = cases.back();
      std::string rest = trim(line.substr(3));
      std::string key = rest, value;
      size_t colon = rest.find(':');
      if (colon != std::string::npos) {
        key = trim(rest.substr(0, colon));
        value = trim(rest.substr(colon + 1));
      }
      std::vector<std::string> words = split_words(key);
      std::string head = words.empty() ? "" : words[0];
      no_newline = false;
      escapes = false;
      section_arg.clear();
      for (size_t i = 1; i < words.size(); ++i) {
        if (words[i] == "-n") no_newline = true;
        else if (words[i] == "-x") escapes = true;
        else section_arg = words[i];
      }
      if (head == "args") {
        c.args = split_words(value);
      } else if (head == "env") {
        size_t eq = value.find('=');
        c.env.emplace_back(value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1));
      } else if (head == "status") {
        c.status = std::atoi(value.c_str());
      } else if (head == "stdout" && value == "any") {
        c.out.any = true;
      } else if (head == "stdout" && (value == "full" || value == "closed")) {
        c.out.any = true;
        c.stdout_to = value;
      } else if (head == "stderr" && value == "any") {
        c.err.any = true;
      } else if (head == "stderr" && value == "merged") {
        c.merged = true;
        c.keep_banner = true;
      } else if (head == "banner") {
        c.keep_banner = true;
      } else if (head == "same-dir") {
        c.same_dir = true;
      } else if (head == "stdin" || head == "stdout" || head == "stderr" || head == "file" ||
                 head == "expect-file") {
        section = head;
      } else {
        std::cerr << path << ":" << lineno << ": unknown section '" << head << "'\n";
        std::exit(2);
      }
      continue;
    }
    if (repeating) repeat_block += line + "\n";
    else if (!section.empty()) buffer += line + "\n";
  }
  if (repeating) {
    std::cerr << path << ": a repeat block without its '--- end'\n";
    std::exit(2);
  }
  flush();
  return cases;
}

// Drops the banner: the version line, two credit lines and the blank line.
std::string strip_banner(const std::string& err) {
  if (err.rfind("VORLE version", 0) != 0) return err;
  size_t pos = 0;
  for (int i = 0; i < 4 && pos != std::string::npos; ++i) {
    pos = err.find('\n', pos);
    if (pos != std::string::npos) ++pos;
  }
  return pos == std::string::npos ? "" : err.substr(pos);
}

std::string read_file(const fs::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  ok = static_cast<bool>(in);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Makes control characters visible in a failure report. A newline shows as \n followed by a real
// line break, so a missing final newline can be seen. The loop variable is unsigned so that bytes
// from 0x80 up are not taken for negative values below 32; they pass unchanged.
std::string show(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '\n') out += "\\n\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else out += static_cast<char>(c);
  }
  return out;
}

// What one run of the interpreter left: its exit status, its standard output
// and standard error (banner included), and the content of each file the case
// expects (absent when the run did not write it).
struct Outcome {
  bool timed_out = false;
  int status = 0;
  std::string out, err;
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
};

// The working directory of a case: made here unless the case runs in the
// one the case before it left (same_dir); the case's files are written in it.
bool prepare_dir(const Case& c, std::string& dir_path) {
  if (!c.same_dir || dir_path.empty()) {
    char tmpl[] = "/tmp/vorle-case-XXXXXX";
    char* made = mkdtemp(tmpl);
    if (!made) {
      perror("mkdtemp");
      return false;
    }
    dir_path = made;
  }
  fs::path work(dir_path);
  for (auto& [name, text] : c.files) {
    fs::path p = work / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  return true;
}

// Removes the working directory unless the case after this one runs in it.
void finish_dir(std::string& dir_path, bool keep_dir) {
  if (keep_dir) return;
  std::error_code ec;
  fs::remove_all(dir_path, ec);
  dir_path.clear();
}

// Runs the interpreter once for the case in dir.  eval_mode, when given, is
// put in the environment as VORLE_EVAL; otherwise VORLE_EVAL is left as the
// runner found it (unset_eval drops it).
Outcome execute(const std::string& vorle, const Case& c, double timeout_s, const std::string& dir_path,
                const char* eval_mode, bool unset_eval) {
  Outcome result;
  const char* dir = dir_path.c_str();
  fs::path work(dir);
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) {
    perror("pipe");
    std::exit(2);
  }
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(127);
    if (c.has_stdin) {
      dup2(in_pipe[0], 0);
    } else {
      int devnull = open("/dev/null", O_RDONLY);
      dup2(devnull, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(c.merged ? out_pipe[1] : err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
    if (c.stdout_to == "full") {
      int full = open("/dev/full", O_WRONLY);
      if (full < 0) _exit(127);
      dup2(full, 1);
      close(full);
    } else if (c.stdout_to == "closed") {
      close(1);
    }
    setenv("HOME", dir, 1);
    unsetenv("VORLEPATH");
    if (unset_eval) unsetenv("VORLE_EVAL");
    if (eval_mode) setenv("VORLE_EVAL", eval_mode, 1);
    for (auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(vorle.c_str()));
    for (auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(vorle.c_str(), argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  std::string& out = result.out;
  std::string& err = result.err;
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (!c.has_stdin || c.stdin_text.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  auto start = std::chrono::steady_clock::now();
  int open_fds = 2;
  while (open_fds > 0 || in_fd >= 0) {
    std::vector<pollfd> fds;
    if (out_pipe[0] >= 0) fds.push_back({out_pipe[0], POLLIN, 0});
    if (err_pipe[0] >= 0) fds.push_back({err_pipe[0], POLLIN, 0});
    if (in_fd >= 0) fds.push_back({in_fd, POLLOUT, 0});
    if (fds.empty()) break;
    int r = poll(fds.data(), fds.size(), 200);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (elapsed > timeout_s) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (r <= 0) continue;
    for (auto& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in_fd) {
        ssize_t n = write(in_fd, c.stdin_text.data() + written, c.stdin_text.size() - written);
        if (n > 0) written += static_cast<size_t>(n);
        if (n < 0 && errno != EAGAIN) written = c.stdin_text.size();
        if (written >= c.stdin_text.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t n = read(p.fd, buf, sizeof buf);
      std::string& dest = (p.fd == out_pipe[0]) ? out : err;
      if (n > 0) {
        dest.append(buf, static_cast<size_t>(n));
      } else {
        close(p.fd);
        if (p.fd == out_pipe[0]) out_pipe[0] = -1;
        else err_pipe[0] = -1;
        --open_fds;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  if (out_pipe[0] >= 0) close(out_pipe[0]);
  if (err_pipe[0] >= 0) close(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  for (auto& [name, text] : c.expect_files) {
    bool ok = false;
    std::string actual = read_file(work / name, ok);
    result.files.emplace_back(name, ok ? std::optional<std::string>(actual) : std::nullopt);
  }
  return result;
}

// Runs one case and compares what it left with what the case expects.
bool run_case(const std::string& vorle, const Case& c, double timeout_s, std::string& dir_path, bool keep_dir) {
  if (!prepare_dir(c, dir_path)) return false;
  Outcome r = execute(vorle, c, timeout_s, dir_path, nullptr, false);
  finish_dir(dir_path, keep_dir);
  std::vector<std::string> problems;
  if (r.timed_out) problems.push_back("timed out after " + std::to_string(static_cast<int>(timeout_s)) + " s");
  if (!r.timed_out && r.status != c.status)
    problems.push_back("exit status " + std::to_string(r.status) + ", expected " + std::to_string(c.status));
  std::string err_cmp = c.keep_banner ? r.err : strip_banner(r.err);
  if (!c.out.any && r.out != c.out.text)
    problems.push_back("stdout differs\n--- expected:\n" + show(c.out.text) + "\n--- actual:\n" + show(r.out));
  if (!c.err.any && err_cmp != c.err.text)
    problems.push_back("stderr differs\n--- expected:\n" + show(c.err.text) + "\n--- actual:\n" + show(err_cmp));
  for (size_t i = 0; i < c.expect_files.size(); ++i) {
    const auto& [name, text] = c.expect_files[i];
    const std::optional<std::string>& actual = r.files[i].second;
    if (!actual) problems.push_back("file " + name + " was not written");
    else if (*actual != text)
      problems.push_back("file " + name + " differs\n--- expected:\n" + show(text) + "\n--- actual:\n" + show(*actual));
  }
  if (problems.empty()) return true;
  std::cout << "FAIL: " << c.name << " (line " << c.line << ")\n";
  for (auto& p : problems) std::cout << "  " << p << "\n";
  return false;
}

// ---- Differential mode -----------------------------------------------------
//
// Each case runs twice, once with VORLE_EVAL=classic and once without it, and
// the two runs are compared with each other.  What legitimately differs from
// run to run or between the evaluators is masked first in both: the address
// in a printed "#<...: #7f3a...>" form, the figures of ROOM, of a *GC-FLAG*
// report and of TIME.

bool hex_digit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

bool dec_digit(char ch) { return ch >= '0' && ch <= '9'; }

// Replaces, after every occurrence of label, the blanks and the number that
// follow it (digits, with '.' when fraction is set) by " N".
void mask_after(std::string& s, const std::string& label, bool fraction) {
  for (size_t at = s.find(label); at != std::string::npos; at = s.find(label, at + 1)) {
    size_t p = at + label.size();
    size_t q = p;
    while (q < s.size() && s[q] == ' ') ++q;
    size_t digits = q;
    while (q < s.size() && (dec_digit(s[q]) || (fraction && s[q] == '.' && q > digits))) ++q;
    if (q == digits) continue;
    s.replace(p, q - p, " N");
  }
}

// Replaces the number just before every occurrence of label by "N".
void mask_before(std::string& s, const std::string& label) {
  for (size_t at = s.find(label); at != std::string::npos; at = s.find(label, at + 1)) {
    size_t p = at;
    while (p > 0 && dec_digit(s[p - 1])) --p;
    if (p == at) continue;
    s.replace(p, at - p, "N");
    at = p + 1;
  }
}

// The masks of the differential mode, applied to both runs' texts.
std::string mask_run_figures(const std::string& s) {
  // "#<Closure-FOO: #7f3a5c2f0>", "#<a POINT: #55e0...>": the identity part.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, ": #") == 0) {
      size_t q = i + 3;
      while (q < s.size() && hex_digit(s[q])) ++q;
      if (q > i + 3 && q < s.size() && s[q] == '>') {
        out += ": #ADDR>";
        i = q + 1;
        continue;
      }
    }
    out += s[i++];
  }
  // ROOM: the node and free counts, segments, memory, collections and time.
  for (const char* label : {"Nodes:", "Free nodes:", "Segments:", "Allocate:", "Total:", "Collections:", "Time (sec):"})
    mask_after(out, label, false);
  // A *GC-FLAG* report: "[ gc: total N, M free ]".
  mask_after(out, "[ gc: total", false);
  mask_before(out, " free ]");
  // TIME: "The evaluation took 0.02 seconds."
  mask_after(out, "The evaluation took", true);
  return out;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> lines;
  std::istringstream in(s);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  if (!s.empty() && s.back() != '\n') lines.back() += "<no newline>";
  return lines;
}

// The lines around the first place where two texts differ, from each.
std::string first_difference(const std::string& a, const std::string& b) {
  std::vector<std::string> la = lines_of(a), lb = lines_of(b);
  size_t i = 0;
  while (i < la.size() && i < lb.size() && la[i] == lb[i]) ++i;
  size_t from = i >= 2 ? i - 2 : 0;
  std::string text = "first difference at line " + std::to_string(i + 1) + "\n";
  for (auto [label, lines] : {std::pair{"classic", &la}, std::pair{"analysed", &lb}}) {
    text += std::string("--- ") + label + " (" + std::to_string(lines->size()) + " lines):\n";
    for (size_t k = from; k < lines->size() && k < i + 4; ++k)
      text += (k == i ? "> " : "  ") + show(lines->at(k)) + "\n";
    if (i >= lines->size()) text += "> <end>\n";
  }
  return text;
}

// Runs one case with VORLE_EVAL=classic and without VORLE_EVAL, each in its
// own directory chain, and compares the two runs.
bool run_differential(const std::string& vorle, const Case& c, double timeout_s, std::string dirs[2], bool keep_dir) {
  Outcome runs[2];
  for (int k = 0; k < 2; ++k) {
    if (!prepare_dir(c, dirs[k])) return false;
    runs[k] = execute(vorle, c, timeout_s, dirs[k], k == 0 ? "classic" : nullptr, true);
    finish_dir(dirs[k], keep_dir);
  }
  const Outcome &classic = runs[0], &analysed = runs[1];
  std::vector<std::string> problems;
  for (int k = 0; k < 2; ++k)
    if (runs[k].timed_out)
      problems.push_back(std::string(k == 0 ? "classic" : "analysed") + " run timed out after " +
                         std::to_string(static_cast<int>(timeout_s)) + " s");
  if (problems.empty()) {
    if (classic.status != analysed.status)
      problems.push_back("exit status " + std::to_string(classic.status) + " classic, " +
                         std::to_string(analysed.status) + " analysed");
    auto compare = [&](const char* what, const std::string& a, const std::string& b) {
      std::string ma = mask_run_figures(a), mb = mask_run_figures(b);
      if (ma != mb) {
        std::string text = first_difference(ma, mb);
        text.pop_back();
        problems.push_back(std::string(what) + " differs, " + text);
      }
    };
    compare("stdout", classic.out, analysed.out);
    compare("stderr", classic.err, analysed.err);
    for (size_t i = 0; i < classic.files.size(); ++i) {
      const std::string& name = classic.files[i].first;
      const auto &a = classic.files[i].second, &b = analysed.files[i].second;
      if (a.has_value() != b.has_value())
        problems.push_back("file " + name + " written only by the " + (a ? "classic" : "analysed") + " run");
      else if (a) compare(("file " + name).c_str(), *a, *b);
    }
  }
  if (problems.empty()) return true;
  std::cout << "DIFF: " << c.name << " (line " << c.line << ")\n";
  for (auto& p : problems) std::cout << "  " << p << "\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  bool differential = false;
  std::vector<std::string> skip;  // cases left out of a differential run
  while (!args.empty() && args[0].rfind("--", 0) == 0) {
    if (args[0] == "--differential") {
      differential = true;
      args.erase(args.begin());
    } else if (args[0] == "--skip" && args.size() > 1) {
      skip.push_back(args[1]);
      args.erase(args.begin(), args.begin() + 2);
    } else {
      break;
    }
  }
  if (args.size() < 2) {
    std::cerr << "usage: case_runner [--differential [--skip CASE-NAME]...] VORLE FILE.case [CASE-NAME]\n";
    return 2;
  }
  std::string vorle = fs::absolute(args[0]).string();
  std::vector<Case> cases = parse(args[1]);
  const char* only = args.size() > 2 ? args[2].c_str() : nullptr;
  double timeout_s = 60;  // generous: the suite runs in parallel on loaded machines
  if (const char* t = std::getenv("VORLE_CASE_TIMEOUT")) timeout_s = std::atof(t);
  int passed = 0, failed = 0, skipped = 0;
  std::string dir, dirs[2];
  bool skipping = false;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    if (only && c.name != only) continue;
    bool keep = !only && i + 1 < cases.size() && cases[i + 1].same_dir;
    if (differential) {
      // A skipped case takes the cases that run in its directory with it.
      if (std::find(skip.begin(), skip.end(), c.name) != skip.end() || (skipping && c.same_dir)) {
        skipping = true;
        ++skipped;
        continue;
      }
      skipping = false;
      if (run_differential(vorle, c, timeout_s, dirs, keep)) ++passed;
      else ++failed;
    } else {
      if (run_case(vorle, c, timeout_s, dir, keep)) ++passed;
      else ++failed;
    }
  }
  if (differential) {
    std::cout << passed << " the same, " << failed << " different";
    if (skipped) std::cout << ", " << skipped << " skipped";
    std::cout << "\n";
  } else {
    std::cout << passed << " passed, " << failed << " failed\n";
  }
  return failed == 0 && passed > 0 ? 0 : 1;
}
