// File times, folder listings and writing through to the disk.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/os.hpp"

namespace tOs {

// Answers file questions through stat, opendir and fsync. ListDirectory reads and sorts the names
// and closes the folder before the first visit, so a visitor may list subfolders without holding
// descriptors open; FolderId then tells it which entries are folders.
int64_t FileModifiedSeconds(const char* path) {
  struct stat st;
  if (!path || !*path || stat(path, &st) != 0) return -1;
  return int64_t(st.st_mtime);
}

uint64_t FolderId(const char* path) {
  struct stat st;
  if (!path || stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
  // The device number goes in from bit 40 up, above small inode numbers: device 2 and inode 5 give
  // 0x20000000004.
  return (uint64_t(st.st_dev) << 40) ^ uint64_t(st.st_ino) ^ 1;
}

bool ListDirectory(const char* path, tDirectoryVisitor visit, void* context) {
  DIR* dir = path ? opendir(path) : nullptr;
  if (!dir) return false;
  std::vector<std::string> names;
  while (dirent* e = readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  std::string base = path;
  if (!base.empty() && base.back() != '/') base += '/';
  for (const std::string& name : names) {
    uint64_t id = FolderId((base + name).c_str());
    if (!visit(name.c_str(), id != 0, id, context)) break;
  }
  return true;
}

bool SyncFile(FILE* file) {
  if (!file) return false;
  const bool flushed = fflush(file) == 0;
  // fsync runs even after a failed fflush, but the result is true only when both worked.
  return fsync(fileno(file)) == 0 && flushed;
}

}  // namespace tOs
