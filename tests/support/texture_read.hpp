#pragma once
// Reads any colour texture of the device layer back as floats, four per pixel (missing channels
// 0, alpha 1), row 0 at the top; and buffers as 32-bit words. For GPU tests that check float
// results.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/graphics_dx11.hpp"

namespace tTestRead {

inline float HalfToFloat(uint16_t h) {
  const uint32_t sign = uint32_t(h & 0x8000u) << 16;
  uint32_t exponent = (h >> 10) & 0x1Fu, mantissa = h & 0x3FFu, bits;
  if (exponent == 0) {
    if (mantissa == 0) {
      bits = sign;
    } else {  // subnormal: normalise
      exponent = 127 - 15 + 1;
      while (!(mantissa & 0x400u)) mantissa <<= 1, --exponent;
      bits = sign | (exponent << 23) | ((mantissa & 0x3FFu) << 13);
    }
  } else if (exponent == 31) {
    bits = sign | 0x7F800000u | (mantissa << 13);
  } else {
    bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
  }
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// The bytes of one subresource of a layer texture through a staging copy (depth pitch long),
// and its row pitch; empty when the copy cannot be made.
inline std::vector<uint8_t> Raw(tGpu::tTexture2d* texture, uint32_t subresource,
                                uint32_t* rowPitch = nullptr) {
  tGpu::tTexture2dDesc d = texture->Desc();
  const uint32_t mip = subresource % d.mipLevels;
  d.width = d.width >> mip ? d.width >> mip : 1;
  d.height = d.height >> mip ? d.height >> mip : 1;
  d.mipLevels = 1;
  d.arraySize = 1;
  d.usage = tGpu::kUsageStaging;
  d.bindFlags = 0;
  d.cpuAccess = tGpu::kCpuRead;
  d.miscFlags = 0;
  tGpu::tTexture2d* staging = nullptr;
  if (tGpu::Failed(g_graphics->GetDevice()->CreateTexture2d(d, nullptr, &staging))) return {};
  tGpu::tContext* context = g_graphics->GetContext();
  context->CopySubresourceRegion(staging, 0, 0, 0, texture, subresource, nullptr);
  tGpu::tMapped m;
  std::vector<uint8_t> bytes;
  if (!tGpu::Failed(context->Map(staging, 0, tGpu::kMapRead, &m))) {
    bytes.assign(static_cast<const uint8_t*>(m.data),
                 static_cast<const uint8_t*>(m.data) + m.depthPitch);
    if (rowPitch) *rowPitch = m.rowPitch;
    context->Unmap(staging, 0);
  }
  staging->Release();
  return bytes;
}

// Mip level 0 of texture; empty when the format has no conversion here.
inline std::vector<float> Pixels(tTexture2dDx11* texture) {
  std::vector<float> out;
  uint32_t pitch = 0;
  const std::vector<uint8_t> bytes = Raw(texture->texture, 0, &pitch);
  if (bytes.empty()) return out;
  const uint32_t w = texture->width, h = texture->height;
  out.assign(size_t(w) * h * 4, 0.0f);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = bytes.data() + size_t(y) * pitch;
    for (uint32_t x = 0; x < w; ++x) {
      float* p = &out[(size_t(y) * w + x) * 4];
      p[3] = 1.0f;
      switch (texture->format) {
        case tTexFormat_RGBA8:
        case tTexFormat_RGBA8_SRGB:
          for (int c = 0; c < 4; ++c) p[c] = row[x * 4 + c] / 255.0f;
          break;
        case tTexFormat_RGBA16:
          for (int c = 0; c < 4; ++c) {
            uint16_t v;
            memcpy(&v, row + x * 8 + c * 2, 2);
            p[c] = v / 65535.0f;
          }
          break;
        case tTexFormat_RGBA16F:
          for (int c = 0; c < 4; ++c) {
            uint16_t v;
            memcpy(&v, row + x * 8 + c * 2, 2);
            p[c] = HalfToFloat(v);
          }
          break;
        case tTexFormat_RGBA32F:
          memcpy(p, row + x * 16, 16);
          break;
        case tTexFormat_R16F: {
          uint16_t v;
          memcpy(&v, row + x * 2, 2);
          p[0] = HalfToFloat(v);
          break;
        }
        case tTexFormat_R32F:
          memcpy(p, row + x * 4, 4);
          break;
        default:
          out.clear();
          return out;
      }
    }
  }
  return out;
}

// Every 32-bit word of a buffer through its staging copy; empty for a null buffer.
inline std::vector<uint32_t> Words(tBufferDx11* buffer) {
  if (!buffer) return {};
  std::vector<uint32_t> out(buffer->buffer->Desc().byteWidth / 4);
  g_graphics->CopyBufferToStaging(buffer);
  g_graphics->ReadBuffer(buffer, uint32_t(out.size() * 4), out.data());
  return out;
}

}  // namespace tTestRead
