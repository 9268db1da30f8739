// tString::FindFileRecursive: the depth-first source search of the shader reload.

#include "platform/os/os.hpp"
#include "system/array.hpp"
#include "system/string.hpp"

namespace {

struct tSearch {
  const tString* folder;  // with its separator
  const tString* name;
  tString* result;
  // Folders from the start down to this one: symbolic links are followed (a build folder links
  // to the shader sources), and a link back to one of them is not entered again.
  tArray<tU64>* path;
  bool found;
};

bool Search(const tString& folder, const tString& name, tString& result, tArray<tU64>& path);

bool Visit(const char* entry, bool isDirectory, tU64 folderId, void* context) {
  tSearch& s = *static_cast<tSearch*>(context);
  if (isDirectory) {
    if (s.path->Find(folderId) >= 0) return true;
    s.path->Append(folderId);
    s.found = Search(*s.folder + tString(entry), *s.name, *s.result, *s.path);
    s.path->RemoveAt(s.path->count - 1);
  } else if (s.name->EqualsCStr(entry)) {
    *s.result = *s.folder + *s.name;
    s.found = true;
  }
  return !s.found;
}

bool Search(const tString& path, const tString& name, tString& result, tArray<tU64>& folders) {
  if (path.Length() == 0) return false;
  tString folder = path;
  char last = folder[folder.Length() - 1];
  if (last != '/' && last != '\\') folder += '/';
  tSearch search = {&folder, &name, &result, &folders, false};
  if (!tOs::ListDirectory(folder.c_str(), Visit, &search)) return false;
  return search.found;
}

}  // namespace

bool tString::FindFileRecursive(const tString& name, tString& result) const {
  tArray<tU64> folders;
  folders.Append(tOs::FolderId(c_str()));
  return Search(*this, name, result, folders);
}
