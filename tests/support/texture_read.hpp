#pragma once
// Reads any colour texture of the device layer back as floats, four per pixel (missing channels
// 0, alpha 1), row 0 at the top. For GPU tests that check float results.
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

// Mip level 0 of texture; empty when the format has no conversion here.
inline std::vector<float> Pixels(tTexture2dDx11* texture) {
  std::vector<float> out;
  tGpu::tTexture2dDesc d = texture->texture->Desc();
  d.mipLevels = 1;
  d.arraySize = 1;
  d.usage = tGpu::kUsageStaging;
  d.bindFlags = 0;
  d.cpuAccess = tGpu::kCpuRead;
  d.miscFlags = 0;
  tGpu::tTexture2d* staging = nullptr;
  if (tGpu::Failed(g_graphics->GetDevice()->CreateTexture2d(d, nullptr, &staging))) return out;
  tGpu::tContext* context = g_graphics->GetContext();
  tGpu::tBox box = {0, 0, 0, texture->width, texture->height, 1};
  context->CopySubresourceRegion(staging, 0, 0, 0, texture->texture, 0, &box);
  tGpu::tMapped mapped;
  if (tGpu::Failed(context->Map(staging, 0, tGpu::kMapRead, &mapped))) {
    staging->Release();
    return out;
  }
  const uint32_t w = texture->width, h = texture->height;
  out.assign(size_t(w) * h * 4, 0.0f);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(mapped.data) + size_t(y) * mapped.rowPitch;
    for (uint32_t x = 0; x < w; ++x) {
      float* p = &out[(size_t(y) * w + x) * 4];
      p[3] = 1.0f;
      switch (texture->format) {
        case tTexFormat_RGBA8:
        case tTexFormat_RGBA8_SRGB:
          for (int c = 0; c < 4; ++c) p[c] = row[x * 4 + c] / 255.0f;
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
          context->Unmap(staging, 0);
          staging->Release();
          return out;
      }
    }
  }
  context->Unmap(staging, 0);
  staging->Release();
  return out;
}

}  // namespace tTestRead
