// The line editor's history and its file.
//
// The file holds one entry a line, oldest first.  Each accepted line is
// appended to it at once; when it would grow beyond HISTORY_ENTRIES lines it
// is written anew from the entries in memory, through a temporary file that
// is renamed over it, so that an interrupted write never leaves half a file.
// Only a plain file is read or written: a symbolic link, a folder or a
// device in its place turns the file off for the session.  A new file is
// created readable by its owner alone.
#include "host/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <string>

namespace vorle {

namespace {

// Only the end of a larger file is read.
constexpr off_t HISTORY_READ_LIMIT = 1 << 20;

std::deque<std::string> entries;  // newest first
std::string file_name;
bool file_on = false;
int file_lines = 0;          // lines in the file as far as this session knows
bool file_needs_rewrite = false;  // it held more lines than wanted, or garbage

// Opens the file for reading or appending; -1 when it is not a plain file
// or cannot be opened.  O_NOFOLLOW keeps a link in its place from being
// followed; O_NONBLOCK keeps a FIFO from blocking the open.
int open_plain(int flags) {
  int fd = open(file_name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool usable_line(const std::string& text) {
  if (text.empty() || text.size() > HISTORY_LINE_LIMIT) return false;
  for (unsigned char c : text)
    if (c < 32 || c == 127) return false;
  return true;
}

void read_file() {
  int fd = open_plain(O_RDONLY);
  if (fd < 0) {
    // A missing file is made at the first line; anything else is left alone.
    file_on = errno == ENOENT;
    return;
  }
  struct stat st;
  fstat(fd, &st);
  bool cut = st.st_size > HISTORY_READ_LIMIT;
  if (cut) lseek(fd, st.st_size - HISTORY_READ_LIMIT, SEEK_SET);
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > static_cast<size_t>(HISTORY_READ_LIMIT)) break;
  }
  close(fd);
  size_t start = 0;
  if (cut) {
    // The first line read is only the end of a line.
    size_t nl = text.find('\n');
    start = nl == std::string::npos ? text.size() : nl + 1;
    file_needs_rewrite = true;
  }
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string entry = text.substr(start, end - start);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    ++file_lines;
    if (usable_line(entry)) {
      entries.push_front(entry);
      if (entries.size() > static_cast<size_t>(HISTORY_ENTRIES)) entries.pop_back();
    } else {
      file_needs_rewrite = true;
    }
    start = end + 1;
  }
  if (file_lines > HISTORY_ENTRIES) file_needs_rewrite = true;
}

void append_line(const std::string& line) {
  int fd = open_plain(O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) {
    file_on = false;
    return;
  }
  if (!write_all(fd, line + "\n")) file_on = false;
  close(fd);
  ++file_lines;
}

void rewrite_file() {
  std::string temp = file_name + "." + std::to_string(getpid()) + ".tmp";
  unlink(temp.c_str());  // a stale one; a link is removed, not followed
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    file_on = false;
    return;
  }
  std::string text;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (usable_line(*it)) text += *it + "\n";
  bool ok = write_all(fd, text);
  ok = close(fd) == 0 && ok;
  // Only a plain file (or none) is replaced.
  struct stat st;
  if (lstat(file_name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ok = false;
  if (!ok || rename(temp.c_str(), file_name.c_str()) != 0) {
    unlink(temp.c_str());
    file_on = false;
    return;
  }
  file_lines = static_cast<int>(entries.size());
  file_needs_rewrite = false;
}

}  // namespace

void history_reset() {
  entries.clear();
  file_name.clear();
  file_on = false;
  file_lines = 0;
  file_needs_rewrite = false;
}

void history_open_file() {
  history_reset();
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return;
  file_name = home;
  if (file_name.back() != '/') file_name += '/';
  file_name += ".vorle_history";
  file_on = true;
  read_file();
}

int history_count() { return static_cast<int>(entries.size()); }

const std::string& history_entry(int i) { return entries[static_cast<size_t>(i)]; }

void history_add(const std::string& line) {
  entries.push_front(line);
  if (entries.size() > static_cast<size_t>(HISTORY_ENTRIES)) entries.pop_back();
  // A line the file could not give back (a control character from a
  // completion, say) stays in memory only.
  if (!file_on || !usable_line(line)) return;
  if (file_needs_rewrite || file_lines + 1 > HISTORY_ENTRIES)
    rewrite_file();
  else
    append_line(line);
}

}  // namespace vorle
