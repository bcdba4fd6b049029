// The file table, file names, text and byte I/O, time, random steps, and the
// start and end of the host layer.
#include "host/host.h"

#include "host/console.h"
#include "store/gc.h"
#include "toplevel/errors.h"
#include "toplevel/messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace vorle {

char* native_stack_base = nullptr;
bool stdin_is_terminal = false;
uint64_t stdin_characters_read = 0;
bool stdout_is_terminal = false;
int transcript_handle = -1;

namespace {

struct FileEntry {
  FILE* file = nullptr;  // nullptr: the entry is free
  char* name = nullptr;  // malloc'd canonical name
};

FileEntry file_table[HOST_FILES];

bool valid_handle(int h) { return h >= 0 && h < HOST_FILES && file_table[h].file != nullptr; }

bool is_standard_stream(FILE* f) { return f == stdin || f == stdout || f == stderr; }

// A copy of a text on the process heap; "insufficient memory" when the heap
// refuses.
char* heap_copy(const char* text) {
  size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (!copy) signal_error(msg::insufficient_memory);
  std::memcpy(copy, text, n);
  return copy;
}

void free_entry(int h) {
  std::free(file_table[h].name);
  file_table[h].name = nullptr;
  file_table[h].file = nullptr;
}

int find_free_handle() {
  for (int pass = 0; pass < 2; ++pass) {
    for (int h = 0; h < HOST_FILES; ++h)
      if (file_table[h].file == nullptr) return h;
    // The collector closes the files of unreachable streams.
    if (pass == 0) collect();
  }
  signal_error(msg::too_many_open_files);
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

void host_files_init() {
  for (int h = 0; h < HOST_FILES; ++h) {
    if (file_table[h].file && !is_standard_stream(file_table[h].file)) std::fclose(file_table[h].file);
    free_entry(h);
  }
  static const char* const names[3] = {"(stdin)", "(stdout)", "(console)"};
  FILE* const files[3] = {stdin, stdout, stderr};
  for (int h = 0; h < 3; ++h) {
    file_table[h].file = files[h];
    file_table[h].name = heap_copy(names[h]);
  }
  if (start_seconds < 0) record_start_time();
}

FILE* host_file(int handle) { return valid_handle(handle) ? file_table[handle].file : nullptr; }

const char* host_file_name(int handle) { return valid_handle(handle) ? file_table[handle].name : nullptr; }

int host_open(const char* name, const char* mode) {
  int h = find_free_handle();
  std::string canonical;
  char* stored = heap_copy(host_truename(name, canonical) ? canonical.c_str() : name);
  std::string binary_mode = std::string(mode) + "b";
  FILE* f = std::fopen(name, binary_mode.c_str());
  if (f) {
    // A directory opens for reading on this host but holds no text.
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::fclose(f);
      f = nullptr;
    }
  }
  if (!f) {
    std::free(stored);
    return -1;
  }
  file_table[h].file = f;
  file_table[h].name = stored;
  return h;
}

void host_close(int handle) {
  if (!valid_handle(handle)) return;
  FILE* f = file_table[handle].file;
  // The process's standard streams stay open underneath: the console keeps
  // reading standard input, and a later open must not take over their
  // descriptors.
  if (is_standard_stream(f))
    std::fflush(f);
  else
    std::fclose(f);
  free_entry(handle);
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
  std::remove(backup.c_str());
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
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd) || cwd[0] != '/') return false;
    add_components(cwd);
  }
  if (!add_components(name)) return false;
  std::string result;
  for (const std::string& part : parts) {
    result += '/';
    result += part;
  }
  size_t n = std::strlen(name);
  if (result.empty() || n == 0 || name[n - 1] == '/') result += '/';
  if (result.size() > static_cast<size_t>(HOST_NAME_MAX_CHARS)) return false;
  out = std::move(result);
  return true;
}

int host_text_getc(int handle) {
  FILE* f = host_file(handle);
  if (!f) return -1;
  int c;
  do c = std::getc(f);
  while (c == '\r');
  if (c == EOF || c == 26) return -1;
  if (f == stdin) ++stdin_characters_read;
  return c;
}

void host_text_putc(int c, int handle) {
  FILE* f = host_file(handle);
  if (f) std::putc(c, f);
}

int host_byte_getc(int handle) {
  FILE* f = host_file(handle);
  if (!f) return -1;
  int c = std::getc(f);
  return c == EOF ? -1 : c;
}

bool host_byte_putc(int c, int handle) {
  FILE* f = host_file(handle);
  return f && std::putc(c, f) != EOF;
}

int64_t real_time() {
  if (start_seconds < 0) record_start_time();
  int64_t seconds, micros;
  now(seconds, micros);
  return (seconds - start_seconds) * 1000 + micros / 1000;
}

int64_t run_time() { return real_time() - waited_ms; }

void host_add_waited_time(int64_t ms) { waited_ms += ms; }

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
  terminal_set_raw();
  console_reset();
  console_write_raw(banner);
  console_write_raw("\n");
  console_flush();
}

void host_finish() {
  console_flush();
  std::fflush(stdout);
  terminal_restore();
}

}  // namespace vorle
