// Texture and buffer records of the device layer: creation, removal, uploads, read-back,
// copies, mip generation and the compute dispatch.

#include <cstring>

#include "engine/graphics_dx11.hpp"

// Turns a size, flags and a format into GPU textures, cubes and buffers, each held in a record
// with its views. The table gives the texture and cube creators the GPU format and pixel size, so
// its rows must keep the order of the tTexFormat values. A record joins its list and the
// statistics only after its objects were requested, and removal takes it out of both. Texture
// uploads and copies write the top level, then rebuild the chain if there is one. Read-back goes
// through a staging copy, made on first use and kept in the record.
const tTexFormatInfo g_texFormats[tTexFormat_Count] = {
    {tGpu::kFormatRGBA8Unorm, 4},  {tGpu::kFormatRGBA8UnormSrgb, 4}, {tGpu::kFormatRGBA16Unorm, 8},
    {tGpu::kFormatRGBA16Float, 8}, {tGpu::kFormatRGBA32Float, 16},   {tGpu::kFormatR32Typeless, 4},
    {tGpu::kFormatR16Float, 2},    {tGpu::kFormatR32Float, 4},       {tGpu::kFormatRG16Float, 4},
    {tGpu::kFormatRG32Float, 8},   {tGpu::kFormatR8Unorm, 1},
};

// Counts halvings down to 1, rounding down: 300 goes 150, 75, 37, 18, 9, 4, 2, 1, which gives 9
// levels. Both 0 and 1 give one level.
tU32 tGraphicsDx11::MipCount(tU32 n) {
  tU32 levels = 1;
  while (n > 1) {
    n >>= 1;
    ++levels;
  }
  return levels;
}

// Estimates a level as a quarter of the one above: 256 x 256 at 4 bytes is 262144, and its 9
// levels sum to 349524. Creation and removal both use this result, so the fields it reads must not
// change while the record is listed.
tU32 tGraphicsDx11::TextureMemory(const tTexture2dDx11& t) {
  tU32 level0 = t.width * t.height * t.bytesPerPixel;
  tU32 bytes = 0;
  // The second condition keeps the shift below 32, since shifting a 32-bit value by its width or
  // more is undefined.
  for (tU32 level = 0; level < t.mipCount && 2 * level < 32; ++level)
    bytes += level0 >> (2 * level);
  return bytes;
}

// The common start for 2D and cube textures; callers add bind flags, CPU access and array size.
// The format indexes the table unchecked, so they must reject a bad one first.
static tGpu::tTexture2dDesc TextureDesc(tU32 width, tU32 height, tU32 format, bool mipmapped) {
  tGpu::tTexture2dDesc d;
  memset(&d, 0, sizeof d);
  d.width = width;
  d.height = height;
  d.mipLevels = mipmapped ? 0 : 1;  // 0 = the full chain
  d.arraySize = 1;
  d.format = g_texFormats[format].format;
  d.usage = tGpu::kUsageDefault;
  d.miscFlags = mipmapped ? tGpu::kMiscGenerateMips : 0;
  return d;
}

// Takes the pointer by reference to null it, so a second call on the same field does nothing and
// objects that were never made are skipped.
template <class T>
static void ReleaseObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

// Differs from the Try variant only in passing a failure to HandleError. The result stays null
// when creation failed.
tTexture2dDx11* tGraphicsDx11::AddTexture2d(tU32 width, tU32 height, tU32 flags, tU32 format) {
  tTexture2dDx11* t = nullptr;
  tGpu::tResult r = CreateTexture2dRecord(width, height, flags, format, &t);
  if (tGpu::Failed(r)) HandleError(r, __FILE__, __LINE__);
  return t;
}

// Drops the error code, so a null result is the caller's only sign of failure.
tTexture2dDx11* tGraphicsDx11::TryAddTexture2d(tU32 width, tU32 height, tU32 flags, tU32 format) {
  tTexture2dDx11* t = nullptr;
  CreateTexture2dRecord(width, height, flags, format, &t);
  return t;
}

