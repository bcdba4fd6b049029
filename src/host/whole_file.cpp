// Whole-file reads and writes, and file positions for images.
#include "host/whole_file.h"

#include "host/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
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

namespace {

bool write_all(int fd, const uint8_t* data, size_t size) {
  for (size_t done = 0; done < size;) {
    ssize_t n = write(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;  // EFBIG under a file size limit, ENOSPC, EIO...
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string folder_of(const char* name) {
  const char* slash = std::strrchr(name, '/');
  if (!slash) return ".";
  if (slash == name) return "/";
  return std::string(name, static_cast<size_t>(slash - name));
}

// A name beside the target that nothing has yet: NAME.tmp-XXXXXX.
std::string temporary_name(const char* name, unsigned attempt) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint64_t x = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(time(nullptr)) ^
               (static_cast<uint64_t>(attempt) << 40) ^ reinterpret_cast<uintptr_t>(&attempt);
  std::string temp = std::string(name) + ".tmp-";
  for (int i = 0; i < 6; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    temp += letters[(x >> 33) % (sizeof letters - 1)];
  }
  return temp;
}

// Gives the unnamed file of fd the name `to`; false when it exists or the
// host refuses.
bool link_unnamed(int fd, const char* to) {
  if (linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH) == 0) return true;
  if (errno == EEXIST) return false;
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW) == 0;
}

std::string base_of(const char* name) {
  const char* slash = std::strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// Removes the temporary files of the target that no writer holds any more:
// every writer keeps its temporary file locked until it is renamed, and the
// lock ends with the writer, killed or not.
void remove_stale_temporaries(const char* name) {
  std::string folder = folder_of(name);
  std::string prefix = base_of(name) + ".tmp-";
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = readdir(dir)) {
    size_t n = std::strlen(e->d_name);
    if (n != prefix.size() + 6 || std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    std::string path = folder + "/" + e->d_name;
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlink(path.c_str());
    close(fd);
  }
  closedir(dir);
}

enum class Unnamed { DONE, FAILED, UNSUPPORTED };

// The image goes to a file without a name in the target's folder, which is
// named only once it is complete and on the device: a program killed while
// writing leaves nothing behind.  A new target gets its name in one step; an
// existing one is replaced by a rename from a name beside it, so only a kill
// between those two calls could leave that name.
Unnamed write_unnamed(const char* name, const uint8_t* data, size_t size) {
#ifdef O_TMPFILE
  std::string folder = folder_of(name);
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return errno == ENOENT || errno == EACCES || errno == EROFS ? Unnamed::FAILED : Unnamed::UNSUPPORTED;
  // Held until the file has its final name (see remove_stale_temporaries).
  bool ok = flock(fd, LOCK_EX) == 0 && write_all(fd, data, size) && fsync(fd) == 0;
  if (ok) {
    struct stat st;
    if (lstat(name, &st) != 0 && errno == ENOENT && link_unnamed(fd, name)) {
      close(fd);
      return Unnamed::DONE;
    }
    ok = false;
    for (unsigned attempt = 0; attempt < 100 && !ok; ++attempt) {
      std::string temp = temporary_name(name, attempt);
      if (link_unnamed(fd, temp.c_str())) {
        ok = std::rename(temp.c_str(), name) == 0;
        if (!ok) std::remove(temp.c_str());
        break;
      }
      if (errno != EEXIST) break;
    }
  }
  if (close(fd) != 0) ok = false;
  return ok ? Unnamed::DONE : Unnamed::FAILED;
#else
  (void)name, (void)data, (void)size;
  return Unnamed::UNSUPPORTED;
#endif
}

// Where the file system has no unnamed files: a named temporary beside the
// target, removed again on any failure.
bool write_named(const char* name, const uint8_t* data, size_t size) {
  std::string temp = std::string(name) + ".tmp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = flock(fd, LOCK_EX) == 0 && write_all(fd, data, size);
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

}  // namespace

bool host_write_whole_file(const char* name, const uint8_t* data, size_t size) {
  remove_stale_temporaries(name);
  switch (write_unnamed(name, data, size)) {
    case Unnamed::DONE:
      return true;
    case Unnamed::FAILED:
      return false;
    default:
      return write_named(name, data, size);
  }
}

}  // namespace vorle
