// dlopen wrapper. RTLD_LOCAL keeps one library's names out of the next one's lookups; a
// reloaded library built with -fno-gnu-unique is really unloaded, so new code replaces old.

#include "platform/module/module.hpp"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

struct tPlatformModule {
  void* handle;
  std::string path;  // the loader's name of the library, to tell its own symbols from others
};

namespace {
thread_local std::string g_error;
}

tPlatformModule* tPlatformModuleOpen(const char* path) {
  g_error.clear();
  if (!path || !*path) {
    g_error = "no library named";
    return nullptr;
  }
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    const char* e = dlerror();
    g_error = e ? e : "dlopen failed";
    return nullptr;
  }
  tPlatformModule* m = new tPlatformModule{h, std::string()};
  link_map* map = nullptr;
  if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) m->path = map->l_name;
  return m;
}

void tPlatformModuleClose(tPlatformModule* module) {
  if (!module) return;
  dlclose(module->handle);
  delete module;
}

void* tPlatformModuleSymbol(tPlatformModule* module, const char* name) {
  if (!module || !name || !*name) return nullptr;
  dlerror();
  void* p = dlsym(module->handle, name);
  if (!p) return nullptr;
  // dlsym also searches the library's dependencies (libc's "exit", say): keep only symbols
  // defined in the library's own file.
  Dl_info info;
  if (!dladdr(p, &info) || !info.dli_fname || module->path != info.dli_fname) return nullptr;
  return p;
}

const char* tPlatformModuleError() { return g_error.c_str(); }
