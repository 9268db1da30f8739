#pragma once
// Constant buffers: plain objects that point at their owner's shader-constant struct. Put into a
// constant-buffer slot of the next render-state block; the device layer copies the bytes into a
// pooled GPU buffer at every commit. Owned and destroyed by their owners (usually as members);
// GUI thread only.

#include "system/types.hpp"

// Stage mask bits.
enum : tU32 {
  tStage_Pixel = 1,
  tStage_Vertex = 2,
  tStage_Geometry = 4,
  tStage_Compute = 8,
};

class tIConstBufferDx11 {
 public:
  // Clears every constant-buffer slot of the next render state that points at this buffer
  // (when the device layer exists).
  virtual ~tIConstBufferDx11();

  const void* data;  // the bytes to upload; owned by the owner
  tU32 size;         // byte count to upload
  tU32 stageMask;    // tStage_* bits

 protected:
  tIConstBufferDx11(const void* d, tU32 s, tU32 mask) : data(d), size(s), stageMask(mask) {}
  tIConstBufferDx11(const tIConstBufferDx11&) = delete;
  tIConstBufferDx11& operator=(const tIConstBufferDx11&) = delete;
};

// Holds a T (the owner's ShaderConsts, in D3D constant-buffer packing) and uploads all of it.
template <class T, tU32 mask>
class tConstBufferDx11 : public tIConstBufferDx11 {
 public:
  tConstBufferDx11() : tIConstBufferDx11(&consts, sizeof(T), mask), consts() {}
  T consts;
};

// Without a struct: the owner sets data and size itself.
template <tU32 mask>
class tRawConstBufferDx11 : public tIConstBufferDx11 {
 public:
  tRawConstBufferDx11() : tIConstBufferDx11(nullptr, 0, mask) {}
};
