#include "update/stale_temp.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tarrydex::update {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_temp_file_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + 6 || name.substr(0, kTempPrefix.size()) != kTempPrefix)
    return false;
  const auto suffix = name.substr(kTempPrefix.size());
  return std::all_of(suffix.begin(), suffix.end(), is_alnum);
}

void remove_stale_temp_files(const std::filesystem::path& dir) {
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return;
  const int fd = ::dirfd(d.get());
  // Names first, removal after: unlinking while reading a directory may
  // make readdir() skip or repeat entries.
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(d.get())) {
    if (is_temp_file_name(e->d_name)) stale.emplace_back(e->d_name);
  }
  for (const auto& name : stale) {
    struct stat st {};
    // lstat semantics: a link of that name is the link, never its target;
    // and unlinkat() removes a name, never what a link points to.
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    ::unlinkat(fd, name.c_str(), 0);
  }
}

}  // namespace tarrydex::update
