#pragma once
// Helpers of the building-grammar tests: catch a raised message, make scopes and names.

#include <initializer_list>
#include <string>

#include "modules/city/buildinggen/cgashape.hpp"
#include "modules/city/buildinggen/cgatext.hpp"

// Runs a raising compiler step; returns the raised message or "".
template <class F>
std::string RaisedBy(F f) {
  try {
    f();
  } catch (const CgaCompileFault& fault) {
    return fault.message;
  }
  return "";
}

inline CgaScope ScopeAt(tF32 x, tF32 y, tF32 z, tF32 sx = 1, tF32 sy = 1, tF32 sz = 1) {
  return CgaScope::FromBox(tVector3(sx, sy, sz), tVector3(x, y, z));
}

inline CgaTextParts Params(std::initializer_list<const char*> names) {
  CgaTextParts p;
  for (const char* n : names) CgaSetPart(*p.Append(), n, tU32(std::string(n).size()));
  return p;
}

#include <vector>

#include "system/log.hpp"

// Collects the log lines written while it lives.
class LogLines {
 public:
  LogLines() { tSetLogHandler(&LogLines::Take, this); }
  ~LogLines() { tSetLogHandler(nullptr, nullptr); }
  std::vector<std::string> lines;

 private:
  static void Take(const char* text, void* self) {
    static_cast<LogLines*>(self)->lines.push_back(text);
  }
};
