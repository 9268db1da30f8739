// The runtime module over the platform's library loader.

#include "opstacking/runtimemodule.hpp"

#include "platform/module/module.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

// A looked-up symbol arrives as an untyped pointer and is cast to this type; nothing checks that
// the library's function really has this signature.
typedef void (*tPathFunction)(float t, float* x, float* y, float* z);

tRuntimeModule* tRuntimeModule::GetInstance() {
  static tRuntimeModule instance;
  return &instance;
}

tRuntimeModule::~tRuntimeModule() { Unload(); }

bool tRuntimeModule::Load(const char* path) {
  Unload();
  m_module = tPlatformModuleOpen(path);
  if (!m_module) {
    tString line("Runtime module: cannot load \"");
    line += path ? path : "";
    line += "\": ";
    line += tPlatformModuleError();
    tWriteLog(line.c_str());
    return false;
  }
  return true;
}

void tRuntimeModule::Unload() {
  // The cached address points into the library that is closed next, so it is invalidated here.
  m_lastValid = false;
  tPlatformModuleClose(m_module);
  m_module = nullptr;
}

tVector3 tRuntimeModule::CallPathFunction(const char* name, tF32 t) const {
  tVector3 v(0, 0, 0);
  if (!m_module || !name) return v;
  // m_lastValid is tested apart from the name, so a failed lookup is remembered too: its null
  // stays cached and later calls return zeros without another lookup.
  if (!m_lastValid || !m_lastName.EqualsCStr(name)) {
    m_lastName = name;
    m_lastFunction = tPlatformModuleSymbol(m_module, name);
    m_lastValid = true;
  }
  tPathFunction f = reinterpret_cast<tPathFunction>(m_lastFunction);
  if (f) f(t, &v.x, &v.y, &v.z);
  return v;
}