tGpu::tResult tGraphicsDx11::CreateTexture2dRecord(tU32 width, tU32 height, tU32 flags, tU32 format,
                                                   tTexture2dDx11** out) {
  *out = nullptr;
  // Must come before the table lookups below, which use the format as an index.
  if (format >= tTexFormat_Count) return tGpu::kErrInvalidArg;
  tTexture2dDx11* t = new tTexture2dDx11();
  t->width = width;
  t->height = height;
  t->bytesPerPixel = g_texFormats[format].bytesPerPixel;
  t->format = format;
  t->renderTarget = (flags & tTexture_RenderTarget) != 0;
  t->dynamic = (flags & tTexture_Dynamic) != 0;
  t->unordered = (flags & tTexture_Unordered) != 0;
  t->arraySize = 1;
  // Mips by default, none with "no mips", none for render targets unless asked, never for depth.
  t->mipmapped =
      !(format == tTexFormat_Depth ||
        (!(flags & tTexture_MippedTarget) && (flags & (tTexture_NoMips | tTexture_RenderTarget))));
  // The longer side decides, because the chain goes on until both sides are 1: 300 x 200 has 9
  // levels.
  t->mipCount = t->mipmapped ? MipCount(width > height ? width : height) : 1;

  // Every step may fail; the objects made so far go with the record.
  tGpu::tResult r = tGpu::kOk;
  // Keeps the first failure and returns whether all is well so far, so a chain joined with &&
  // stops before making an object that depends on a missing one.
  auto step = [&r](tGpu::tResult result) {
    if (!tGpu::Failed(r)) r = result;
    return !tGpu::Failed(r);
  };
  tGpu::tTexture2dDesc d = TextureDesc(width, height, format, t->mipmapped);
  // Assigned first; the branches below must add their flags with |= or unordered access would be
  // lost.
  d.bindFlags = t->unordered ? tGpu::kBindUnorderedAccess : 0;
  // Depth is tested before the render target flag, so a depth texture gets no colour target view
  // even if that flag is set.
  if (format == tTexFormat_Depth) {
    d.bindFlags |= tGpu::kBindDepthStencil | tGpu::kBindShaderResource;
    tGpu::tViewDesc depth;
    memset(&depth, 0, sizeof depth);
    // One texture, two readings: depth tests see D32 float and shaders see R32 float. This needs a
    // typeless texture format, as a typed one could not be viewed both ways.
    depth.format = tGpu::kFormatD32Float;
    depth.dimension = tGpu::kViewTexture2d;
    tGpu::tViewDesc shader;
    memset(&shader, 0, sizeof shader);
    shader.format = tGpu::kFormatR32Float;
    shader.dimension = tGpu::kViewTexture2d;
    shader.mipLevels = 1;
    step(m_device->CreateTexture2d(d, nullptr, &t->texture)) &&
        step(m_device->CreateDepthView(t->texture, &depth, &t->depthView)) &&
        step(m_device->CreateShaderView(t->texture, &shader, &t->shaderView));
  } else if (t->renderTarget) {
    // Targets keep the default usage even when the dynamic flag is set, as only the plain branch
    // below switches to CPU writes.
    d.bindFlags |= tGpu::kBindRenderTarget | tGpu::kBindShaderResource;
    step(m_device->CreateTexture2d(d, nullptr, &t->texture)) &&
        step(m_device->CreateTargetView(t->texture, nullptr, &t->targetView)) &&
        step(m_device->CreateShaderView(t->texture, nullptr, &t->shaderView));
  } else {
    if (t->dynamic) {
      d.usage = tGpu::kUsageDynamic;
      d.cpuAccess = tGpu::kCpuWrite;
    }
    // Generating mips renders into the levels.
    d.bindFlags |= tGpu::kBindShaderResource | (t->mipmapped ? tGpu::kBindRenderTarget : 0);
    step(m_device->CreateTexture2d(d, nullptr, &t->texture)) &&
        step(m_device->CreateShaderView(t->texture, nullptr, &t->shaderView));
  }
  if (t->unordered) {
    tGpu::tViewDesc u;
    memset(&u, 0, sizeof u);
    u.dimension = tGpu::kViewTexture2d;
    step(m_device->CreateUnorderedView(t->texture, &u, &t->unorderedView));
  }
  // The record is not yet listed or counted here, so releasing its objects and deleting it undoes
  // everything. The caller's pointer is still null.
  if (tGpu::Failed(r)) {
    ReleaseObject(t->texture);
    ReleaseObject(t->depthView);
    ReleaseObject(t->targetView);
    ReleaseObject(t->shaderView);
    ReleaseObject(t->unorderedView);
    delete t;
    return r;
  }
  m_textures2d.Append(t);
  // A target counts as a render target instead of a 2D texture, while the memory figure covers
  // both. RemoveTexture2d must choose by the same flag.
  m_stats[t->renderTarget ? tStat_RenderTargets : tStat_Textures2d]++;
  m_stats[tStat_TextureMemory] += TextureMemory(*t);
  *out = t;
  return tGpu::kOk;
}

