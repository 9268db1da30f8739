#pragma once
// HLSL sources of a test or benchmark converted at run time and loaded into g_graphics. The
// device's shader cache keeps the blob's address, so the blobs live (at fixed addresses) as long
// as this object.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "engine/shader_dx11.hpp"
#include "platform/gpu/shader_compiler.hpp"

class tTestShaders {
 public:
  // Told of every source that does not convert: its name and the converter's log.
  using tFailureFunc = void (*)(const char* name, const std::string& log);

  explicit tTestShaders(tFailureFunc onFailure = &PrintFailure) : m_onFailure(onFailure) {}

  // The shader of type (tShader_Vertex, ...) from source, called name in logs; null when the
  // source does not convert.
  tShaderDx11* Compile(tU32 type, const char* source, const char* name) {
    tGpu::tShaderConversion c;
    if (!tGpu::ConvertHlsl(ShaderStageOf(type), source, strlen(source), name, &c)) {
      m_onFailure(name, c.log);
      return nullptr;
    }
    m_blobs.push_back(c.blob);
    return g_graphics->LoadShader(type, m_blobs.back().data(), tU32(m_blobs.back().size()), name);
  }

  static void PrintFailure(const char* name, const std::string& log) {
    fprintf(stderr, "%s: %s\n", name, log.c_str());
  }

 private:
  tFailureFunc m_onFailure;
  std::deque<std::vector<uint8_t>> m_blobs;  // a deque moves none of them when it grows
};
