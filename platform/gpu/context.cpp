// The immediate context: clears, bindings, uploads, maps, copies, dispatches and queries.
//
// D3D slots map onto GL binding points as the shader converter expects them: shader view tN is
// texture unit N (a structured buffer: storage binding 8 + N), unordered view uN is image unit N
// (a structured buffer: storage binding N, its hidden counter: storage binding 24 + N).

#include <cstring>

#include "platform/gpu/gl_internal.hpp"

namespace tGpu {

// The storage bindings split into ranges that do not overlap: unordered views take 0 to 7,
// structured shader views 8 to 23 (8 + 16 slots) and hidden counters 24 to 31. Raising either
// limit below means moving these bases too.
static const uint32_t kStructuredViewBase = 8;
static const uint32_t kCounterBase = 24;
static const uint32_t kMaxShaderViews = 16;
static const uint32_t kMaxUnorderedViews = 8;

// The meaning of data depends on the GL state: it is a client address, or a byte offset when a
// pixel unpack buffer is bound. The caller also sets GL_UNPACK_ROW_LENGTH beforehand if the source
// rows are wider than w. For targets other than GL_TEXTURE_2D the slice is passed as the z offset.
void TexSubImage(const tGlTexture* t, uint32_t mip, uint32_t x, uint32_t y, uint32_t slice,
                 uint32_t w, uint32_t h, const void* data) {
  const tFormatInfo& f = FormatInfo(t->desc.format);
  if (t->target == GL_TEXTURE_2D)
    glTextureSubImage2D(t->name, GLint(mip), GLint(x), GLint(y), GLsizei(w), GLsizei(h), f.format,
                        f.type, data);
  else
    glTextureSubImage3D(t->name, GLint(mip), GLint(x), GLint(y), GLint(slice), GLsizei(w),
                        GLsizei(h), 1, f.format, f.type, data);
}

// A layer of -1 marks a view of all layers, which Framebuffer attaches as a whole; other values
// pick one layer.
static tAttachment AttachmentOf(const tViewData& d) {
  return {d.texture, int32_t(d.level), d.layered ? -1 : int32_t(d.layer)};
}

void tGlContext::Shutdown() {
  ShutdownPipeline();
  for (tCached& c : m_framebuffers) glDeleteFramebuffers(1, &c.fbo);
  m_framebuffers.clear();
  // GL falls back to framebuffer 0 when the bound one is deleted, and the member follows that.
  m_boundFbo = 0;
}

// Finds or builds the framebuffer for a set of attachments without changing the binding, which is
// left to the caller. The cache owns the result, so the name is good only until the entry is
// evicted or one of its textures is forgotten.
GLuint tGlContext::Framebuffer(const tFramebufferKey& key) {
  for (tCached& c : m_framebuffers)
    if (c.key == key) return c.fbo;
  // Keep the cache small: a frame uses a handful of target sets.
  if (m_framebuffers.size() >= 64) {
    if (m_framebuffers.front().fbo == m_boundFbo) glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // New entries are appended at the back, so the front is the one created first, however
    // recently it was used.
    glDeleteFramebuffers(1, &m_framebuffers.front().fbo);
    m_framebuffers.erase(m_framebuffers.begin());
  }
  GLuint fbo = 0;
  glCreateFramebuffers(1, &fbo);
  // Output i of the shader always goes to attachment i, even with gaps: targets in slots 0 and 2
  // give attachment 0, none, attachment 2 and then none for the rest.
  GLenum draw[8];
  for (int i = 0; i < 8; ++i) {
    const tAttachment& a = key.colour[i];
    draw[i] = a.texture ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
    if (!a.texture) continue;
    if (a.layer < 0)
      glNamedFramebufferTexture(fbo, draw[i], a.texture, a.level);
    else
      glNamedFramebufferTextureLayer(fbo, draw[i], a.texture, a.level, a.layer);
  }
  glNamedFramebufferDrawBuffers(fbo, 8, draw);
  // A depth-only set has no colour 0 to read from, so the read buffer is turned off.
  glNamedFramebufferReadBuffer(fbo, key.colour[0].texture ? GL_COLOR_ATTACHMENT0 : GL_NONE);
  if (key.depth.texture) {
    if (key.depth.layer < 0)
      glNamedFramebufferTexture(fbo, key.depthPoint, key.depth.texture, key.depth.level);
    else
      glNamedFramebufferTextureLayer(fbo, key.depthPoint, key.depth.texture, key.depth.level,
                                     key.depth.layer);
  }
  m_framebuffers.push_back({key, fbo});
  return fbo;
}

// Cached keys hold plain texture names, and GL may hand out a deleted name again. Any entry that
// uses the texture must go, or a later lookup could match a framebuffer built for a different
// texture. The current targets are cleaned in the same way and bound afresh when they were
// affected.
void tGlContext::ForgetTexture(GLuint texture) {
  bool rebind = false;
  for (size_t i = 0; i < m_framebuffers.size();) {
    if (m_framebuffers[i].key.Uses(texture)) {
      if (m_framebuffers[i].fbo == m_boundFbo) rebind = true;
      glDeleteFramebuffers(1, &m_framebuffers[i].fbo);
      // The next entry moves into position i, so the index advances only when nothing was erased.
      m_framebuffers.erase(m_framebuffers.begin() + long(i));
    } else {
      ++i;
    }
  }
  // The targets are checked separately from the cache, because they are what the framebuffer below
  // is rebuilt from: the remaining attachments stay bound.
  if (m_targets.Uses(texture)) {
    for (tAttachment& a : m_targets.colour)
      if (a.texture == texture) a = {0, 0, 0};
    if (m_targets.depth.texture == texture) m_targets.depth = {0, 0, 0};
    rebind = true;
  }
  if (rebind) {
    tFramebufferKey empty{};
    bool none = m_targets == empty;
    m_boundFbo = none ? 0 : Framebuffer(m_targets);
    glBindFramebuffer(GL_FRAMEBUFFER, m_boundFbo);
  }
}

// Puts the current targets back after other code has bound a framebuffer of its own; m_boundFbo is
// not changed by such a binding.
void tGlContext::RebindTargets() { glBindFramebuffer(GL_FRAMEBUFFER, m_boundFbo); }

// ---- clears ---------------------------------------------------------------------------------

// A view of the bound targets is cleared in the bound framebuffer: binding another one for the
// clear would make a software rasteriser finish its batch of draws and start two more, one
// for the clear alone, instead of folding the clear into the draws that follow.
void tGlContext::ClearTargetView(tTargetView* view, const float rgba[4]) {
  if (!view) return;
  const tAttachment a = AttachmentOf(static_cast<tGlTargetView*>(view)->data);
  GLuint fbo = 0;
  GLint buffer = 0;
  // A match needs the same texture, level and layer. The index found is also the draw buffer
  // number the clear needs, as Framebuffer maps output i to attachment i.
  for (int i = 0; i < 8 && m_boundFbo; ++i) {
    if (m_targets.colour[i].texture && m_targets.colour[i] == a) {
      fbo = m_boundFbo;
      buffer = i;
      break;
    }
  }
  if (!fbo) {
    tFramebufferKey key{};
    // Outside the bound set, the view becomes the only colour target of a cached framebuffer, so
    // the draw buffer stays 0.
    key.colour[0] = a;
    fbo = Framebuffer(key);
  }
  // Target clears ignore the scissor and the write mask.
  const uint8_t mask = m_writeMask[buffer];
  if (m_scissorOn) glDisable(GL_SCISSOR_TEST);
  if (mask != 0xF) glColorMaski(GLuint(buffer), GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearNamedFramebufferfv(fbo, GL_COLOR, buffer, rgba);
  if (mask != 0xF)
    glColorMaski(GLuint(buffer), (mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0,
                 (mask & 8) != 0);
  if (m_scissorOn) glEnable(GL_SCISSOR_TEST);
}

void tGlContext::ClearDepthView(tDepthView* view, uint32_t clearFlags, float depth,
                                uint8_t stencil) {
  if (!view) return;
  const tViewData& d = static_cast<tGlDepthView*>(view)->data;
  const tFormatInfo& f = FormatInfo(static_cast<tGlTexture*>(d.resource)->desc.format);
  const tAttachment a = AttachmentOf(d);
  GLuint fbo = 0;
  if (m_boundFbo && m_targets.depth.texture && m_targets.depth == a) {
    fbo = m_boundFbo;
  } else {
    tFramebufferKey key{};
    key.depth = a;
    // The attachment point is part of the key, and a format with stencil must use the combined one
    // or its stencil part would not be attached.
    key.depthPoint = f.stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
    fbo = Framebuffer(key);
  }
  bool clearDepth = (clearFlags & kClearDepth) != 0;
  // A stencil request on a format without stencil is dropped, and the depth part is still cleared
  // if asked for.
  bool clearStencil = (clearFlags & kClearStencil) != 0 && f.stencil;
  if (m_scissorOn) glDisable(GL_SCISSOR_TEST);
  // Clears in GL obey the depth and stencil write masks, so a mask that would block this clear is
  // opened first and put back afterwards. A mask that is already open is left alone.
  if (clearDepth && !m_depthWrite) glDepthMask(GL_TRUE);
  if (clearStencil && m_stencilWriteMask != 0xFF) glStencilMask(0xFF);
  // One call clears both parts together when both are wanted; the other branches leave the part
  // that was not asked for untouched.
  if (clearDepth && clearStencil) {
    glClearNamedFramebufferfi(fbo, GL_DEPTH_STENCIL, 0, depth, stencil);
  } else if (clearDepth) {
    glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &depth);
  } else if (clearStencil) {
    GLint s = stencil;
    glClearNamedFramebufferiv(fbo, GL_STENCIL, 0, &s);
  }
  if (clearStencil && m_stencilWriteMask != 0xFF) glStencilMask(m_stencilWriteMask);
  if (clearDepth && !m_depthWrite) glDepthMask(GL_FALSE);
  if (m_scissorOn) glEnable(GL_SCISSOR_TEST);
}

// Shared by the float and the integer clear. For buffers only the first of the four values is
// used, because the fill format has one channel; textures take all four.
static void ClearUnordered(tUnorderedView* view, const void* values, bool asFloat) {
  if (!view) return;
  const tViewData& d = static_cast<tGlUnorderedView*>(view)->data;
  if (d.resource->Kind() == kResourceBuffer) {
    const tGlBuffer* b = static_cast<const tGlBuffer*>(d.resource);
    // Elements are turned into bytes with the stride, or 4 for a buffer without one. A view from
    // element 2 over 10 elements of 16 bytes clears 160 bytes from offset 32.
    uint32_t elem = b->desc.structureStride ? b->desc.structureStride : 4;
    // Structured buffers are cleared per 32-bit word, typed ones in their format.
    if (asFloat && d.internal == GL_R32F)
      glClearNamedBufferSubData(b->name, GL_R32F, GLintptr(d.desc.firstElement) * elem,
                                GLsizeiptr(d.desc.elementCount) * elem, GL_RED, GL_FLOAT, values);
    else
      glClearNamedBufferSubData(b->name, GL_R32UI, GLintptr(d.desc.firstElement) * elem,
                                GLsizeiptr(d.desc.elementCount) * elem, GL_RED_INTEGER,
                                GL_UNSIGNED_INT, values);
    return;
  }
  const tGlTexture* t = static_cast<const tGlTexture*>(d.resource);
  const tFormatInfo& f = FormatInfo(t->desc.format);
  GLenum format = f.integer ? GL_RGBA_INTEGER : GL_RGBA;
  GLenum type = asFloat ? GL_FLOAT : GL_UNSIGNED_INT;
  if (asFloat && f.integer) return;  // no float clear of an integer format
  // A layered view clears the whole level with all its layers; otherwise the layer is the z offset
  // of a region one slice deep.
  if (d.layered) {
    glClearTexImage(t->name, GLint(d.level), format, type, values);
  } else {
    glClearTexSubImage(t->name, GLint(d.level), 0, 0, GLint(d.layer),
                       GLsizei(t->LevelWidth(d.level)), GLsizei(t->LevelHeight(d.level)), 1, format,
                       type, values);
  }
}

void tGlContext::ClearUnorderedViewFloat(tUnorderedView* view, const float values[4]) {
  ClearUnordered(view, values, true);
}
void tGlContext::ClearUnorderedViewUint(tUnorderedView* view, const uint32_t values[4]) {
  ClearUnordered(view, values, false);
}

// ---- bindings -------------------------------------------------------------------------------

void tGlContext::SetRenderTargets(uint32_t count, tTargetView* const* views, tDepthView* depth) {
  // The key starts out zeroed, so slots without a view compare equal between calls and the cache
  // can find the set again. Slots from 8 on are ignored.
  tFramebufferKey key{};
  for (uint32_t i = 0; i < count && i < 8; ++i)
    if (views && views[i])
      key.colour[i] = AttachmentOf(static_cast<tGlTargetView*>(views[i])->data);
  if (depth) {
    const tViewData& d = static_cast<tGlDepthView*>(depth)->data;
    key.depth = AttachmentOf(d);
    key.depthPoint = FormatInfo(static_cast<tGlTexture*>(d.resource)->desc.format).stencil
                         ? GL_DEPTH_STENCIL_ATTACHMENT
                         : GL_DEPTH_ATTACHMENT;
  }
  // The new set replaces the old one completely: a target that is not listed is no longer bound.
  m_targets = key;
  tFramebufferKey empty{};
  // An empty set binds framebuffer 0 instead of building one without attachments.
  m_boundFbo = key == empty ? 0 : Framebuffer(key);
  glBindFramebuffer(GL_FRAMEBUFFER, m_boundFbo);
}

void tGlContext::SetViewport(const tViewport& v) {
  glViewportIndexedf(0, v.x, v.y, v.width, v.height);
  glDepthRangeIndexed(0, v.minDepth, v.maxDepth);
}

void tGlContext::SetScissorRect(const tRect& r) {
  m_scissor = r;
  // The rectangle holds edges while GL wants an origin and a size: left 10 and right 110 give a
  // width of 100.
  glScissorIndexed(0, r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void tGlContext::SetShaderViews(tShaderStage, uint32_t first, uint32_t count,
                                tShaderView* const* views) {
  // The stage is ignored, so all stages share one table: a view set in slot 3 for one stage
  // replaces what another stage had there. Slots from 16 on are skipped.
  for (uint32_t i = 0; i < count && first + i < kMaxShaderViews; ++i) {
    uint32_t slot = first + i;
    tShaderView* view = views ? views[i] : nullptr;
    if (!view) {
      // An empty slot clears both kinds of binding, since the slot may have held a texture or a
      // structured buffer before.
      glBindTextureUnit(slot, 0);
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kStructuredViewBase + slot, 0);
      m_textureOfSlot[slot] = 0;
      continue;
    }
    const tViewData& d = static_cast<tGlShaderView*>(view)->data;
    // A buffer view that has a texture name is bound like any texture; without one it is a
    // structured buffer and goes to a storage binding.
    if (d.resource->Kind() == kResourceBuffer && !d.texture) {
      const tGlBuffer* b = static_cast<const tGlBuffer*>(d.resource);
      // The range is given in bytes: first element 4, stride 32 and 10 elements bind 320 bytes
      // from offset 128.
      glBindBufferRange(GL_SHADER_STORAGE_BUFFER, kStructuredViewBase + slot, b->name,
                        GLintptr(d.desc.firstElement) * b->desc.structureStride,
                        GLsizeiptr(d.desc.elementCount) * b->desc.structureStride);
      // The slot table records texture names, so a storage buffer is entered as 0.
      m_textureOfSlot[slot] = 0;
    } else {
      glBindTextureUnit(slot, d.texture);
      m_textureOfSlot[slot] = d.texture;
    }
  }
}

void tGlContext::SetUnorderedViews(uint32_t first, uint32_t count, tUnorderedView* const* views,
                                   const uint32_t* initialCounts) {
  for (uint32_t i = 0; i < count && first + i < kMaxUnorderedViews; ++i) {
    uint32_t slot = first + i;
    tUnorderedView* view = views ? views[i] : nullptr;
    if (!view) {
      // Clears everything a view could have used in this slot: the image unit, the storage binding
      // and the hidden counter.
      glBindImageTexture(slot, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, slot, 0);
      glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kCounterBase + slot, 0);
      continue;
    }
    const tViewData& d = static_cast<tGlUnorderedView*>(view)->data;
    if (d.resource->Kind() == kResourceBuffer && !d.texture) {
      const tGlBuffer* b = static_cast<const tGlBuffer*>(d.resource);
      glBindBufferRange(GL_SHADER_STORAGE_BUFFER, slot, b->name,
                        GLintptr(d.desc.firstElement) * b->desc.structureStride,
                        GLsizeiptr(d.desc.elementCount) * b->desc.structureStride);
      if (d.counter) {
        glBindBufferBase(GL_SHADER_STORAGE_BUFFER, kCounterBase + slot, d.counter);
        // As in D3D, an initial count of 0xFFFFFFFF keeps the counter's present value, and so does
        // a missing array. Any other number, 0 included, is written to the counter.
        if (initialCounts && initialCounts[i] != 0xFFFFFFFFu)
          glNamedBufferSubData(d.counter, 0, 4, &initialCounts[i]);
      }
    } else {
      // When the layered flag is set, GL binds the whole level and disregards the layer number.
      glBindImageTexture(slot, d.texture, GLint(d.level), d.layered ? GL_TRUE : GL_FALSE,
                         GLint(d.layer), GL_READ_WRITE, d.internal);
    }
  }
}

void tGlContext::SetShader(tShaderStage stage, tShader* shader) {
  // This only records the shader; for compute, Dispatch installs the program. Stages beyond
  // compute are ignored.
  if (stage == kStageCompute)
    m_compute = shader;
  else if (stage < kStageCompute)
    m_stages[stage] = shader;
}

void tGlContext::Dispatch(uint32_t x, uint32_t y, uint32_t z) {
  if (!m_compute) return;
  PrepareStage(kStageCompute);
  glUseProgram(m_compute->NativeProgram());
  glDispatchCompute(x, y, z);
  // A program in use takes precedence over a bound program pipeline in GL, so it is set only for
  // the dispatch itself.
  glUseProgram(0);
  // D3D orders a dispatch's writes before everything that follows; GL needs the barrier.
  glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

// ---- uploads and maps -----------------------------------------------------------------------

void tGlContext::UpdateSubresource(tResource* dst, uint32_t sub, const tBox* box, const void* data,
                                   uint32_t rowPitch) {
  if (!dst || !data) return;
  if (dst->Kind() == kResourceBuffer) {
    tGlBuffer* b = static_cast<tGlBuffer*>(dst);
    // For buffers the box counts bytes, and only left and right matter.
    uint32_t offset = box ? box->left : 0;
    uint32_t size = box ? box->right - box->left : b->desc.byteWidth;
    // The second test is needed because the arithmetic is unsigned: left 8 and right 4 give a size
    // that wraps round, and offset + size comes out as 4, which passes the first test.
    if (offset + size > b->desc.byteWidth || (box && box->right < box->left)) return;
    glNamedBufferSubData(b->name, offset, size, data);
    // The CPU copy must follow each update, because Unmap uploads it whole and would otherwise
    // bring old bytes back. The version changes together with the copy.
    if (!b->shadow.empty()) {
      memcpy(b->shadow.data() + offset, data, size);
      b->version++;
    }
    return;
  }
  tGlTexture* t = static_cast<tGlTexture*>(dst);
  if (sub >= t->SubresourceCount()) return;
  // Subresources run through all mips of one slice before the next slice: with 4 mips, number 6 is
  // mip 2 of slice 1.
  uint32_t mip = sub % t->desc.mipLevels, slice = sub / t->desc.mipLevels;
  tBox whole = {0, 0, 0, t->LevelWidth(mip), t->LevelHeight(mip), 1};
  const tBox& b = box ? *box : whole;
  // A box that is empty, reversed or reaches past the level drops the whole update; nothing is
  // clipped.
  if (b.right > whole.right || b.bottom > whole.bottom || b.right <= b.left || b.bottom <= b.top)
    return;
  uint32_t bpp = FormatBytes(t->desc.format);
  uint32_t w = b.right - b.left, h = b.bottom - b.top;
  // A pitch of 0 means that the rows follow each other without gaps.
  uint32_t pitch = rowPitch ? rowPitch : w * bpp;
  if (t->desc.usage == kUsageStaging) {
    size_t base = t->SubresourceOffset(sub);
    // A staging texture lives in a pixel buffer with tightly packed rows, so each row is placed on
    // its own. With a level 64 wide, 4 bytes a pixel, left 8 and top 2, the first row starts (2 *
    // 64 + 8) * 4 = 544 bytes into the subresource.
    for (uint32_t row = 0; row < h; ++row)
      glNamedBufferSubData(
          t->pbo, GLintptr(base + (size_t(b.top + row) * whole.right + b.left) * bpp),
          GLsizeiptr(w) * bpp, static_cast<const unsigned char*>(data) + size_t(row) * pitch);
    return;
  }
  // GL counts the row length in pixels, so a pitch of 1024 bytes at 4 bytes a pixel becomes 256.
  // It is set back to 0 because the upload in Unmap relies on tight rows.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / bpp));
  TexSubImage(t, mip, b.left, b.top, slice, w, h, data);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

tResult tGlContext::Map(tResource* res, uint32_t sub, tMapType type, tMapped* out) {
  if (!res || !out) return kErrInvalidArg;
  // Cleared first, so that a caller finds a null pointer after a failure.
  memset(out, 0, sizeof *out);
  if (res->Kind() == kResourceBuffer) {
    tGlBuffer* b = static_cast<tGlBuffer*>(res);
    // A buffer has a single subresource and can be mapped only once at a time.
    if (sub != 0 || b->mappedNow) return kErrInvalidArg;
    if (!b->shadow.empty() && b->desc.usage == kUsageDynamic && type == kMapWriteDiscard) {
      // Constant buffers are written on the CPU copy and uploaded at Unmap.
      out->data = b->shadow.data();
      b->mappedNow = true;
      out->rowPitch = out->depthPitch = b->desc.byteWidth;
      return kOk;
    }
    // Each usage accepts only certain map types; anything else is an invalid argument. Discard
    // lets the driver drop the old content instead of waiting for it. No-overwrite maps without
    // synchronisation, so the caller must keep away from bytes the GPU may still be using.
    GLbitfield access = 0;
    if (b->desc.usage == kUsageStaging && (type == kMapRead || type == kMapWrite))
      access = type == kMapRead ? GL_MAP_READ_BIT : GL_MAP_WRITE_BIT;
    else if (b->desc.usage == kUsageDynamic && type == kMapWriteDiscard)
      access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT;
    else if (b->desc.usage == kUsageDynamic && type == kMapWriteNoOverwrite)
      access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    else
      return kErrInvalidArg;
    out->data = glMapNamedBufferRange(b->name, 0, b->desc.byteWidth, access);
    if (!out->data) return kErrFail;
    b->mappedNow = true;
    out->rowPitch = out->depthPitch = b->desc.byteWidth;
    return kOk;
  }
  tGlTexture* t = static_cast<tGlTexture*>(res);
  if (sub >= t->SubresourceCount()) return kErrInvalidArg;
  uint32_t mip = sub % t->desc.mipLevels;
  out->rowPitch = t->LevelWidth(mip) * FormatBytes(t->desc.format);
  out->depthPitch = t->SubresourceBytes(sub);
  if (t->desc.usage == kUsageStaging && (type == kMapRead || type == kMapWrite)) {
    // The first map covers the whole pixel buffer for reading and writing, and later maps of other
    // subresources reuse that pointer with their own offset. This is why the requested type does
    // not narrow the access.
    if (!t->mapped)
      t->mapped = glMapNamedBufferRange(t->pbo, 0, GLsizeiptr(t->totalBytes),
                                        GL_MAP_READ_BIT | GL_MAP_WRITE_BIT);
    if (!t->mapped) return kErrFail;
    out->data = static_cast<unsigned char*>(t->mapped) + t->SubresourceOffset(sub);
    return kOk;
  }
  if (t->desc.usage == kUsageDynamic && type == kMapWriteDiscard) {
    // The caller writes into the CPU copy, and nothing reaches the texture until Unmap is called
    // for the same subresource.
    out->data = t->cpu.data() + t->SubresourceOffset(sub);
    return kOk;
  }
  return kErrInvalidArg;
}

void tGlContext::Unmap(tResource* res, uint32_t sub) {
  if (!res) return;
  if (res->Kind() == kResourceBuffer) {
    tGlBuffer* b = static_cast<tGlBuffer*>(res);
    if (b->mappedNow && !b->shadow.empty()) {
      // The whole copy is uploaded, since Map does not learn which bytes the caller changed.
      glNamedBufferSubData(b->name, 0, b->desc.byteWidth, b->shadow.data());
      b->version++;
    } else if (b->mappedNow) {
      glUnmapNamedBuffer(b->name);
    }
    b->mappedNow = false;
    return;
  }
  tGlTexture* t = static_cast<tGlTexture*>(res);
  if (t->desc.usage == kUsageStaging) {
    // All subresources share one mapping, so this ends it for each of them, whichever sub is
    // given. Pointers from earlier maps of the same texture are invalid afterwards.
    if (t->mapped) glUnmapNamedBuffer(t->pbo);
    t->mapped = nullptr;
  } else if (t->desc.usage == kUsageDynamic && sub < t->SubresourceCount()) {
    uint32_t mip = sub % t->desc.mipLevels;
    // Uploads the complete level of this one subresource, even if the caller wrote only part of
    // it.
    TexSubImage(t, mip, 0, 0, sub / t->desc.mipLevels, t->LevelWidth(mip), t->LevelHeight(mip),
                t->cpu.data() + t->SubresourceOffset(sub));
  }
}

// ---- copies ---------------------------------------------------------------------------------

void tGlContext::CopyTextureRegion(tGlTexture* dst, uint32_t dstSub, uint32_t x, uint32_t y,
                                   tGlTexture* src, uint32_t srcSub, const tBox& box) {
  // Arguments out of range drop the copy without a message, and a region that does not fit is not
  // clipped: 32 pixels placed at x = 40 of a level 64 wide copy nothing.
  if (dstSub >= dst->SubresourceCount() || srcSub >= src->SubresourceCount()) return;
  uint32_t srcMip = srcSub % src->desc.mipLevels, srcSlice = srcSub / src->desc.mipLevels;
  uint32_t dstMip = dstSub % dst->desc.mipLevels, dstSlice = dstSub / dst->desc.mipLevels;
  if (box.right > src->LevelWidth(srcMip) || box.bottom > src->LevelHeight(srcMip) ||
      box.right <= box.left || box.bottom <= box.top)
    return;
  uint32_t w = box.right - box.left, h = box.bottom - box.top;
  uint32_t dstW = dst->LevelWidth(dstMip);
  if (x + w > dstW || y + h > dst->LevelHeight(dstMip)) return;
  // The source's format gives the pixel size for both sides, so the two textures need pixels of
  // equal size.
  const tFormatInfo& f = FormatInfo(src->desc.format);
  uint32_t bpp = f.bytes;
  bool srcStaging = src->desc.usage == kUsageStaging, dstStaging = dst->desc.usage == kUsageStaging;
  if (!srcStaging && !dstStaging) {
    // Both are GPU textures: bits are copied without conversion, with the slice passed as z.
    glCopyImageSubData(src->name, src->target, GLint(srcMip), GLint(box.left), GLint(box.top),
                       GLint(srcSlice), dst->name, dst->target, GLint(dstMip), GLint(x), GLint(y),
                       GLint(dstSlice), GLsizei(w), GLsizei(h), 1);
  } else if (dstStaging && !srcStaging) {
    // While a pack buffer is bound, GL takes the pointer argument as an offset into it. The offset
    // leads to pixel (x, y) of the target level.
    size_t offset = dst->SubresourceOffset(dstSub) + (size_t(y) * dstW + x) * bpp;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, dst->pbo);
    // The row length is the full width of the target level, so that a narrower region lands on the
    // staging texture's rows instead of being packed together.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(dstW));
    glGetTextureSubImage(src->name, GLint(srcMip), GLint(box.left), GLint(box.top), GLint(srcSlice),
                         GLsizei(w), GLsizei(h), 1, f.format, f.type,
                         GLsizei(dst->totalBytes - offset), reinterpret_cast<void*>(offset));
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Left bound, this buffer would make later readbacks treat their client addresses as offsets.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  } else if (srcStaging && !dstStaging) {
    uint32_t srcW = src->LevelWidth(srcMip);
    // The reverse direction: the offset leads to the box's corner in the source buffer, and the
    // row length skips the rest of each source row. The unpack buffer has to be unbound afterwards
    // because UpdateSubresource and Unmap pass client addresses.
    size_t offset = src->SubresourceOffset(srcSub) + (size_t(box.top) * srcW + box.left) * bpp;
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, src->pbo);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(srcW));
    TexSubImage(dst, dstMip, x, y, dstSlice, w, h, reinterpret_cast<void*>(offset));
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  } else {
    uint32_t srcW = src->LevelWidth(srcMip);
    // Rows go one at a time because the two levels may differ in width, which puts their rows at
    // different distances.
    for (uint32_t row = 0; row < h; ++row)
      glCopyNamedBufferSubData(
          src->pbo, dst->pbo,
          GLintptr(src->SubresourceOffset(srcSub) +
                   (size_t(box.top + row) * srcW + box.left) * bpp),
          GLintptr(dst->SubresourceOffset(dstSub) + (size_t(y + row) * dstW + x) * bpp),
          GLsizeiptr(w) * bpp);
  }
}

void tGlContext::CopyResource(tResource* dst, tResource* src) {
  if (!dst || !src || dst->Kind() != src->Kind()) return;
  if (dst->Kind() == kResourceBuffer) {
    tGlBuffer* d = static_cast<tGlBuffer*>(dst);
    tGlBuffer* s = static_cast<tGlBuffer*>(src);
    // Buffers of different sizes copy only the bytes they have in common.
    uint32_t size = d->desc.byteWidth < s->desc.byteWidth ? d->desc.byteWidth : s->desc.byteWidth;
    glCopyNamedBufferSubData(s->name, d->name, 0, 0, size);
    return;
  }
  tGlTexture* d = static_cast<tGlTexture*>(dst);
  tGlTexture* s = static_cast<tGlTexture*>(src);
  // Copies just the slices and mips both textures have. A source level larger than its target is
  // skipped by the checks in CopyTextureRegion.
  for (uint32_t slice = 0; slice < d->desc.arraySize && slice < s->desc.arraySize; ++slice)
    for (uint32_t mip = 0; mip < d->desc.mipLevels && mip < s->desc.mipLevels; ++mip) {
      tBox box = {0, 0, 0, s->LevelWidth(mip), s->LevelHeight(mip), 1};
      // Each side's index uses its own mip count, as the same mip and slice have different numbers
      // in textures with different mip chains.
      CopyTextureRegion(d, SubresourceIndex(mip, slice, d->desc.mipLevels), 0, 0, s,
                        SubresourceIndex(mip, slice, s->desc.mipLevels), box);
    }
}

void tGlContext::CopySubresourceRegion(tResource* dst, uint32_t dstSub, uint32_t x, uint32_t y,
                                       tResource* src, uint32_t srcSub, const tBox* srcBox) {
  if (!dst || !src || dst->Kind() != src->Kind()) return;
  if (dst->Kind() == kResourceBuffer) {
    tGlBuffer* d = static_cast<tGlBuffer*>(dst);
    tGlBuffer* s = static_cast<tGlBuffer*>(src);
    // For buffers the box and x count bytes, and y is not used. Without a box the whole source is
    // copied.
    uint32_t left = srcBox ? srcBox->left : 0;
    uint32_t right = srcBox ? srcBox->right : s->desc.byteWidth;
    // An empty range or one past the end of either buffer copies nothing.
    if (right <= left || right > s->desc.byteWidth || x + (right - left) > d->desc.byteWidth)
      return;
    glCopyNamedBufferSubData(s->name, d->name, left, x, right - left);
    return;
  }
  tGlTexture* s = static_cast<tGlTexture*>(src);
  // The modulo always yields an existing mip, so the default box can be computed before
  // CopyTextureRegion checks srcSub.
  uint32_t mip = srcSub % s->desc.mipLevels;
  tBox whole = {0, 0, 0, s->LevelWidth(mip), s->LevelHeight(mip), 1};
  CopyTextureRegion(static_cast<tGlTexture*>(dst), dstSub, x, y, s, srcSub,
                    srcBox ? *srcBox : whole);
}

void tGlContext::CopyStructureCount(tBuffer* dst, uint32_t dstOffset, tUnorderedView* src) {
  if (!dst || !src) return;
  const tViewData& d = static_cast<tGlUnorderedView*>(src)->data;
  tGlBuffer* b = static_cast<tGlBuffer*>(dst);
  // The count is one 32-bit value, so four bytes must fit at the offset. Views without a counter
  // leave the target unchanged.
  if (!d.counter || dstOffset + 4 > b->desc.byteWidth) return;
  // Shaders change the counter through storage writes, which the copy is only sure to see after
  // this barrier.
  glMemoryBarrier(GL_BUFFER_UPDATE_BARRIER_BIT | GL_SHADER_STORAGE_BARRIER_BIT);
  glCopyNamedBufferSubData(d.counter, b->name, 0, dstOffset, 4);
}

void tGlContext::GenerateMips(tShaderView* view) {
  if (!view) return;
  tResource* res = static_cast<tGlShaderView*>(view)->data.resource;
  if (res->Kind() != kResourceTexture2d) return;
  tGlTexture* t = static_cast<tGlTexture*>(res);
  // Works on the whole texture, not on the range of levels the view covers. Textures created
  // without the flag are left as they are.
  if (t->desc.miscFlags & kMiscGenerateMips) glGenerateTextureMipmap(t->name);
}

// ---- queries --------------------------------------------------------------------------------

void tGlContext::Begin(tQuery* query) {
  // Only occlusion queries span a range. The other kinds do nothing here and take effect in End.
  // GL allows one active query per target, so two occlusion queries must not overlap.
  tGlQuery* q = static_cast<tGlQuery*>(query);
  if (q && q->kind == kQueryOcclusion) glBeginQuery(GL_SAMPLES_PASSED, q->name);
}

void tGlContext::End(tQuery* query) {
  tGlQuery* q = static_cast<tGlQuery*>(query);
  if (!q) return;
  switch (q->kind) {
    case kQueryEvent:
      // When an event query is used again, its old fence is released before the new one replaces
      // it.
      if (q->sync) glDeleteSync(q->sync);
      q->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      break;
    case kQueryOcclusion:
      glEndQuery(GL_SAMPLES_PASSED);
      break;
    case kQueryTimestamp:
      // The time is recorded when the GPU has finished the preceding commands, not when this call
      // returns.
      glQueryCounter(q->name, GL_TIMESTAMP);
      break;
    case kQueryTimestampDisjoint:
      break;
  }
  // GetData refuses a query until this is set.
  q->ended = true;
}

tResult tGlContext::GetData(tQuery* query, void* data, uint32_t size, bool flush) {
  tGlQuery* q = static_cast<tGlQuery*>(query);
  if (!q) return kErrInvalidArg;
  if (!q->ended) return kErrInvalidCall;
  switch (q->kind) {
    case kQueryEvent: {
      // A timeout of 0 makes this a poll that never waits. Flushing matters to a caller that polls
      // in a loop: an unflushed fence might never reach the GPU and so never be signalled.
      GLenum r = glClientWaitSync(q->sync, flush ? GL_SYNC_FLUSH_COMMANDS_BIT : 0, 0);
      if (r == GL_TIMEOUT_EXPIRED) return kNotReady;
      if (r == GL_WAIT_FAILED) return kErrFail;
      // A null or too small target still gets kOk, so a caller can ask for completion alone.
      if (data && size >= 4) {
        const uint32_t done = 1;
        memcpy(data, &done, 4);
      }
      return kOk;
    }
    case kQueryOcclusion:
    case kQueryTimestamp: {
      if (flush) glFlush();
      GLint available = 0;
      // Availability is asked first because fetching the result of an unfinished query would block
      // until the GPU gets there.
      glGetQueryObjectiv(q->name, GL_QUERY_RESULT_AVAILABLE, &available);
      if (!available) return kNotReady;
      GLuint64 value = 0;
      glGetQueryObjectui64v(q->name, GL_QUERY_RESULT, &value);
      if (data && size >= 8) memcpy(data, &value, 8);
      return kOk;
    }
    case kQueryTimestampDisjoint: {
      // GL timestamps are in nanoseconds and have no disjoint event.
      tTimestampDisjoint d = {1000000000ull, 0};
      // The frequency turns timestamp differences into seconds: 2,500,000 ticks at 1,000,000,000 a
      // second are 2.5 ms.
      if (data && size >= sizeof d) memcpy(data, &d, sizeof d);
      return kOk;
    }
  }
  return kErrInvalidArg;
}

}  // namespace tGpu
