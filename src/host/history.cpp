// The line editor's history and its file.
//
// The file holds one entry a line, oldest first.  Each accepted line is
// appended to it at once; when it would grow beyond HISTORY_ENTRIES lines it
// is written anew from its own last lines, through a temporary file that is
// renamed over it, so that an interrupted write never leaves half a file.
// Sessions running at once share the file: each reads it again under a lock
// before it writes, so none drops the lines of another.
// Only a plain file is read or written: a symbolic link, a folder or a
// device in its place turns the file off for the session.  A new file is
// created readable by its owner alone.
#include "host/history.h"

#include <fcntl.h>
#include <sys/file.h>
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

// Opens the file; -1 when it is not a plain file or cannot be opened.
// O_NOFOLLOW keeps a link in its place from being followed; O_NONBLOCK keeps
// a FIFO from blocking the open.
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

// Opens the file for appending, created when missing, and takes its lock:
// every session that writes the file holds it from reading the file to the
// end of its write, so no session's line is lost to another's rewrite.  A
// rewrite replaces the file by another one, so the lock taken may belong to
// a file no longer in place: then the one in place is opened again.  Each
// such retry means another session has written meanwhile, so sessions
// typing at full speed may pass the lock round many times; the bound only
// guards against a file that never holds still.
int open_locked() {
  for (int attempt = 0; attempt < 100000; ++attempt) {
    int fd = open_plain(O_RDWR | O_APPEND | O_CREAT);
    if (fd < 0) return -1;
    int r;
    do r = flock(fd, LOCK_EX);
    while (r != 0 && errno == EINTR);
    struct stat held, named;
    if (r == 0 && fstat(fd, &held) == 0 && lstat(file_name.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    close(fd);
    if (r != 0) return -1;
  }
  return -1;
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

// What the file holds now: its usable lines, oldest first (the last
// HISTORY_ENTRIES of them), and whether it must be written anew (it holds
// more lines than that, or garbage, or more than is read of it).
struct FileLines {
  std::deque<std::string> lines;
  int count = 0;
  bool needs_rewrite = false;
};

FileLines read_lines(int fd) {
  FileLines f;
  struct stat st;
  if (fstat(fd, &st) != 0) return f;
  bool cut = st.st_size > HISTORY_READ_LIMIT;
  lseek(fd, cut ? st.st_size - HISTORY_READ_LIMIT : 0, SEEK_SET);
  std::string text;
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > static_cast<size_t>(HISTORY_READ_LIMIT)) break;
  }
  size_t start = 0;
  if (cut) {
    // The first line read is only the end of a line.
    size_t nl = text.find('\n');
    start = nl == std::string::npos ? text.size() : nl + 1;
    f.needs_rewrite = true;
  }
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    std::string entry = text.substr(start, end - start);
    if (!entry.empty() && entry.back() == '\r') entry.pop_back();
    ++f.count;
    if (usable_line(entry)) {
      f.lines.push_back(entry);
      if (f.lines.size() > static_cast<size_t>(HISTORY_ENTRIES)) f.lines.pop_front();
    } else {
      f.needs_rewrite = true;
    }
    start = end + 1;
  }
  if (f.count > HISTORY_ENTRIES) f.needs_rewrite = true;
  return f;
}

void read_file() {
  int fd = open_plain(O_RDONLY);
  if (fd < 0) {
    // A missing file is made at the first line; anything else is left alone.
    file_on = errno == ENOENT;
    return;
  }
  FileLines f = read_lines(fd);
  close(fd);
  for (std::string& line : f.lines) entries.push_front(std::move(line));
}

// Writes the lines (oldest first) through a temporary file renamed over the
// history file; the caller holds the lock.
bool rewrite_file(const std::deque<std::string>& lines) {
  std::string temp = file_name + "." + std::to_string(getpid()) + ".tmp";
  unlink(temp.c_str());  // a stale one; a link is removed, not followed
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  bool ok = write_all(fd, text);
  ok = close(fd) == 0 && ok;
  // Only a plain file (or none) is replaced.
  struct stat st;
  if (lstat(file_name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) ok = false;
  if (!ok || rename(temp.c_str(), file_name.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// Adds a line to the file as it stands now, which other sessions may have
// written since: appended, or, when the file would pass HISTORY_ENTRIES
// lines (or holds garbage), the file's own last lines and this one written
// anew.
bool store_line(const std::string& line) {
  int fd = open_locked();
  if (fd < 0) return false;
  FileLines f = read_lines(fd);
  bool ok;
  if (f.needs_rewrite || f.count + 1 > HISTORY_ENTRIES) {
    f.lines.push_back(line);
    while (f.lines.size() > static_cast<size_t>(HISTORY_ENTRIES)) f.lines.pop_front();
    ok = rewrite_file(f.lines);
  } else {
    ok = write_all(fd, line + "\n");
  }
  close(fd);  // and the lock with it
  return ok;
}

}  // namespace

void history_reset() {
  entries.clear();
  file_name.clear();
  file_on = false;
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
  if (!store_line(line)) file_on = false;
}

}  // namespace vorle