// A null pointer, or one that is not in the list, returns early and leaves the caller's pointer as
// it was. Otherwise that pointer is nulled at the end.
void tGraphicsDx11::RemoveTexture2d(tTexture2dDx11*& texture) {
  tI32 index = texture ? m_textures2d.Find(texture) : -1;
  if (index < 0) return;
  tTexture2dDx11* t = texture;
  ForgetInNextState(t);
  // These slots hold plain view pointers, so they are cleared before the view is released. The
  // null test keeps empty slots from matching a texture without a target view.
  for (tGpu::tTargetView*& view : m_boundColour)
    if (view && view == t->targetView) view = nullptr;
  if (m_boundDepth && m_boundDepth == t->depthView) m_boundDepth = nullptr;
  // The statistics read the record's fields, so they are settled before the delete.
  m_stats[t->renderTarget ? tStat_RenderTargets : tStat_Textures2d]--;
  m_stats[tStat_TextureMemory] -= TextureMemory(*t);
  ReleaseObject(t->stagingCopy);
  ReleaseObject(t->texture);
  ReleaseObject(t->depthView);
  ReleaseObject(t->targetView);
  ReleaseObject(t->shaderView);
  ReleaseObject(t->unorderedView);
  // These two members point at records in the same list and would dangle after the delete.
  if (t == m_backBuffer) m_backBuffer = nullptr;
  if (t == m_depthTarget) m_depthTarget = nullptr;
  delete t;
  // The index from the start still holds because nothing above changes the list.
  m_textures2d.RemoveAt(tU32(index));
  texture = nullptr;
}

// Expects the whole top level in tightly packed rows: 256 pixels of 4 bytes make a row of 1024.
// The lower levels are rebuilt afterwards, or they would still show the old image.
void tGraphicsDx11::UpdateTexture2d(tTexture2dDx11* texture, const void* pixels) {
  m_context->UpdateSubresource(texture->texture, 0, nullptr, pixels,
                               texture->width * texture->bytesPerPixel);
  if (texture->mipmapped) m_context->GenerateMips(texture->shaderView);
}

bool tGraphicsDx11::ReadTexture2d(tTexture2dDx11* texture, tArray<tU32>& pixels) {
  if (!texture->stagingCopy) {
    // Starting from the real description keeps size and format equal, as the copy needs. Staging
    // textures allow no bind flags, and only the top level is read.
    tGpu::tTexture2dDesc d = texture->texture->Desc();
    d.mipLevels = 1;
    d.arraySize = 1;
    d.usage = tGpu::kUsageStaging;
    d.bindFlags = 0;
    d.cpuAccess = tGpu::kCpuRead;
    d.miscFlags = 0;
    tGPU_CHECK(m_device->CreateTexture2d(d, nullptr, &texture->stagingCopy));
  }
  // Happens before the checks below, so the array has its new size even when the result is false.
  pixels.Resize(texture->width * texture->height);
  // Only the 8-bit RGBA formats convert to packed pixels; the elements of others stay as they
  // were, and the caller learns it.
  if (texture->format != tTexFormat_RGBA8 && texture->format != tTexFormat_RGBA8_SRGB) return false;
  tGpu::tBox box = {0, 0, 0, texture->width, texture->height, 1};
  m_context->CopySubresourceRegion(texture->stagingCopy, 0, 0, 0, texture->texture, 0, &box);
  tGpu::tMapped mapped;
  if (tGpu::Failed(m_context->Map(texture->stagingCopy, 0, tGpu::kMapRead, &mapped))) return false;
  // Mapped rows may be padded, so source rows step by rowPitch and target rows by the width. At
  // width 100 and a pitch of 512, row 2 is read at byte 1024 and lands at pixel 200.
  const tU8* src = static_cast<const tU8*>(mapped.data);
  for (tU32 y = 0; y < texture->height; ++y)
    memcpy(pixels.Data() + y * texture->width, src + size_t(y) * mapped.rowPitch,
           texture->width * 4);
  m_context->Unmap(texture->stagingCopy, 0);
  return true;
}

