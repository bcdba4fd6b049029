// The library folder beside the running binary.
#include "host/library.h"

#include "host/host.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace vorle {

namespace {

std::string find_library_dir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string dir(exe);
  size_t slash = dir.rfind('/');
  if (slash == std::string::npos) return "";
  dir.erase(slash);  // the folder holding the binary
  std::string installed = dir + "/../share/vorle";
  if (host_is_directory(installed.c_str())) return installed;
  // A binary in a build folder is never installed, so the source tree's
  // library serves it.  The marker keeps an installed PREFIX/bin/vorle from
  // taking PREFIX/lib, the system's folder of libraries, for its own.
  std::string cache = dir + "/CMakeCache.txt";
  std::string source = dir + "/../lib";
  if (host_file_exists(cache.c_str()) && host_is_directory(source.c_str())) return source;
  return "";
}

}  // namespace

const std::string& host_library_dir() {
  static const std::string dir = find_library_dir();
  return dir;
}

int host_library_open(const char* name) {
  const std::string& dir = host_library_dir();
  if (dir.empty() || name[0] == '\0' || name[0] == '/') return -1;
  if (std::strchr(name, '/') && std::strchr(name, '\\')) return -1;
  std::string candidate = dir + "/" + name;
  if (candidate.size() > static_cast<size_t>(HOST_PATH_CANDIDATE_MAX)) return -1;
  return host_open(candidate.c_str(), "r");
}

}  // namespace vorle
