#pragma once
// tShaderDx11: one record per distinct compiled blob (keyed by the blob's address), owned by the
// device layer's shader list. A record never moves and lives until shut-down; a reload swaps
// only its GPU object, so holders keep seeing the current shader.

#include "platform/gpu/gpu.hpp"
#include "system/types.hpp"

// Shader types.
enum : tU32 {
  tShader_Pixel = 1,
  tShader_Vertex = 2,
  tShader_Geometry = 4,
  tShader_Compute = 8,
};

class tShaderDx11 {
 public:
  tU32 type;              // tShader_*
  tU32 key;               // tHashInt of the low 32 bits of the blob's address
  char path[260];         // source file found on disk (relative), empty when none
  tI64 modTime;           // the source's last modification in seconds, -1 when unknown
  tGpu::tShader* shader;  // the GPU object; replaced by reloads
};

// The layer's stage of a shader type (kStageVertex for an unknown type).
tGpu::tShaderStage ShaderStageOf(tU32 type);