void tGraphicsDx11::CopyTextureRegion(tTexture2dDx11* dst, tGpu::tResource* src, tU32 x, tU32 y,
                                      tU32 x0, tU32 y0, tU32 x1, tU32 y1, tU32 srcSubresource) {
  // The right and bottom edges are exclusive: x0 = 16 and x1 = 48 copy 32 columns, placed at x, y
  // in the target's top level.
  tGpu::tBox box = {x0, y0, 0, x1, y1, 1};
  m_context->CopySubresourceRegion(dst->texture, 0, x, y, src, srcSubresource, &box);
  if (dst->mipmapped) m_context->GenerateMips(dst->shaderView);
}

void tGraphicsDx11::GenerateMips(tTexture2dDx11* texture) {
  if (texture->mipmapped) m_context->GenerateMips(texture->shaderView);
}

// ---- cube textures --------------------------------------------------------------------------

tTextureCubeDx11* tGraphicsDx11::AddTextureCube(tU32 size, tU32 flags, tU32 format) {
  tTextureCubeDx11* c = nullptr;
  tGpu::tResult r = CreateTextureCubeRecord(size, flags, format, &c);
  if (tGpu::Failed(r)) HandleError(r, __FILE__, __LINE__);
  return c;
}

tTextureCubeDx11* tGraphicsDx11::TryAddTextureCube(tU32 size, tU32 flags, tU32 format) {
  tTextureCubeDx11* c = nullptr;
  CreateTextureCubeRecord(size, flags, format, &c);
  return c;
}

tGpu::tResult tGraphicsDx11::CreateTextureCubeRecord(tU32 size, tU32 flags, tU32 format,
                                                     tTextureCubeDx11** out) {
  *out = nullptr;
  // Cubes have no depth branch, so the depth format is refused along with unknown ones.
  if (format >= tTexFormat_Count || format == tTexFormat_Depth) return tGpu::kErrInvalidArg;
  tTextureCubeDx11* c = new tTextureCubeDx11();
  c->size = size;
  c->bytesPerPixel = g_texFormats[format].bytesPerPixel;
  c->format = format;
  c->renderTarget = (flags & tTexture_RenderTarget) != 0;
  c->dynamic = (flags & tTexture_Dynamic) != 0;
  // Unlike a 2D texture, a render target cube gets mips unless the flags forbid them.
  c->mipmapped = !(flags & tTexture_NoMips);
  c->mipCount = c->mipmapped ? MipCount(size) : 1;
  tGpu::tTexture2dDesc d = TextureDesc(size, size, format, c->mipmapped);
  d.arraySize = 6;
  if (c->dynamic) {
    d.usage = tGpu::kUsageDynamic;
    d.cpuAccess = tGpu::kCpuWrite;
  }
  d.bindFlags =
      tGpu::kBindShaderResource | ((c->renderTarget || c->mipmapped) ? tGpu::kBindRenderTarget : 0);
  // Added with |= to keep the mip generation flag that TextureDesc may have set.
  d.miscFlags |= tGpu::kMiscTextureCube;
  // Every step may fail; the objects made so far go with the record.
  tGpu::tResult r = tGpu::kOk;
  auto step = [&r](tGpu::tResult result) {
    if (!tGpu::Failed(r)) r = result;
    return !tGpu::Failed(r);
  };
  step(m_device->CreateTexture2d(d, nullptr, &c->texture)) &&
      step(m_device->CreateShaderView(c->texture, nullptr, &c->shaderView));
  if (c->renderTarget) {
    for (tU32 face = 0; face < 6 && !tGpu::Failed(r); ++face) {
      // A face is a 2D record that lets one side be used as a render target. It borrows the cube's
      // texture and shader view and owns only its target view.
      tTexture2dDx11& f = c->faces[face];
      f.shaderView = c->shaderView;
      f.texture = c->texture;
      f.format = format;
      f.width = f.height = size;
      f.bytesPerPixel = c->bytesPerPixel;
      f.arraySize = 1;
      f.mipCount = 1;
      f.dynamic = c->dynamic;
      f.renderTarget = true;
      tGpu::tViewDesc v;
      memset(&v, 0, sizeof v);
      v.dimension = tGpu::kViewTexture2d;
      // Limits the view to one array slice, so drawing to this face leaves the other five alone.
      v.firstSlice = face;
      v.sliceCount = 1;
      step(m_device->CreateTargetView(c->texture, &v, &f.targetView));
    }
  }
  if (tGpu::Failed(r)) {
    // Only the target views are released per face; the borrowed pointers go once, through the
    // cube.
    for (tTexture2dDx11& f : c->faces) ReleaseObject(f.targetView);
    ReleaseObject(c->texture);
    ReleaseObject(c->shaderView);
    delete c;
    return r;
  }
  m_texturesCube.Append(c);
  m_stats[c->renderTarget ? tStat_RenderTargets : tStat_TexturesCube]++;
  // Counts the six top levels without mips: size 256 at 4 bytes adds 1572864. RemoveTextureCube
  // subtracts the same product.
  m_stats[tStat_TextureMemory] += 6 * size * size * c->bytesPerPixel;
  *out = c;
  return tGpu::kOk;
}

