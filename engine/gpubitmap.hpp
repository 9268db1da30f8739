#pragma once
// tGpuBitmap: a bitmap operator's texture. Owns the texture (removed through the device layer
// by the destructor); the texture is null until the exec function creates one. GUI thread only.

struct tTexture2dDx11;

class tGpuBitmap {
 public:
  tGpuBitmap() : texture(nullptr) {}
  virtual ~tGpuBitmap();
  tGpuBitmap(const tGpuBitmap&) = delete;
  tGpuBitmap& operator=(const tGpuBitmap&) = delete;

  tTexture2dDx11* texture;  // owned; null when none
};
