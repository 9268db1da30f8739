// tString::FindFileRecursive: the depth-first source search of the shader reload.

#include "platform/os/os.hpp"
#include "system/string.hpp"

namespace {

struct tSearch {
  const tString* folder;  // with its separator
  const tString* name;
  tString* result;
  bool found;
};

bool Visit(const char* entry, bool isDirectory, void* context) {
  tSearch& s = *static_cast<tSearch*>(context);
  if (isDirectory) {
    tString sub = *s.folder + tString(entry);
    s.found = sub.FindFileRecursive(*s.name, *s.result);
  } else if (s.name->EqualsCStr(entry)) {
    *s.result = *s.folder + *s.name;
    s.found = true;
  }
  return !s.found;
}

}  // namespace

bool tString::FindFileRecursive(const tString& name, tString& result) const {
  if (Length() == 0) return false;
  tString folder = *this;
  char last = folder[folder.Length() - 1];
  if (last != '/' && last != '\\') folder += '/';
  tSearch search = {&folder, &name, &result, false};
  if (!tOs::ListDirectory(folder.c_str(), Visit, &search)) return false;
  return search.found;
}
