// Device creation on EGL, the format table, resources, views, queries and shaders.
//
// Sections: format table and helpers | resources | views | queries and shaders |
// adapter and display modes | device and swap-chain creation

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gpu/gl_internal.hpp"
#include "platform/gpu/x11.hpp"

namespace tGpu {

// ---- format table and helpers ---------------------------------------------------------------

static const tFormatInfo kFormats[kFormatCount] = {
    {0, 0, 0, 0, false, false, false, false},  // unknown
    {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, true},
    {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, false, false, false, false},
    {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 8, false, false, false, true},
    {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 8, false, false, false, true},
    {GL_RGBA32F, GL_RGBA, GL_FLOAT, 16, false, false, false, true},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, true, false, false, false},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, 4, true, false, false, false},
    {GL_R32F, GL_RED, GL_FLOAT, 4, false, false, false, true},
    {GL_R16F, GL_RED, GL_HALF_FLOAT, 2, false, false, false, true},
    {GL_RG16F, GL_RG, GL_HALF_FLOAT, 4, false, false, false, true},
    {GL_RG32F, GL_RG, GL_FLOAT, 8, false, false, false, true},
    {GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, false, false, false, true},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 4, true, true, false, false},
    {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 4, false, false, true, true},
};

// An out-of-range value falls back to the unknown entry, whose fields are all zero, so callers can
// test internal for 0 instead of checking the range themselves. The table is indexed directly by
// tFormat, so its rows must stay in enum order.
const tFormatInfo& FormatInfo(tFormat format) {
  return kFormats[format < kFormatCount ? format : kFormatUnknown];
}
uint32_t FormatBytes(tFormat format) { return FormatInfo(format).bytes; }

// Counts how often the longer side can be halved before it reaches 1. For 640 by 480 that is 320,
// 160, 80, 40, 20, 10, 5, 2, 1: nine halvings, so 10 levels. A zero size still yields 1.
uint32_t FullMipCount(uint32_t width, uint32_t height) {
  uint32_t n = width > height ? width : height;
  uint32_t levels = 1;
  while (n > 1) {
    n >>= 1;
    ++levels;
  }
  return levels;
}

uint32_t tObject::Release() {
  // The object may be gone after the next line, so the count is kept in a local for the return
  // value.
  uint32_t left = --m_refs;
  if (left == 0) delete this;
  return left;
}

// Drains every pending GL error, logging each one, but bases the result on the first, since later
// ones are often just its consequences. Because the flags outlive the call that raised them,
// creation code clears old ones beforehand.
static tResult GlResult(const char* where) {
  GLenum first = GL_NO_ERROR;
  for (GLenum e; (e = glGetError()) != GL_NO_ERROR;) {
    if (first == GL_NO_ERROR) first = e;
    fprintf(stderr, "gpu: GL error 0x%x in %s\n", e, where);
  }
  if (first == GL_NO_ERROR) return kOk;
  return first == GL_OUT_OF_MEMORY ? kErrOutOfMemory : kErrFail;
}

// Two keys match only if all eight colour slots and the depth attachment agree, including the
// attachment point used for depth.
bool tFramebufferKey::operator==(const tFramebufferKey& o) const {
  for (int i = 0; i < 8; ++i)
    if (!(colour[i] == o.colour[i])) return false;
  return depth == o.depth && depthPoint == o.depthPoint;
}

bool tFramebufferKey::Uses(GLuint texture) const {
  if (depth.texture == texture) return true;
  for (const tAttachment& a : colour)
    if (a.texture == texture) return true;
  return false;
}

// ---- resources ------------------------------------------------------------------------------

tGlTexture::tGlTexture(tGlDevice* device, const tTexture2dDesc& desc)
    : device(device), desc(desc) {}

tGlTexture::~tGlTexture() {
  if (name) {
    // The context is told before the name is deleted, because GL may hand the same number to a new
    // texture afterwards and anything remembered under it would then refer to the wrong object.
    device->context.ForgetTexture(name);
    glDeleteTextures(1, &name);
  }
  // Staging textures have only this buffer and no GL texture; the other usages have only the
  // texture. CreateTexture2d decides which one exists.
  if (pbo) {
    if (mapped) glUnmapNamedBuffer(pbo);
    glDeleteBuffers(1, &pbo);
  }
}

// Subresources are numbered level first, then layer: with 3 levels, number 4 is level 1 of layer
// 1. Layers are all the same size, so only the level matters here.
uint32_t tGlTexture::SubresourceBytes(uint32_t sub) const {
  uint32_t mip = sub % desc.mipLevels;
  return LevelWidth(mip) * LevelHeight(mip) * FormatBytes(desc.format);
}

// Subresources lie back to back without padding, so the offset is the sum of all the earlier
// sizes. A 2 by 2 texture of 4-byte pixels has 16 bytes in level 0, so subresource 1 starts at 16.
size_t tGlTexture::SubresourceOffset(uint32_t sub) const {
  size_t offset = 0;
  for (uint32_t i = 0; i < sub; ++i) offset += SubresourceBytes(i);
  return offset;
}

tGlBuffer::~tGlBuffer() {
  device->context.ForgetBuffer(this);
  if (name) {
    if (mappedNow) glUnmapNamedBuffer(name);
    glDeleteBuffers(1, &name);
  }
}