void tGraphicsDx11::RemoveTextureCube(tTextureCubeDx11*& cube) {
  tI32 index = cube ? m_texturesCube.Find(cube) : -1;
  if (index < 0) return;
  tTextureCubeDx11* c = cube;
  ForgetInNextState(c);
  for (tTexture2dDx11& f : c->faces) {
    // Faces can be bound on their own, so each is forgotten separately, before the cube that
    // contains them is deleted.
    ForgetInNextState(&f);
    for (tGpu::tTargetView*& view : m_boundColour)
      if (view && view == f.targetView) view = nullptr;
    ReleaseObject(f.targetView);
  }
  m_stats[c->renderTarget ? tStat_RenderTargets : tStat_TexturesCube]--;
  m_stats[tStat_TextureMemory] -= 6 * c->size * c->size * c->bytesPerPixel;
  ReleaseObject(c->texture);
  ReleaseObject(c->shaderView);
  delete c;
  m_texturesCube.RemoveAt(tU32(index));
  cube = nullptr;
}

void tGraphicsDx11::UpdateCubeFace(tTextureCubeDx11* cube, const void* pixels, tU32 face) {
  // Faces are addressed by the texture's real level count.
  tGpu::tBox box = {0, 0, 0, cube->size, cube->size, 1};
  // Subresources run through all levels of a face before the next face: with 9 levels, the top of
  // face 2 is 0 + 2 * 9 = 18.
  m_context->UpdateSubresource(cube->texture, tGpu::SubresourceIndex(0, face, cube->mipCount), &box,
                               pixels, cube->size * cube->bytesPerPixel);
  if (cube->mipmapped) m_context->GenerateMips(cube->shaderView);
}

void tGraphicsDx11::CopyToCubeFace(tTextureCubeDx11* cube, tTexture2dDx11* source, tU32 face) {
  // Takes a size x size square from the top left of the source's top level, without scaling.
  tGpu::tBox box = {0, 0, 0, cube->size, cube->size, 1};
  m_context->CopySubresourceRegion(cube->texture, tGpu::SubresourceIndex(0, face, cube->mipCount),
                                   0, 0, source->texture, 0, &box);
  if (cube->mipmapped) m_context->GenerateMips(cube->shaderView);
}

// ---- buffers --------------------------------------------------------------------------------

tBufferDx11* tGraphicsDx11::AddBuffer(tU32 flags, tU32 count, tU32 stride) {
  tBufferDx11* b = new tBufferDx11();
  b->dynamic = (flags & tBuffer_Dynamic) != 0;
  b->unordered = (flags & tBuffer_Unordered) != 0;
  b->elementCount = count;
  b->stride = stride;
  const bool single = (flags & tBuffer_SingleValue) != 0;
  tGpu::tBufferDesc d;
  memset(&d, 0, sizeof d);
  d.byteWidth = count * stride;
  d.usage = b->dynamic ? tGpu::kUsageDynamic : tGpu::kUsageDefault;
  d.cpuAccess = b->dynamic ? tGpu::kCpuWrite : 0;
  d.bindFlags = tGpu::kBindShaderResource | (b->unordered ? tGpu::kBindUnorderedAccess : 0);
  // A single value is a plain buffer read through a typed view; otherwise the buffer is structured
  // and its stride gives the element size.
  d.miscFlags = single ? 0 : tGpu::kMiscBufferStructured;
  d.structureStride = single ? 0 : stride;
  tGPU_CHECK(m_device->CreateBuffer(d, nullptr, &b->buffer));
  tGpu::tViewDesc v;
  memset(&v, 0, sizeof v);
  v.dimension = tGpu::kViewBuffer;
  if (single) {
    v.format = tGpu::kFormatR32Float;
    v.elementCount = 1;
    tGPU_CHECK(m_device->CreateShaderView(b->buffer, &v, &b->shaderView));
  } else {
    // A null description views the whole buffer with its own structure.
    tGPU_CHECK(m_device->CreateShaderView(b->buffer, nullptr, &b->shaderView));
  }
  if (b->unordered) {
    tGpu::tViewDesc u;
    memset(&u, 0, sizeof u);
    u.dimension = tGpu::kViewBuffer;
    u.format = single ? tGpu::kFormatR32Typeless : tGpu::kFormatUnknown;
    u.counter = (flags & tBuffer_Counter) != 0;
    tGPU_CHECK(m_device->CreateUnorderedView(b->buffer, &u, &b->unorderedView));
  }
  m_buffers.Append(b);
  m_stats[tStat_Buffers]++;
  return b;
}

