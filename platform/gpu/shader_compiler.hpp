#pragma once
// The shader converter: HLSL shader model 5 source to the layer's compiled blob (GLSL 4.50 plus
// the binding tables the context needs). The build tool (tools/shaderconv) and the run-time
// reload call the same code, so an embedded shader and a reloaded one are made alike.
//
// Binding rule the converter writes into the GLSL (D3D register -> GL binding point):
// - cbuffer bN: uniform block ConstantBufferBase(stage) + N; D3D keeps b-slots per stage, GL
//   shares binding points across the pipeline, hence one range of 14 per stage;
// - Texture2D / TextureCube tN sampled with sM: one combined sampler per (t, s) pair, unit N for
//   the first pair of tN, units 16, 17, ... for further pairs; a texture read only with Load or
//   GetDimensions gets unit N and no sampler; Buffer<T> tN: buffer texture at unit N;
// - StructuredBuffer tN: storage block 8 + N; RW/Append/Consume buffers uN: storage block N,
//   their hidden counters storage block 24 + N; RWTexture2D / RWBuffer uN: image unit N;
// - vertex inputs: the fixed location table of the two input layouts (VertexInputLocation);
//   varyings between stages: by semantic (TEXCOORDn n, COLORn 12 + n, NORMALn 14 + n,
//   POSITIONn 16 + n, TANGENT0 18, BINORMAL0 19); SV_TargetN: output N.
// cbuffers keep D3D packing on the CPU side; where std140 differs the blob carries a copy table
// that the context applies at upload.
//
// Thread: any, one conversion at a time per thread (the front end is initialised once).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"

namespace tGpu {

constexpr uint32_t kConstantSlots = 14;     // b0..b13 per stage
constexpr uint32_t kExtraTextureUnit = 16;  // first unit for a second (t, s) pair
constexpr uint32_t kStructuredViewUnit = 8;
constexpr uint32_t kCounterUnit = 24;
inline uint32_t ConstantBufferBase(tShaderStage stage) { return uint32_t(stage) * kConstantSlots; }

// Attribute location of a vertex input semantic ("TEXCOORD1", "POSITION" = "POSITION0"), or -1.
int VertexInputLocation(const char* semantic, uint32_t index);

// One combined texture and sampler of a shader.
struct tTextureBinding {
  uint32_t unit;    // GL texture unit
  int32_t view;     // t slot
  int32_t sampler;  // s slot; -1 when only read without a sampler
};
// A run of bytes copied from the D3D-packed struct to the std140 block.
struct tConstantCopy {
  uint32_t src, dst, size;
};
struct tConstantLayout {
  uint32_t slot;    // b slot
  uint32_t glSize;  // bytes of the std140 block
  std::vector<tConstantCopy> copies;
};

struct tShaderReflection {
  tShaderStage stage;
  uint32_t constantMask;  // b slots the shader reads
  uint32_t inputMask;     // vertex attribute locations read (vertex stage)
  uint32_t threads[3];    // compute group size
  std::vector<tTextureBinding> textures;
  std::vector<tConstantLayout> repacked;  // only the cbuffers whose std140 layout differs
};

struct tShaderConversion {
  bool ok = false;
  std::string log;            // the compiler's text ("ERROR: file:line: ..."); may be empty
  std::vector<uint8_t> blob;  // the compiled blob when ok
  std::string glsl;           // the GLSL inside the blob
  double msParse = 0, msSpirv = 0, msGlsl = 0;  // time of each step in ms
};

// Converts one source. fileName names the source in messages and anchors #include "x" (resolved
// relative to the including file). Entry point "main"; matrices row-major by default.
bool ConvertHlsl(tShaderStage stage, const char* source, size_t length, const char* fileName,
                 tShaderConversion* out);
// Reads and converts a file; a file that cannot be read fails with an empty log.
bool ConvertHlslFile(tShaderStage stage, const char* path, tShaderConversion* out);

// The stage a system shader name implies: "vs_" vertex, "ps_" pixel, "gs_" geometry, "cs_"
// compute (the file's own name, a path may precede it); false for any other name.
bool StageFromName(const char* path, tShaderStage* stage);

// Reads a compiled blob: the reflection and a pointer to the zero-terminated GLSL inside it.
// False when the bytes are not a well-formed blob.
bool ParseShaderBlob(const void* blob, size_t size, tShaderReflection* reflection,
                     const char** glsl);

}  // namespace tGpu
