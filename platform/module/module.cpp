// dlopen wrapper. RTLD_LOCAL keeps one library's names out of the next one's lookups; a
// reloaded library built with -fno-gnu-unique is really unloaded, so new code replaces old.

#include "platform/module/module.hpp"

#include <dlfcn.h>
#include <link.h>

#include <string>

struct tPlatformModule {
  void* handle;
  link_map* map;  // the loader's record of the library, to tell its own symbols from others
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
  link_map* map = nullptr;
  if (dlinfo(h, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    const char* e = dlerror();
    g_error = e ? e : "no link map";
    dlclose(h);
    return nullptr;
  }
  return new tPlatformModule{h, map};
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
  // defined in the library's own object. The link map tells objects apart even when two
  // share a file name.
  Dl_info info;
  void* extra = nullptr;
  if (!dladdr1(p, &info, &extra, RTLD_DL_LINKMAP) || static_cast<link_map*>(extra) != module->map)
    return nullptr;
  return p;
}

const char* tPlatformModuleError() { return g_error.c_str(); }