tResult tGlDevice::CreateTexture2d(const tTexture2dDesc& d, const void* const* init,
                                   tTexture2d** out) {
  if (!out) return kErrInvalidArg;
  *out = nullptr;
  const tFormatInfo& f = FormatInfo(d.format);
  // The driver limit is asked for once and kept in the device, so this needs a current context the
  // first time.
  if (maxTextureSize == 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
  // textureSizeLimit can lower the driver's limit but not raise it, and 0 means no extra limit.
  // With a driver limit of 16384, a setting of 4096 gives 4096 and one of 32768 gives 16384.
  const GLint maxSize = textureSizeLimit && GLint(textureSizeLimit) < maxTextureSize
                            ? GLint(textureSizeLimit)
                            : maxTextureSize;
  // A zero internal format marks the unknown entry, so this also rejects formats outside the
  // table.
  if (!f.internal || d.width == 0 || d.height == 0 || d.width > uint32_t(maxSize) ||
      d.height > uint32_t(maxSize) || d.arraySize == 0)
    return kErrInvalidArg;
  const bool cube = (d.miscFlags & kMiscTextureCube) != 0;
  // A cube is described as an array of exactly six square faces.
  if (cube && (d.arraySize != 6 || d.width != d.height)) return kErrInvalidArg;
  // A copy, because a mip count of 0 is replaced by the full chain and the texture must store the
  // resolved number; SubresourceBytes divides by it.
  tTexture2dDesc desc = d;
  uint32_t full = FullMipCount(d.width, d.height);
  if (desc.mipLevels == 0) desc.mipLevels = full;
  if (desc.mipLevels > full) return kErrInvalidArg;
  if ((d.bindFlags & kBindDepthStencil) && !f.depth) return kErrInvalidArg;
  // Depth formats are refused as colour targets and as unordered views, the mirror of the check
  // above.
  if ((d.bindFlags & (kBindRenderTarget | kBindUnorderedAccess)) && f.depth) return kErrInvalidArg;
  if ((d.bindFlags & kBindUnorderedAccess) && !f.unordered) return kErrInvalidArg;
  // Generating mips needs both bind flags together; either one alone is refused.
  if ((d.miscFlags & kMiscGenerateMips) &&
      (d.bindFlags & (kBindRenderTarget | kBindShaderResource)) !=
          (kBindRenderTarget | kBindShaderResource))
    return kErrInvalidArg;
  // Dynamic textures are limited to a single level and must be CPU-writable.
  if (d.usage == kUsageDynamic && (desc.mipLevels != 1 || !(d.cpuAccess & kCpuWrite)))
    return kErrInvalidArg;
  // Staging resources cannot be bound to the pipeline and must name some CPU access, otherwise
  // they would have no use.
  if (d.usage == kUsageStaging && (d.bindFlags != 0 || d.cpuAccess == 0)) return kErrInvalidArg;
  if (d.usage == kUsageImmutable && !init) return kErrInvalidArg;

  tGlTexture* t = new tGlTexture(this, desc);
  for (uint32_t s = 0; s < t->SubresourceCount(); ++s) t->totalBytes += t->SubresourceBytes(s);
  // Takes an error left over from earlier calls off the queue so that it is not blamed on this
  // creation.
  glGetError();
  if (desc.usage == kUsageStaging) {
    // Staging memory is CPU-visible: one pixel buffer holding every subresource.
    glCreateBuffers(1, &t->pbo);
    // Buffer storage is immutable, so every later use must be allowed here: mapping both ways, and
    // the dynamic bit for the glNamedBufferSubData uploads below.
    glNamedBufferStorage(
        t->pbo, GLsizeiptr(t->totalBytes), nullptr,
        GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_DYNAMIC_STORAGE_BIT | GL_CLIENT_STORAGE_BIT);
    if (init)
      for (uint32_t s = 0; s < t->SubresourceCount(); ++s)
        if (init[s])
          glNamedBufferSubData(t->pbo, GLintptr(t->SubresourceOffset(s)), t->SubresourceBytes(s),
                               init[s]);
  } else {
    // The cube test comes first because a cube also has an array size above 1 and would otherwise
    // become a plain 2D array.
    t->target =
        cube ? GL_TEXTURE_CUBE_MAP : (desc.arraySize > 1 ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
    glCreateTextures(t->target, 1, &t->name);
    if (t->target == GL_TEXTURE_2D_ARRAY)
      glTextureStorage3D(t->name, GLsizei(desc.mipLevels), f.internal, GLsizei(desc.width),
                         GLsizei(desc.height), GLsizei(desc.arraySize));
    else
      glTextureStorage2D(t->name, GLsizei(desc.mipLevels), f.internal, GLsizei(desc.width),
                         GLsizei(desc.height));
    if (init) {
      // Entries of init may be null one by one; such subresources keep undefined contents. The
      // index splits into level and layer as in SubresourceBytes: with 3 levels, s = 5 uploads
      // level 2 of layer 1.
      for (uint32_t s = 0; s < t->SubresourceCount(); ++s) {
        if (!init[s]) continue;
        uint32_t mip = s % desc.mipLevels;
        TexSubImage(t, mip, 0, 0, s / desc.mipLevels, t->LevelWidth(mip), t->LevelHeight(mip),
                    init[s]);
      }
    }
    // Dynamic textures also get a CPU-side block of the full size, next to the GL texture.
    if (desc.usage == kUsageDynamic) t->cpu.resize(t->totalBytes);
  }
  tResult r = GlResult("CreateTexture2d");
  if (Failed(r)) {
    // Dropping the reference runs the destructor, which deletes whichever GL objects were already
    // made, and the caller keeps the null set at the top.
    t->Release();
    return r;
  }
  *out = t;
  return kOk;
}

tResult tGlDevice::CreateBuffer(const tBufferDesc& d, const void* init, tBuffer** out) {
  if (!out) return kErrInvalidArg;
  *out = nullptr;
  if (d.byteWidth == 0) return kErrInvalidArg;
  // A structured buffer must hold a whole number of elements: 64 bytes with a stride of 16 is
  // fine, 70 bytes is not. The zero test also protects the remainder from dividing by zero.
  if ((d.miscFlags & kMiscBufferStructured) &&
      (d.structureStride == 0 || d.byteWidth % d.structureStride != 0))
    return kErrInvalidArg;
  if (d.usage == kUsageDynamic && !(d.cpuAccess & kCpuWrite)) return kErrInvalidArg;
  if (d.usage == kUsageStaging && (d.bindFlags != 0 || d.cpuAccess == 0)) return kErrInvalidArg;
  if (d.usage == kUsageImmutable && !init) return kErrInvalidArg;
  // The storage flags cannot be changed later. The dynamic bit is set for every usage so that
  // glNamedBufferSubData stays legal; mapping is allowed only for dynamic (write) and staging
  // (read and write) buffers.
  GLbitfield flags = GL_DYNAMIC_STORAGE_BIT;
  if (d.usage == kUsageDynamic) flags |= GL_MAP_WRITE_BIT;
  if (d.usage == kUsageStaging) flags |= GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_CLIENT_STORAGE_BIT;
  tGlBuffer* b = new tGlBuffer(this, d);
  glGetError();
  glCreateBuffers(1, &b->name);
  glNamedBufferStorage(b->name, d.byteWidth, init, flags);
  // Constant buffers keep a CPU copy of their contents. Without initial data the copy is
  // zero-filled, whereas the GL storage itself starts undefined.
  if (d.bindFlags & kBindConstantBuffer) {
    b->shadow.assign(d.byteWidth, 0);
    if (init) memcpy(b->shadow.data(), init, d.byteWidth);
  }
  tResult r = GlResult("CreateBuffer");
  if (Failed(r)) {
    b->Release();
    return r;
  }
  *out = b;
  return kOk;
}

// ---- views ----------------------------------------------------------------------------------

static tViewDesc WholeView(const tResource* res) {
  // For buffers the format stays at zero, the unknown entry, so a shader view of an unstructured
  // buffer needs a description that names a format.
  tViewDesc v{};
  if (res->Kind() == kResourceBuffer) {
    const tBufferDesc& b = static_cast<const tGlBuffer*>(res)->desc;
    v.dimension = kViewBuffer;
    // Without a stride the buffer is counted in 4-byte units: 256 bytes give 64 elements, or 16
    // with a stride of 16.
    v.elementCount = b.structureStride ? b.byteWidth / b.structureStride : b.byteWidth / 4;
    return v;
  }
  const tTexture2dDesc& t = static_cast<const tGlTexture*>(res)->desc;
  v.format = t.format;
  v.dimension = (t.miscFlags & kMiscTextureCube)
                    ? kViewTextureCube
                    : (t.arraySize > 1 ? kViewTexture2dArray : kViewTexture2d);
  v.mipLevels = t.mipLevels;
  v.sliceCount = t.arraySize;
  return v;
}

template <class View>
static View* NewView(tResource* res, const tViewDesc& desc) {
  View* v = new View();
  // The view holds its own reference, so the resource stays alive even if the caller releases it
  // first.
  res->AddRef();
  v->data.resource = res;
  v->data.desc = desc;
  return v;
}

tResult tGlDevice::CreateShaderView(tResource* res, const tViewDesc* given, tShaderView** out) {
  if (!res || !out) return kErrInvalidArg;
  *out = nullptr;
  // The full-resource description serves twice: as the default when none is given, and further
  // down to decide whether the view can share the texture's own name.
  tViewDesc whole = WholeView(res);
  tViewDesc d = given ? *given : whole;
  if (res->Kind() == kResourceBuffer) {
    tGlBuffer* b = static_cast<tGlBuffer*>(res);
    if (!(b->desc.bindFlags & kBindShaderResource)) return kErrInvalidArg;
    const bool structured = (b->desc.miscFlags & kMiscBufferStructured) != 0;
    // Structured views step by the buffer's stride, typed views by the size of the view format.
    // The next check rejects an unknown format before its size of 0 can be used as a divisor.
    uint32_t elemBytes = structured ? b->desc.structureStride : FormatBytes(d.format);
    if (!structured && !FormatInfo(d.format).internal) return kErrInvalidArg;
    // An element count of 0 means everything from firstElement on: 256 bytes of 4-byte elements
    // with firstElement 16 leave 64 - 16 = 48.
    if (d.elementCount == 0) d.elementCount = b->desc.byteWidth / elemBytes - d.firstElement;
    if (uint64_t(d.firstElement + d.elementCount) * elemBytes > b->desc.byteWidth)
      return kErrInvalidArg;
    tGlShaderView* v = NewView<tGlShaderView>(res, d);
    // A structured view gets no GL object of its own here; its description just records the range.
    if (!structured) {
      // A typed buffer view is a GL buffer texture.
      glCreateTextures(GL_TEXTURE_BUFFER, 1, &v->data.texture);
      v->data.ownsTexture = true;
      glTextureBufferRange(v->data.texture, FormatInfo(d.format).internal, b->name,
                           GLintptr(d.firstElement) * elemBytes,
                           GLsizeiptr(d.elementCount) * elemBytes);
    }
    *out = v;
    return GlResult("CreateShaderView");
  }
  tGlTexture* t = static_cast<tGlTexture*>(res);
  if (!(t->desc.bindFlags & kBindShaderResource)) return kErrInvalidArg;
  if (d.format == kFormatUnknown) d.format = t->desc.format;
  // The sampled face of a 32-bit depth texture reads as red.
  bool depthAsRed = (t->desc.format == kFormatR32Typeless || t->desc.format == kFormatD32Float) &&
                    d.format == kFormatR32Float;
  // Apart from the depth-read-as-red case, a view cannot reinterpret the format of its texture.
  if (d.format != t->desc.format && !depthAsRed) return kErrInvalidArg;
  // Zero counts mean the rest, as for buffers: 10 levels viewed from level 2 give 8. They are
  // resolved before the range check and before the comparison with the whole view.
  if (d.mipLevels == 0) d.mipLevels = t->desc.mipLevels - d.mostDetailedMip;
  if (d.sliceCount == 0) d.sliceCount = t->desc.arraySize - d.firstSlice;
  if (d.mostDetailedMip + d.mipLevels > t->desc.mipLevels ||
      d.firstSlice + d.sliceCount > t->desc.arraySize)
    return kErrInvalidArg;
  if (d.dimension == kViewBuffer) return kErrInvalidArg;
  tGlShaderView* v = NewView<tGlShaderView>(res, d);
  bool same = d.mostDetailedMip == 0 && d.mipLevels == t->desc.mipLevels && d.firstSlice == 0 &&
              d.sliceCount == t->desc.arraySize && d.dimension == whole.dimension;
  // A view of everything borrows the texture's name and does not mark it as owned, so the name is
  // not deleted along with the view.
  if (same) {
    v->data.texture = t->name;
  } else {
    GLenum target =
        d.dimension == kViewTextureCube
            ? GL_TEXTURE_CUBE_MAP
            : (d.dimension == kViewTexture2dArray ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D);
    // glTextureView needs a name that has no target yet, so it comes from glGenTextures;
    // glCreateTextures would already have fixed the target.
    glGenTextures(1, &v->data.texture);
    v->data.ownsTexture = true;
    // The texture's own internal format is passed, not the view's. For a depth texture viewed as
    // red this matters: GL does not allow a depth format to be viewed as a colour format, but
    // sampling depth already delivers it in red.
    glTextureView(v->data.texture, target, t->name, FormatInfo(t->desc.format).internal,
                  d.mostDetailedMip, d.mipLevels, d.firstSlice, d.sliceCount);
  }
  tResult r = GlResult("CreateShaderView");
  if (Failed(r)) {
    v->Release();
    return r;
  }
  *out = v;
  return kOk;
}

// Level and layer of target, depth and unordered texture views.
static bool PickSurface(tGlTexture* t, const tViewDesc* given, tViewData& data) {
  // Fills data for a view of one level. On false data is only partly set and must not be used. The
  // resource pointer is left to the caller.
  tViewDesc d = given ? *given : WholeView(t);
  if (d.format == kFormatUnknown) d.format = t->desc.format;
  data.desc = d;
  data.level = d.mostDetailedMip;
  if (data.level >= t->desc.mipLevels) return false;
  data.layered = true;  // the whole level: a plain 2D texture has one layer
  if (t->desc.arraySize > 1) {
    // Only a 2D view of an array picks a single slice. An array or cube view keeps layered set and
    // covers every layer of the level.
    if (d.dimension == kViewTexture2d) {
      data.layered = false;
      if (d.firstSlice >= t->desc.arraySize) return false;
      data.layer = d.firstSlice;
    }
  }
  data.texture = t->name;
  return true;
}

tResult tGlDevice::CreateTargetView(tResource* res, const tViewDesc* given, tTargetView** out) {
  if (!res || !out) return kErrInvalidArg;
  *out = nullptr;
  if (res->Kind() != kResourceTexture2d) return kErrInvalidArg;
  tGlTexture* t = static_cast<tGlTexture*>(res);
  if (!(t->desc.bindFlags & kBindRenderTarget)) return kErrInvalidArg;
  tViewData data;
  // PickSurface has already replaced an unknown format by the texture's own, so leaving the format
  // out passes this test.
  if (!PickSurface(t, given, data) || data.desc.format != t->desc.format) return kErrInvalidArg;
  tGlTargetView* v = NewView<tGlTargetView>(res, data.desc);
  // The assignment below overwrites everything NewView stored, so the resource pointer must be put
  // into data first or the view would lose track of the reference it holds.
  data.resource = res;
  v->data = data;
  *out = v;
  return kOk;
}

tResult tGlDevice::CreateDepthView(tResource* res, const tViewDesc* given, tDepthView** out) {
  if (!res || !out) return kErrInvalidArg;
  *out = nullptr;
  if (res->Kind() != kResourceTexture2d) return kErrInvalidArg;
  tGlTexture* t = static_cast<tGlTexture*>(res);
  if (!(t->desc.bindFlags & kBindDepthStencil)) return kErrInvalidArg;
  tViewData data;
  if (!PickSurface(t, given, data)) return kErrInvalidArg;
  tFormat f = data.desc.format;
  // A typeless 32-bit texture may be viewed as D32Float; otherwise the formats must be equal. The
  // depth test that follows looks at the view's format, not the texture's.
  bool ok = f == t->desc.format || (t->desc.format == kFormatR32Typeless && f == kFormatD32Float);
  if (!ok || !FormatInfo(f).depth) return kErrInvalidArg;
  tGlDepthView* v = NewView<tGlDepthView>(res, data.desc);
  data.resource = res;
  v->data = data;
  *out = v;
  return kOk;
}

tResult tGlDevice::CreateUnorderedView(tResource* res, const tViewDesc* given,
                                       tUnorderedView** out) {
  if (!res || !out) return kErrInvalidArg;
  *out = nullptr;
  if (res->Kind() == kResourceBuffer) {
    tGlBuffer* b = static_cast<tGlBuffer*>(res);
    if (!(b->desc.bindFlags & kBindUnorderedAccess)) return kErrInvalidArg;
    tViewDesc d = given ? *given : WholeView(res);
    const bool structured = (b->desc.miscFlags & kMiscBufferStructured) != 0;
    // The typeless 32-bit format is let through by name, since its table entry is a depth format
    // and not marked as unordered.
    if (!structured && !FormatInfo(d.format).unordered && d.format != kFormatR32Typeless)
      return kErrInvalidArg;
    // A hidden counter is available only on structured buffers.
    if (d.counter && !structured) return kErrInvalidArg;
    // Typed unordered views are addressed in 4-byte elements, matching the two 32-bit image
    // formats chosen below.
    uint32_t elemBytes = structured ? b->desc.structureStride : 4;
    if (d.elementCount == 0) d.elementCount = b->desc.byteWidth / elemBytes - d.firstElement;
    if (uint64_t(d.firstElement + d.elementCount) * elemBytes > b->desc.byteWidth)
      return kErrInvalidArg;
    tGlUnorderedView* v = NewView<tGlUnorderedView>(res, d);
    if (!structured) {
      // Typed views are image buffers; a typeless 32-bit view reads and writes as u32.
      v->data.internal = d.format == kFormatR32Float ? GL_R32F : GL_R32UI;
      glCreateTextures(GL_TEXTURE_BUFFER, 1, &v->data.texture);
      v->data.ownsTexture = true;
      glTextureBufferRange(v->data.texture, v->data.internal, b->name,
                           GLintptr(d.firstElement) * elemBytes,
                           GLsizeiptr(d.elementCount) * elemBytes);
    }
    // The counter lives in a separate 4-byte buffer that starts at zero, so two views of the same
    // buffer count independently. The dynamic bit allows its value to be rewritten later.
    if (d.counter) {
      const uint32_t zero = 0;
      glCreateBuffers(1, &v->data.counter);
      glNamedBufferStorage(v->data.counter, 4, &zero, GL_DYNAMIC_STORAGE_BIT);
    }
    *out = v;
    return GlResult("CreateUnorderedView");
  }
  tGlTexture* t = static_cast<tGlTexture*>(res);
  if (!(t->desc.bindFlags & kBindUnorderedAccess)) return kErrInvalidArg;
  tViewData data;
  if (!PickSurface(t, given, data) || data.desc.format != t->desc.format ||
      !FormatInfo(t->desc.format).unordered)
    return kErrInvalidArg;
  // Unordered access goes through image units, which need the sized format in addition to the
  // texture name, so the view carries it along.
  data.internal = FormatInfo(t->desc.format).internal;
  tGlUnorderedView* v = NewView<tGlUnorderedView>(res, data.desc);
  data.resource = res;
  v->data = data;
  *out = v;
  return kOk;
}

// ---- queries and shaders --------------------------------------------------------------------

tGlQuery::~tGlQuery() {
  if (name) glDeleteQueries(1, &name);
  if (sync) glDeleteSync(sync);
}

tResult tGlDevice::CreateQuery(tQueryKind kind, tQuery** out) {
  if (!out) return kErrInvalidArg;
  *out = nullptr;
  tGlQuery* q = new tGlQuery(kind);
  glGetError();
  // Only occlusion and timestamp queries get a GL query object here. Any other kind starts with
  // none, and the destructor therefore tests name and sync separately.
  if (kind == kQueryOcclusion) glCreateQueries(GL_SAMPLES_PASSED, 1, &q->name);
  if (kind == kQueryTimestamp) glCreateQueries(GL_TIMESTAMP, 1, &q->name);
  tResult r = GlResult("CreateQuery");
  if (Failed(r)) {
    q->Release();
    return r;
  }
  *out = q;
  return kOk;
}

tResult tGlDevice::CreateShader(tShaderStage stage, const char* glsl, tShader** out,
                                const char** log) {
  if (!glsl || !out) return kErrInvalidArg;
  *out = nullptr;
  // Indexed by tShaderStage, so the order must follow that enum. The check below keeps larger
  // values from reading past the end.
  static const GLenum kStages[] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER, GL_GEOMETRY_SHADER,
                                   GL_COMPUTE_SHADER};
  if (stage > kStageCompute) return kErrInvalidArg;
  // Compiles and links in one call, giving a separable program with a single stage. It returns 0
  // if no program could be made at all; a compile error instead leaves an unlinked program whose
  // log holds the messages.
  GLuint program = glCreateShaderProgramv(kStages[stage], 1, &glsl);
  GLint linked = 0, length = 0;
  if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (!linked) {
    shaderLog.clear();
    if (program) {
      glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
      // At least one byte is reserved so that &shaderLog[0] points at writable storage even when
      // the driver reports an empty log.
      shaderLog.resize(size_t(length > 0 ? length : 1));
      glGetProgramInfoLog(program, length, nullptr, &shaderLog[0]);
      glDeleteProgram(program);
    }
    // The text belongs to the device: the pointer is good until the next failed CreateShader or
    // the end of the device. If no program was made, it is an empty string.
    if (log) *log = shaderLog.c_str();
    glGetError();
    return kErrInvalidArg;
  }
  tGlShader* shader = new tGlShader(stage, program);
  shader->device = this;
  *out = shader;
  return kOk;
}

// ---- adapter and display modes --------------------------------------------------------------

void tGlDevice::GetAdapterDesc(tAdapterDesc* out) {
  // Everything starts at zero, so a memory size that cannot be found out is reported as 0.
  memset(out, 0, sizeof *out);
  snprintf(out->description, sizeof out->description, "%s", renderer.c_str());
  // Dedicated memory only where the driver tells it (values in KiB).
  GLint n = 0;
  // A core profile no longer offers the extensions as one string, so they are walked by index.
  glGetIntegerv(GL_NUM_EXTENSIONS, &n);
  for (GLint i = 0; i < n; ++i) {
    const char* e = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
    // Four slots, because the ATI query writes four integers while the NVX one writes a single
    // value. Only the first is used in either case.
    GLint kib[4] = {0, 0, 0, 0};
    if (strcmp(e, "GL_NVX_gpu_memory_info") == 0) {
      glGetIntegerv(0x9047 /* dedicated video memory */, kib);
      out->dedicatedVideoMemory = uint64_t(kib[0]) * 1024;
    } else if (strcmp(e, "GL_ATI_meminfo") == 0) {
      glGetIntegerv(0x87FC /* texture free memory */, kib);
      out->dedicatedVideoMemory = uint64_t(kib[0]) * 1024;
    }
  }
  // Drops an error the vendor queries may have raised, so that the next creation call does not
  // report it.
  glGetError();
  // Shared memory: half of the physical memory, what a desktop system lends its GPU.
  long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
  // sysconf returns -1 when it cannot tell, and the field then stays 0. With 4194304 pages of 4096
  // bytes, 16 GiB, the result is 8 GiB.
  if (pages > 0 && page > 0) out->sharedSystemMemory = uint64_t(pages) * uint64_t(page) / 2;
}

tResult GetDisplayModes(uint32_t* count, tDisplayMode* modes) {
  if (!count) return kErrInvalidArg;
  uint32_t w = 0, h = 0;
  if (!X11ScreenSize(&w, &h)) return kErrNotFound;
  // Called without an array, it only reports how many modes there are. The second call passes the
  // array with its capacity in count. The one mode listed is the current size of the X11 screen.
  if (!modes) {
    *count = 1;
    return kOk;
  }
  if (*count < 1) return kErrInvalidArg;
  modes[0].width = w;
  modes[0].height = h;
  *count = 1;
  return kOk;
}

// ---- device and swap-chain creation ---------------------------------------------------------

// EGL displays are shared per native display; count initialisations so that one device's
// shut-down does not terminate another's display.
struct tDisplayUse {
  EGLDisplay display;
  int uses;
};
// An entry exists for as long as at least one device uses the display; OpenDisplay adds or counts
// up, ReleaseDisplay counts down.
static std::vector<tDisplayUse> g_displays;

static void ReleaseDisplay(EGLDisplay display) {
  for (size_t i = 0; i < g_displays.size(); ++i) {
    if (g_displays[i].display != display) continue;
    // Only the last user terminates the display. The entry goes too, so a later device initialises
    // it afresh.
    if (--g_displays[i].uses == 0) {
      eglTerminate(display);
      g_displays.erase(g_displays.begin() + long(i));
    }
    return;
  }
}

// Matches whole words in a space-separated list, because one extension name can be the beginning
// of another. A null list, which EGL returns when the query is not supported, counts as empty.
static bool HasExtension(const char* list, const char* ext) {
  if (!list) return false;
  size_t n = strlen(ext);
  for (const char* p = list; (p = strstr(p, ext)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

tGlDevice::~tGlDevice() {
  // Without a display there can be no context or GL object, and at most the X connection has to be
  // closed.
  if (display == EGL_NO_DISPLAY) {
    if (xDisplay) X11Close(xDisplay);
    return;
  }
  if (egl != EGL_NO_CONTEXT) {
    // The context must be current while Shutdown runs, as GL calls act on whichever context is
    // current. No surface is needed for that.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, egl);
  }
  context.Shutdown();
  // Unbound first, because EGL only marks a context for deletion while it is still current.
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (egl != EGL_NO_CONTEXT) eglDestroyContext(display, egl);
  ReleaseDisplay(display);
  // Closed last, since the EGL display was created on this connection.
  if (xDisplay) X11Close(xDisplay);
}

// Presents by copying a normal texture, the back buffer, to the window surface. Texture and
// surface are independent: SetWindow replaces only the surface, ResizeBuffers only the texture.
// Without a window there is no surface, and rendering simply stays in the texture.
class tGlSwapChain final : public tSwapChain {
 public:
  // The device is kept as a plain pointer without a reference, so it must outlive the swap chain.
  tGlSwapChain(tGlDevice* device, const tSwapChainDesc& desc) : m_device(device), m_desc(desc) {}
  ~tGlSwapChain() override {
    if (m_back) m_back->Release();
    DropSurface();
  }

  tResult Init() {
    tResult r = CreateSurface();
    return Failed(r) ? r : CreateBack();
  }

  tResult SetWindow(tWindowHandle window) override {
    // Setting the same window again keeps the surface.
    if (window == m_desc.window) return kOk;
    // A window surface needs an X11 display; a surfaceless device has nowhere to present.
    if (window && !m_device->xDisplay) return kErrUnsupported;
    DropSurface();
    m_desc.window = window;
    // CreateSurface sets the EGL interval to 0 for the new surface, so the remembered value must
    // match or Present would skip a change that is needed.
    m_interval = 0;
    return CreateSurface();
  }

  tResult CreateSurface() {
    if (m_desc.window) {
      m_surface = eglCreateWindowSurface(m_device->display, m_device->config,
                                         EGLNativeWindowType(m_desc.window), nullptr);
      if (m_surface == EGL_NO_SURFACE) return kErrFail;
      // The surface has to be current before the next line, because eglSwapInterval applies to the
      // surface bound to the current context.
      if (!eglMakeCurrent(m_device->display, m_surface, m_surface, m_device->egl)) return kErrFail;
      eglSwapInterval(m_device->display, 0);
    }
    return kOk;
  }

  void DropSurface() {
    if (m_surface == EGL_NO_SURFACE) return;
    // EGL delays destroying a surface that is still current, so it is detached first. The context
    // itself stays current, which lets GL work continue without a window.
    eglMakeCurrent(m_device->display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_device->egl);
    eglDestroySurface(m_device->display, m_surface);
    m_surface = EGL_NO_SURFACE;
  }

  tResult GetBuffer(tTexture2d** out) override {
    if (!out || !m_back) return kErrInvalidArg;
    // The caller receives its own reference and must release it before ResizeBuffers will succeed.
    m_back->AddRef();
    *out = m_back;
    return kOk;
  }

  tResult Present(uint32_t syncInterval) override {
    // With nothing to show, flushing still hands the queued commands to the GPU.
    if (m_surface == EGL_NO_SURFACE) {
      glFlush();
      return kOk;
    }
    // The interval is passed to EGL only when it differs from the last one set.
    if (syncInterval != m_interval) {
      eglSwapInterval(m_device->display, EGLint(syncInterval));
      m_interval = syncInterval;
    }
    EGLint surfaceHeight = 0;
    eglQuerySurface(m_device->display, m_surface, EGL_HEIGHT, &surfaceHeight);
    tFramebufferKey key{};
    key.colour[0] = {m_back->name, 0, -1};
    GLuint fbo = m_device->context.Framebuffer(key);
    // The window gets the stored bytes unchanged, row 0 at its top.
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    // The scissor rectangle would clip the blit, so it is turned off and restored afterwards if it
    // was on.
    glDisable(GL_SCISSOR_TEST);
    // Off for the blit so that no sRGB conversion changes the bytes. It is turned back on without
    // asking, because CheckVersionAndSetUp leaves it enabled for the whole layer.
    glDisable(GL_FRAMEBUFFER_SRGB);
    GLint w = GLint(m_desc.width), h = GLint(m_desc.height);
    // Binding the window's framebuffer makes the driver pick up a changed window size.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Window coordinates count from the bottom, so the target rectangle is given upside down. With
    // a surface 800 high and an image of 600, rows 0 to 600 map to 800 down to 200: row 0 lands at
    // the top, and nothing is scaled.
    glBlitNamedFramebuffer(fbo, 0, 0, 0, w, h, 0, surfaceHeight, w, surfaceHeight - h,
                           GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glEnable(GL_FRAMEBUFFER_SRGB);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    if (!eglSwapBuffers(m_device->display, m_surface)) return kErrFail;
    // The blit left the window's framebuffer bound for drawing, so the context has to bind the
    // application's targets again.
    m_device->context.RebindTargets();
    return GlResult("Present");
  }

  tResult ResizeBuffers(uint32_t width, uint32_t height, tFormat format) override {
    // More than one reference means someone outside still holds the texture from GetBuffer.
    // Nothing has been changed at this point, so the chain remains usable.
    if (m_back && m_back->RefCount() > 1) return kErrInvalidCall;
    if (width == 0 || height == 0) return kErrInvalidArg;
    // An unknown format keeps the current one.
    if (format != kFormatUnknown) m_desc.format = format;
    m_desc.width = width;
    m_desc.height = height;
    // The old texture is released before the new one is made, so both need not fit in memory
    // together. The pointer is cleared so that a failed CreateBack does not leave it dangling.
    if (m_back) m_back->Release();
    m_back = nullptr;
    return CreateBack();
  }

  const tSwapChainDesc& Desc() const override { return m_desc; }

 private:
  tResult CreateBack() {
    // Only the two 8-bit RGBA formats, plain and sRGB, are accepted for the back buffer.
    if (m_desc.format != kFormatRGBA8UnormSrgb && m_desc.format != kFormatRGBA8Unorm)
      return kErrInvalidArg;
    tTexture2dDesc t{};
    t.width = m_desc.width;
    t.height = m_desc.height;
    t.mipLevels = 1;
    t.arraySize = 1;
    t.format = m_desc.format;
    t.bindFlags = kBindRenderTarget | kBindShaderResource;
    tTexture2d* back = nullptr;
    tResult r = m_device->CreateTexture2d(t, nullptr, &back);
    // On failure back is still null and the cast keeps it null, which GetBuffer checks for.
    m_back = static_cast<tGlTexture*>(back);
    return r;
  }

  tGlDevice* m_device;
  tSwapChainDesc m_desc;
  EGLSurface m_surface = EGL_NO_SURFACE;
  tGlTexture* m_back = nullptr;
  // The interval last given to EGL for the current surface.
  uint32_t m_interval = 0;
};

// Sets or clears an environment variable for the life of the guard.
class tEnvGuard {
 public:
  tEnvGuard(const char* name, const char* value) : m_name(name) {
    const char* old = getenv(name);
    m_had = old != nullptr;
    // Copied, because the string getenv returns may be overwritten or freed by the setenv below.
    if (old) m_old = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~tEnvGuard() {
    // A variable that was set to an empty string is restored as such; only one that did not exist
    // is removed.
    if (m_had)
      setenv(m_name, m_old.c_str(), 1);
    else
      unsetenv(m_name);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; a string literal does.
  const char* m_name;
  std::string m_old;
  bool m_had;
};

static tResult OpenDisplay(tGlDevice* dev, tDriverType driver, bool windowed) {
  // An extension entry point, so it is looked up at run time and may be null; both branches test
  // it.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  // Asking without a display returns the client extensions, which are needed before any display
  // exists.
  const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (windowed) {
    // Stored in the device at once, so that its destructor closes the connection on every later
    // failure.
    dev->xDisplay = X11Open();
    if (!dev->xDisplay) return kErrNotFound;
    if (!getPlatformDisplay || !HasExtension(clientExt, "EGL_KHR_platform_x11"))
      return kErrUnsupported;
    dev->display = getPlatformDisplay(EGL_PLATFORM_X11_KHR, dev->xDisplay, nullptr);
  } else {
    // The surfaceless platform needs no window system. Where it is not offered, EGL's default
    // display is used.
    if (getPlatformDisplay && HasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
      dev->display =
          getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      dev->surfaceless = true;
    } else {
      dev->display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
  }
  if (dev->display == EGL_NO_DISPLAY) return kErrNotFound;
  // Mesa picks its driver when the display is initialised: the software attempt asks for its
  // software rasteriser there. A display already in use keeps the driver it has.
  bool known = false;
  for (tDisplayUse& u : g_displays)
    if (u.display == dev->display) {
      ++u.uses;
      known = true;
    }
  if (!known) {
    EGLint major = 0, minor = 0;
    bool ok;
    if (driver == kDriverSoftware) {
      // The guard lives only until the end of this block, so the variable is set just while the
      // driver is being chosen and is then put back.
      tEnvGuard guard("LIBGL_ALWAYS_SOFTWARE", "1");
      ok = eglInitialize(dev->display, &major, &minor);
    } else {
      ok = eglInitialize(dev->display, &major, &minor);
    }
    if (!ok) {
      // Cleared so that the device's destructor does not give back a use that was never counted.
      dev->display = EGL_NO_DISPLAY;
      return kErrNotFound;
    }
    g_displays.push_back({dev->display, 1});
  }
  return kOk;
}

static tResult CreateContext(tGlDevice* dev, bool windowed) {
  // EGL starts out bound to OpenGL ES; without this call the context creation below would not ask
  // for desktop GL.
  if (!eglBindAPI(EGL_OPENGL_API)) return kErrUnsupported;
  const char* ext = eglQueryString(dev->display, EGL_EXTENSIONS);
  EGLint n = 0;
  if (windowed) {
    const EGLint attrs[] = {EGL_SURFACE_TYPE,
                            EGL_WINDOW_BIT,
                            EGL_RENDERABLE_TYPE,
                            EGL_OPENGL_BIT,
                            EGL_RED_SIZE,
                            8,
                            EGL_GREEN_SIZE,
                            8,
                            EGL_BLUE_SIZE,
                            8,
                            EGL_NONE};
    // eglChooseConfig succeeds even when nothing matches, so the number found must be tested as
    // well.
    if (!eglChooseConfig(dev->display, attrs, &dev->config, 1, &n) || n < 1) return kErrUnsupported;
  } else if (HasExtension(ext, "EGL_KHR_no_config_context")) {
    // Without a window no config is required if the display allows contexts without one; otherwise
    // any config with pbuffer support and desktop GL will do.
    dev->config = EGL_NO_CONFIG_KHR;
  } else {
    const EGLint attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                            EGL_NONE};
    if (!eglChooseConfig(dev->display, attrs, &dev->config, 1, &n) || n < 1) return kErrUnsupported;
  }
  // TAVRIN_GPU_DEBUG=1 asks for a debug context whose messages go to standard error.
  const EGLint debug = getenv("TAVRIN_GPU_DEBUG") ? EGL_TRUE : EGL_FALSE;
  const EGLint attrs[] = {EGL_CONTEXT_MAJOR_VERSION,
                          4,
                          EGL_CONTEXT_MINOR_VERSION,
                          5,
                          EGL_CONTEXT_OPENGL_PROFILE_MASK,
                          EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                          EGL_CONTEXT_OPENGL_FORWARD_COMPATIBLE,
                          EGL_TRUE,
                          EGL_CONTEXT_OPENGL_DEBUG,
                          debug,
                          EGL_NONE};
  dev->egl = eglCreateContext(dev->display, dev->config, EGL_NO_CONTEXT, attrs);
  if (dev->egl == EGL_NO_CONTEXT) return kErrUnsupported;
  // For a windowed device the swap chain makes the context current together with its surface, so
  // that is left to CreateSurface.
  if (!windowed && !eglMakeCurrent(dev->display, EGL_NO_SURFACE, EGL_NO_SURFACE, dev->egl))
    return kErrUnsupported;
  return kOk;
}

static void APIENTRY DebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                  const GLchar* text, const void*) {
  // Notifications are frequent and carry no problem, so they are left out of the log.
  if (severity == GL_DEBUG_SEVERITY_NOTIFICATION) return;
  fprintf(stderr, "gpu: GL %s: %s\n", type == GL_DEBUG_TYPE_ERROR ? "error" : "note", text);
}

static tResult CheckVersionAndSetUp(tGlDevice* dev) {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  // Version 4.5 brings the direct state access calls and glClipControl that this layer relies on.
  // 4.4 is refused, 4.5 and any 5.x pass.
  if (major < 4 || (major == 4 && minor < 5)) return kErrUnsupported;
  const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  dev->renderer = r ? r : "";
  // Judged by the renderer actually obtained, so a device asked for as hardware is still marked as
  // software if Mesa fell back to its rasteriser.
  if (dev->renderer.find("llvmpipe") != std::string::npos ||
      dev->renderer.find("softpipe") != std::string::npos)
    dev->driver = kDriverSoftware;
  // The conventions of the layer (see gpu.hpp): top-left origin, depth 0..1, clockwise front
  // faces, sRGB encoding on sRGB targets, seamless cube filtering, byte-aligned pixel rows.
  if (getenv("TAVRIN_GPU_DEBUG")) {
    glEnable(GL_DEBUG_OUTPUT);
    // Messages then arrive inside the call that caused them, so a breakpoint in DebugMessage shows
    // the culprit on the stack.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(DebugMessage, nullptr);
  }
  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glFrontFace(GL_CW);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // SubresourceBytes assumes rows without padding. With GL's default alignment of 4, a row of
  // three 1-byte pixels would be read as 4 bytes instead of 3.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  return GlResult("device set-up");
}

tResult CreateDeviceAndSwapChain(tDriverType driver, const tSwapChainDesc* swapDesc,
                                 tSwapChain** swapOut, tDevice** deviceOut) {
  if (!deviceOut || (swapDesc && !swapOut)) return kErrInvalidArg;
  *deviceOut = nullptr;
  if (swapOut) *swapOut = nullptr;
  // A swap chain without a window is allowed; it gets a back buffer but no surface.
  const bool windowed = swapDesc && swapDesc->window != 0;
  tGlDevice* dev = new tGlDevice();
  tResult r = OpenDisplay(dev, driver, windowed);
  if (!Failed(r)) r = CreateContext(dev, windowed);
  tGlSwapChain* swap = nullptr;
  if (!Failed(r) && windowed) {
    // Windowed devices create the swap chain before the set-up, because no context is current
    // until it has a surface. Without a window, CreateContext has already made it current, so the
    // set-up comes first.
    swap = new tGlSwapChain(dev, *swapDesc);
    r = swap->Init();  // makes the context current on the window surface
    if (!Failed(r)) r = CheckVersionAndSetUp(dev);
  } else if (!Failed(r)) {
    r = CheckVersionAndSetUp(dev);
    if (!Failed(r) && swapDesc) {
      swap = new tGlSwapChain(dev, *swapDesc);
      r = swap->Init();
    }
  }
  if (Failed(r)) {
    // The swap chain goes first: its destructor uses the device's display and context and holds no
    // reference to keep the device alive. The device's destructor copes with whichever steps were
    // reached.
    if (swap) swap->Release();
    dev->Release();
    return r;
  }
  *deviceOut = dev;
  // Stays null when no swap chain was asked for. From here the caller owns both objects and must
  // release the swap chain before the device.
  if (swapOut) *swapOut = swap;
  return kOk;
}

}  // namespace tGpu