void tGraphicsDx11::RemoveBuffer(tBufferDx11*& buffer) {
  tI32 index = buffer ? m_buffers.Find(buffer) : -1;
  if (index < 0) return;
  tBufferDx11* b = buffer;
  ForgetInNextState(b);
  ReleaseObject(b->stagingCopy);
  ReleaseObject(b->buffer);
  ReleaseObject(b->unorderedView);
  ReleaseObject(b->shaderView);
  delete b;
  m_buffers.RemoveAt(tU32(index));
  buffer = nullptr;
  m_stats[tStat_Buffers]--;
}

void tGraphicsDx11::UpdateBuffer(tBufferDx11* buffer, tU32 first, const void* data, tU32 count,
                                 tU32 stride) {
  // Buffer boxes count bytes: first 10, count 4 and stride 16 cover bytes 160 up to 224. The
  // stride is the caller's, not the record's.
  tGpu::tBox box = {first * stride, 0, 0, (first + count) * stride, 1, 1};
  m_context->UpdateSubresource(buffer->buffer, 0, &box, data, 0);
}

// First half of a read-back: it refreshes the staging copy that ReadBuffer maps. The copy is
// created once and reused, with the structure settings cleared because it is never bound.
void tGraphicsDx11::CopyBufferToStaging(tBufferDx11* buffer) {
  if (!buffer->stagingCopy) {
    tGpu::tBufferDesc d = buffer->buffer->Desc();
    d.usage = tGpu::kUsageStaging;
    d.bindFlags = 0;
    d.cpuAccess = tGpu::kCpuRead;
    d.miscFlags = 0;
    d.structureStride = 0;
    tGPU_CHECK(m_device->CreateBuffer(d, nullptr, &buffer->stagingCopy));
  }
  m_context->CopyResource(buffer->stagingCopy, buffer->buffer);
}

// Returns what the last CopyBufferToStaging captured, not later GPU writes. Without a staging
// copy, or when mapping fails, dst stays untouched and the caller is not told.
void tGraphicsDx11::ReadBuffer(tBufferDx11* buffer, tU32 bytes, void* dst) {
  if (!buffer->stagingCopy) return;
  tGpu::tMapped mapped;
  if (tGpu::Failed(m_context->Map(buffer->stagingCopy, 0, tGpu::kMapRead, &mapped))) return;
  tU32 size = buffer->stagingCopy->Desc().byteWidth;
  // Clamped to the buffer's size, so a larger request fills only the start of dst.
  memcpy(dst, mapped.data, bytes < size ? bytes : size);
  m_context->Unmap(buffer->stagingCopy, 0);
}

// Works in units of 16 bytes, whatever the strides of the records, and reads from the start of
// src. Element 3 with count 2 copies 32 bytes to offset 48.
void tGraphicsDx11::CopyBufferRegion(tBufferDx11* dst, tU32 element, tBufferDx11* src, tU32 count) {
  tGpu::tBox box = {0, 0, 0, count * 16, 1, 1};
  m_context->CopySubresourceRegion(dst->buffer, 0, element * 16, 0, src->buffer, 0, &box);
}

// Writes the hidden counter of src to the first bytes of dst. It is reached through the unordered
// view, so src must have been created with tBuffer_Unordered.
void tGraphicsDx11::CopyStructureCount(tGpu::tBuffer* dst, tBufferDx11* src) {
  m_context->CopyStructureCount(dst, 0, src->unorderedView);
}

void tGraphicsDx11::Dispatch(tU32 x, tU32 y) {
  // Pending state has to reach the context first, or the groups would run with the earlier
  // bindings. The group count in z is fixed at 1.
  ApplyRenderState();
  m_context->Dispatch(x, y, 1);
}
