#pragma once
// tRuntimeModule: the user library of path functions the editor's code view compiles, and the
// calls into it. Until a library is loaded (and after Unload) no name resolves, so a project
// naming a function of the editor itself ("exit") gets zeros. GUI thread only.

#include "math/vector.hpp"
#include "system/string.hpp"

struct tPlatformModule;

class tRuntimeModule {
 public:
  // The process-wide module, with no library loaded on first use.
  static tRuntimeModule* GetInstance();

  // Replaces the loaded library by the one at path; false (and a log line, nothing loaded)
  // when it cannot be loaded.
  bool Load(const char* path);
  void Unload();
  bool IsLoaded() const { return m_module != nullptr; }

  // A path function of the loaded library: void name(float t, float* x, float* y, float* z).
  // (0, 0, 0) when no library is loaded or it exports no such name.
  tVector3 CallPathFunction(const char* name, tF32 t) const;

 private:
  tRuntimeModule() : m_module(nullptr), m_lastFunction(nullptr), m_lastValid(false) {}
  ~tRuntimeModule();
  tPlatformModule* m_module;
  // The last name looked up and what it gave (null when not found): callers ask for one name
  // many times in a row (a copy per point), and a lookup costs about a microsecond. Reset
  // with every Load and Unload.
  mutable tString m_lastName;
  mutable void* m_lastFunction;
  mutable bool m_lastValid;
};
