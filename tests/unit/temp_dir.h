// A temporary folder for a test, removed with all it holds.
#pragma once

#include <ftw.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

namespace vorle::test {

// Makes a uniquely named folder on construction and deletes its whole tree on destruction; path()
// stays empty when mkdtemp fails.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/vorle-test-XXXXXX";
    if (mkdtemp(name)) path_ = name;
  }
  ~TempDir() {
    if (path_.empty()) return;
    // FTW_DEPTH visits the contents before their folder, which remove() needs to find empty;
    // FTW_PHYS keeps symbolic links from being followed.
    nftw(
        path_.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace vorle::test
