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

HostRead host_read_whole_file(const char* name, std::vector<uint8_t>& data, std::string& canonical,
                              uint64_t max_bytes) {
  int h = host_path_open(name);
  if (h < 0) return HostRead::NOT_FOUND;
  struct Closer {
    int h;
    ~Closer() { host_close(h); }
  } closer{h};
  FILE* f = host_file(h);
  const char* full = host_file_name(h);
  canonical = full ? full : name;
  data.clear();
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return HostRead::FAILED;
  if (!S_ISREG(st.st_mode)) return HostRead::NOT_REGULAR;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size > max_bytes) return HostRead::TOO_BIG;
  // Straight from the descriptor into the buffer: the stdio buffer would
  // only add a copy.
  data.resize(static_cast<size_t>(size));
  int fd = fileno(f);
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return HostRead::FAILED;
    got += static_cast<size_t>(n);
  }
  // A file that grew since is not the file that was measured.
  uint8_t more;
  ssize_t n;
  do n = read(fd, &more, 1);
  while (n < 0 && errno == EINTR);
  return n == 0 ? HostRead::OK : HostRead::FAILED;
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
