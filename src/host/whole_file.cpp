// Whole-file reads and writes, and file positions for images.
#include "host/whole_file.h"

#include "host/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vorle {

bool host_read_whole_file(const char* name, std::vector<uint8_t>& data, std::string& canonical) {
  int h = host_path_open(name);
  if (h < 0) return false;
  struct Closer {
    int h;
    ~Closer() { host_close(h); }
  } closer{h};
  FILE* f = host_file(h);
  const char* full = host_file_name(h);
  canonical = full ? full : name;
  data.clear();
  struct stat st;
  size_t expected = fstat(fileno(f), &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  // Read straight into the buffer; a file that grew meanwhile is read on in
  // chunks.
  data.resize(expected);
  size_t got = expected > 0 ? std::fread(data.data(), 1, expected, f) : 0;
  data.resize(got);
  uint8_t buf[1 << 16];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f);
    data.insert(data.end(), buf, buf + n);
    if (n < sizeof buf) break;
  }
  return !std::ferror(f);
}

bool host_write_whole_file(const char* name, const uint8_t* data, size_t size) {
  std::string temp = std::string(name) + ".tmp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  // mkstemp makes the file private; an image gets the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  if (ok && fchmod(fd, 0666 & ~mask) != 0) ok = false;
  if (ok && fsync(fd) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), name) != 0) ok = false;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

}  // namespace vorle
