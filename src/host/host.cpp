// The file table, file names, text and byte I/O, time, random steps, and the
// start and end of the host layer.
#include "host/host.h"

#include "host/console.h"
#include "host/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace vorle {

char* native_stack_base = nullptr;
long native_stack_budget = NATIVE_STACK_WANTED;
bool stdin_is_terminal = false;
uint64_t stdin_characters_read = 0;
bool stdout_is_terminal = false;
bool line_client = false;
int transcript_handle = -1;
bool host_output_lost = false;

HostHooks host_hooks = {nullptr, nullptr};

namespace {

// Set once a failed write or flush of standard output has been reported
// (by the caller that received the failure), so that the end of the program
// does not report the same loss again.
bool stdout_loss_reported = false;

// Notes a failed write, flush or close on a handle.  Output lost on
// standard output or on the transcript makes the program end with a
// non-zero status.
void note_failed_output(int handle) {
  if (handle == 1) {
    host_output_lost = true;
    stdout_loss_reported = true;
  } else if (handle >= 0 && handle == transcript_handle) {
    host_output_lost = true;
  }
}

struct FileEntry {
  FILE* file = nullptr;    // nullptr: the entry is free
  char* name = nullptr;    // malloc'd canonical name
  char* buffer = nullptr;  // malloc'd stdio buffer of a file this layer opened
  bool writable = false;   // opened for output: its close may lose output
  int64_t lines = 0;       // newlines read through the text input functions
};

// Files opened here get a buffer large enough that reading or writing a
// large file costs few system calls.
constexpr size_t FILE_BUFFER_BYTES = 64 * 1024;

FileEntry file_table[HOST_FILES];

bool valid_handle(int h) { return h >= 0 && h < HOST_FILES && file_table[h].file != nullptr; }

bool is_standard_stream(FILE* f) { return f == stdin || f == stdout || f == stderr; }

// A failure of the host's own, signalled through the hook.
[[noreturn]] void host_fail(HostFailure failure) {
  if (host_hooks.fail) host_hooks.fail(failure);
  std::fputs(failure == HostFailure::insufficient_memory ? "error: insufficient memory\n"
                                                          : "error: too many open files\n",
             stderr);
  std::abort();
}

// A copy of a text on the process heap; "insufficient memory" when the heap
// refuses.
char* heap_copy(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (!copy) host_fail(HostFailure::insufficient_memory);
  std::memcpy(copy, text, n);
  return copy;
}

void free_entry(int h) {
  std::free(file_table[h].name);
  std::free(file_table[h].buffer);
  file_table[h].name = nullptr;
  file_table[h].buffer = nullptr;
  file_table[h].file = nullptr;
  file_table[h].writable = false;
  file_table[h].lines = 0;
}

// Closes (or, for the process's own streams, flushes) the file of an entry
// and frees it; false when buffered output could not be written.
bool close_entry(int h) {
  FILE* f = file_table[h].file;
  bool ok;
  // The process's standard streams stay open underneath: the console keeps
  // reading standard input, and a later open must not take over their
  // descriptors.
  if (is_standard_stream(f)) {
    ok = std::fflush(f) == 0 && !std::ferror(f);
    std::clearerr(f);
  } else {
    ok = !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
  }
  // Only output can be lost; a read error is not the closer's concern.
  if (!file_table[h].writable) ok = true;
  free_entry(h);
  return ok;
}

// "error: write failed - "name"" on the console, for failures that have no
// caller to signal to.
void report_lost_output(const char* name) {
  console_write_raw("error: write failed - \"");
  console_write_raw(name ? name : "");
  console_write_raw("\"\n");
  console_flush();
}

// Opens a file as fopen does with the mode and "b", except that the open
// itself never waits: a FIFO opened for reading opens at once (and reads as
// ended while no program writes to it), one opened for writing only while a
// program reads it; a device that would wait for a carrier opens at once.
// The file then blocks as usual.  A directory opens for reading on this
// host but holds no text: it does not open.
FILE* open_without_waiting(const char* name, const char* mode) {
  bool update = std::strchr(mode, '+') != nullptr;
  int flags;
  switch (mode[0]) {
    case 'r': flags = update ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; break;
    case 'a': flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  int fd;
  do fd = ::open(name, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  struct stat st;
  int status = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::string binary_mode = std::string(mode) + "b";
  FILE* f = fdopen(fd, binary_mode.c_str());
  if (!f) ::close(fd);
  return f;
}

int find_free_handle() {
  for (int pass = 0; pass < 2; ++pass) {
    for (int h = 0; h < HOST_FILES; ++h)
      if (file_table[h].file == nullptr) return h;
    // The collector closes the files of unreachable streams.
    if (pass == 0 && host_hooks.collect) host_hooks.collect();
  }
  host_fail(HostFailure::too_many_open_files);
}

// Time: seconds at start, and milliseconds spent waiting for keys.
int64_t start_seconds = -1;
int64_t waited_ms = 0;

void now(int64_t& seconds, int64_t& micros) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  seconds = ts.tv_sec;
  micros = ts.tv_nsec / 1000;
}

void record_start_time() {
  int64_t micros;
  now(start_seconds, micros);
  waited_ms = 0;
}

}  // namespace

void host_claim_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int flags = fd == 2 ? O_WRONLY : O_RDONLY;
    int opened = open("/dev/null", flags);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void host_files_init() {
  for (int h = 0; h < HOST_FILES; ++h) {
    if (file_table[h].file) close_entry(h);
  }
  static const char* const names[3] = {"(stdin)", "(stdout)", "(console)"};
  FILE* const files[3] = {stdin, stdout, stderr};
  for (int h = 0; h < 3; ++h) {
    file_table[h].file = files[h];
    file_table[h].name = heap_copy(names[h]);
    file_table[h].writable = h != 0;
  }
  if (start_seconds < 0) record_start_time();
}

FILE* host_file(int handle) { return valid_handle(handle) ? file_table[handle].file : nullptr; }

const char* host_file_name(int handle) { return valid_handle(handle) ? file_table[handle].name : nullptr; }

int host_open(const char* name, const char* mode) {
  int h = find_free_handle();
  std::string canonical;
  char* stored = heap_copy(host_truename(name, canonical) ? canonical.c_str() : name);
  FILE* f = open_without_waiting(name, mode);
  if (!f) {
    std::free(stored);
    return -1;
  }
  // Without a buffer of its own the file keeps the library's default one.
  char* buffer = static_cast<char*>(std::malloc(FILE_BUFFER_BYTES));
  if (buffer && std::setvbuf(f, buffer, _IOFBF, FILE_BUFFER_BYTES) != 0) {
    std::free(buffer);
    buffer = nullptr;
  }
  file_table[h].file = f;
  file_table[h].name = stored;
  file_table[h].buffer = buffer;
  file_table[h].writable = std::strpbrk(mode, "wa+") != nullptr;
  return h;
}

bool host_close(int handle) {
  if (!valid_handle(handle)) return true;
  bool ok = close_entry(handle);
  if (!ok) note_failed_output(handle);
  return ok;
}

void host_close_collected(int handle) {
  if (!valid_handle(handle)) return;
  std::string name = file_table[handle].name ? file_table[handle].name : "";
  if (!close_entry(handle)) report_lost_output(name.c_str());
}

void host_close_all() {
  for (int h = 3; h < HOST_FILES; ++h) {
    if (!valid_handle(h)) continue;
    std::string name = file_table[h].name ? file_table[h].name : "";
    if (!close_entry(h)) report_lost_output(name.c_str());
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::clearerr(stdout);
    host_output_lost = true;
    if (!stdout_loss_reported) report_lost_output("(stdout)");
    stdout_loss_reported = true;
  }
}

bool host_flush(int handle) {
  FILE* f = host_file(handle);
  if (!f) return true;
  bool ok = std::fflush(f) == 0 && !std::ferror(f);
  std::clearerr(f);
  if (!ok) note_failed_output(handle);
  return ok;
}

int64_t host_tell(int handle) {
  FILE* f = host_file(handle);
  if (!f) return -1;
  off_t pos = ftello(f);
  return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

bool host_seek(int handle, int64_t offset, HostSeek from) {
  FILE* f = host_file(handle);
  if (!f) return false;
  int whence = from == HostSeek::START ? SEEK_SET : from == HostSeek::END ? SEEK_END : SEEK_CUR;
  return fseeko(f, static_cast<off_t>(offset), whence) == 0;
}

bool host_is_directory(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISDIR(st.st_mode);
}

bool host_file_exists(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && !S_ISDIR(st.st_mode);
}

bool host_is_regular_file(const char* name) {
  struct stat st;
  return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

HostRemove host_delete_file(const char* name) {
  if (unlink(name) == 0) return HostRemove::OK;
  return (errno == EACCES || errno == EPERM) ? HostRemove::ACCESS_DENIED : HostRemove::FAILED;
}

int host_path_open(const char* name) {
  const char* path = std::getenv("VORLEPATH");
  bool both_separators = std::strchr(name, '/') && std::strchr(name, '\\');
  // An absolute name is found only where it says.
  if (!path || both_separators || name[0] == '/') return host_open(name, "r");
  const char* p = path;
  for (;;) {
    const char* e = p;
    while (*e && *e != ';' && *e != ' ') ++e;
    std::string candidate(p, e);
    if (!candidate.empty() && candidate.back() != '/' && candidate.back() != '\\') candidate += '/';
    candidate += name;
    if (candidate.size() <= static_cast<size_t>(HOST_PATH_CANDIDATE_MAX)) {
      int h = host_open(candidate.c_str(), "r");
      if (h >= 0) return h;
    }
    if (*e == '\0') break;
    p = e + 1;
  }
  return host_open(name, "r");
}

std::string host_backup_name(const char* name) {
  std::string backup(name);
  size_t i = backup.size();
  while (i > 0) {
    char c = backup[i - 1];
    if (c == '.') {
      backup.erase(i - 1);
      break;
    }
    if (c == '/' || c == '\\') break;
    --i;
  }
  backup += ".bak";
  return backup;
}

bool host_backup(const char* name) {
  std::string backup = host_backup_name(name);
  // A file that already carries the backup name cannot be backed up: removing
  // "the older backup" would remove the file itself.
  if (backup == name) return false;
  // The rename replaces an older backup in one step, so that when it fails
  // both the file and the older backup are still there.  A directory of the
  // backup name is never replaced.
  if (host_is_directory(backup.c_str())) return false;
  return std::rename(name, backup.c_str()) == 0;
}

bool host_truename(const char* name, std::string& out) {
  std::vector<std::string> parts;
  auto add_components = [&parts](const char* text) {
    const char* p = text;
    while (*p) {
      while (*p == '/') ++p;
      const char* e = p;
      while (*e && *e != '/') ++e;
      std::string part(p, e);
      p = e;
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (parts.empty()) return false;  // no parent above the root
        parts.pop_back();
        continue;
      }
      parts.push_back(std::move(part));
    }
    return true;
  };
  if (name[0] != '/') {
    // The current folder may be deeper than any fixed buffer holds.
    std::vector<char> cwd(PATH_MAX);
    while (!getcwd(cwd.data(), cwd.size())) {
      if (errno != ERANGE || cwd.size() > (size_t{1} << 24)) return false;
      cwd.resize(cwd.size() * 2);
    }
    if (cwd[0] != '/') return false;
    add_components(cwd.data());
  }
  if (!add_components(name)) return false;
  std::string result;
  for (const std::string& part : parts) {
    result += '/';
    result += part;
  }
  size_t n = std::strlen(name);
  if (result.empty() || n == 0 || name[n - 1] == '/') result += '/';
  out = std::move(result);
  return true;
}

// The program runs on one thread, so the files are used without the
// library's locking.
int host_text_getc(int handle) {
  FILE* f = host_file(handle);
  if (!f) return -1;
  int c;
  do c = getc_unlocked(f);
  while (c == '\r');
  if (c == EOF) return -1;
  if (c == '\n') ++file_table[handle].lines;
  if (f == stdin) ++stdin_characters_read;
  return c;
}

int64_t host_text_lines(int handle) { return valid_handle(handle) ? file_table[handle].lines : 0; }

int host_peek_byte(int handle) {
  FILE* f = host_file(handle);
  if (!f) return -1;
  int c = getc_unlocked(f);
  if (c == EOF) return -1;
  std::ungetc(c, f);
  return c;
}

// A failed write is reported once, by the result: the error indicator is
// cleared again, so that a later close does not count it a second time.
bool host_text_putc(int c, int handle) {
  FILE* f = host_file(handle);
  if (!f) return false;
  if (putc_unlocked(c, f) != EOF) return true;
  std::clearerr(f);
  note_failed_output(handle);
  return false;
}

HostLine host_text_read_line(int handle, std::string& line, size_t max) {
  line.clear();
  FILE* f = host_file(handle);
  if (!f) return HostLine::END;
  uint64_t taken = 0;
  HostLine result = HostLine::END;
  for (;;) {
    if (line.size() >= max) {
      result = HostLine::PART;
      break;
    }
    int c = getc_unlocked(f);
    if (c == '\r') continue;
    if (c == EOF) {
      if (!line.empty()) result = HostLine::LAST;
      break;
    }
    ++taken;
    if (c == '\n') {
      ++file_table[handle].lines;
      result = HostLine::LINE;
      break;
    }
    line += static_cast<char>(c);
  }
  if (f == stdin) stdin_characters_read += taken;
  return result;
}

int host_byte_getc(int handle) {
  FILE* f = host_file(handle);
  if (!f) return -1;
  int c = getc_unlocked(f);
  return c == EOF ? -1 : c;
}

bool host_byte_putc(int c, int handle) { return host_text_putc(c, handle); }

int64_t real_time() {
  if (start_seconds < 0) record_start_time();
  int64_t seconds, micros;
  now(seconds, micros);
  return (seconds - start_seconds) * 1000 + micros / 1000;
}

int64_t run_time() { return real_time() - waited_ms; }

void host_add_waited_time(int64_t ms) { waited_ms += ms; }

void host_sleep_ms(int64_t ms) {
  if (ms <= 0) return;
  int64_t start = real_time();
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  waited_ms += real_time() - start;
}

int64_t host_physical_memory() {
  long pages = sysconf(_SC_PHYS_PAGES);
  long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return 0;
  return static_cast<int64_t>(pages) * page_size;
}

int32_t host_random(int32_t seed) {
  constexpr int32_t a = 16807, m = 2147483647, q = 127773, r = 2836;
  if (seed == 0) seed = 1;
  int32_t hi = seed / q;
  int32_t lo = seed % q;
  int32_t t = a * lo - r * hi;
  if (t < 0) t += m;
  return t;
}

void host_init(const char* banner, char* stack_base) {
  native_stack_base = stack_base ? stack_base : static_cast<char*>(__builtin_frame_address(0));
  record_start_time();
  stdin_is_terminal = isatty(0) == 1;
  stdout_is_terminal = isatty(1) == 1;
  // Past a file size limit (ulimit -f) a write fails with EFBIG, which the
  // writer reports, instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  line_client = stdin_is_terminal && terminal_client_is_line_oriented();
  if (line_client)
    terminal_take_interrupts();
  else
    terminal_set_raw();
  console_reset();
  // The history of earlier sessions, for a person at the line editor.
  if (stdin_is_terminal && !line_client) history_open_file();
  console_write_raw(banner);
  console_write_raw("\n");
  console_flush();
}

void host_finish() {
  host_close_all();
  console_flush();
  terminal_restore();
}

}  // namespace vorle
