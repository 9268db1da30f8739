// The bitmap holder's texture release.

#include "engine/gpubitmap.hpp"

#include "engine/graphics_dx11.hpp"

tGpuBitmap::~tGpuBitmap() {
  // After shut-down the device layer has removed every texture itself.
  if (texture && g_graphics) g_graphics->RemoveTexture2d(texture);
}
