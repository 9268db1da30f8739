// The render-state commit: the stack, the four state caches keyed by the packed words, the
// sampler words, the constant-buffer pool and ApplyRenderState's fixed order.

#include <cfloat>
#include <cstring>

#include "engine/graphics_dx11.hpp"

// Turns the pending block m_nextState into device calls. PushRenderState and PopRenderState save
// and restore that block; ApplyRenderState compares it with m_lastState, sends the groups that
// differ and records it as applied. Depth, blend, raster and sampler settings become 64-bit keys,
// and the first use of a key builds a device object that stays cached until
// ReleaseShadersAndStates. Constant buffers and shader views skip the comparison and go out at
// each commit.
static_assert(sizeof(tRenderState) % 8 == 0, "render-state blocks are copied as whole words");

namespace {

enum tStateKind : tU32 { kDepthState, kBlendState, kRasterState, kSamplerState };

// Reads eight bytes from a group's first member, so the padding after the flags is part of the
// key; stray padding would give equal settings separate state objects. The decoders below expect
// little-endian order, with the flags byte in bits 32 to 39.
tU64 KeyAt(const void* p) {
  tU64 key;
  memcpy(&key, p, sizeof key);
  return key;
}
tU64 DepthKey(const tRenderState& s) { return KeyAt(&s.depthWord); }
tU64 RasterKey(const tRenderState& s) { return KeyAt(&s.rasterWord); }
tU64 BlendKey(const tRenderState& s) { return KeyAt(&s.blendMode); }

// A signed field of the given width.
tI32 SignedBits(tU32 word, tU32 bits) {
  // Masks out the field, then subtracts 2^bits when its top bit is set. With 4 bits, 0xF gives 15
  // - 16 = -1, while 7 stays 7; DepthDesc adds 1, making them 0 and 8.
  tI32 v = tI32(word & ((1u << bits) - 1));
  return v >= tI32(1u << (bits - 1)) ? v - tI32(1u << bits) : v;
}

tGpu::tDepthStencilDesc DepthDesc(tU64 key) {
  tU32 word = tU32(key);
  tU8 flags = tU8(key >> 32);
  tGpu::tDepthStencilDesc d;
  memset(&d, 0, sizeof d);
  d.depthEnable = (flags & 0x3) != 0;
  d.depthWrite = (flags & 0xC) != 0;
  d.depthFunc = tU32(SignedBits(word, 4) + 1);
  d.stencilEnable = false;
  d.stencilReadMask = d.stencilWriteMask = 0xFF;
  d.front = d.back = tGpu::tStencilOps{1, 1, 1, 8};  // keep, keep, keep, always
  return d;
}

tGpu::tRasterizerDesc RasterDesc(tU64 key) {
  static const tI32 kDepthBias[4] = {0, 1500, -1500, 0};
  tU32 word = tU32(key);
  tU8 flags = tU8(key >> 32);
  tGpu::tRasterizerDesc d;
  memset(&d, 0, sizeof d);
  d.fill = (flags & 0xC) ? 2 : 3;
  d.cull = tU32(SignedBits(word, 3) + 1);
  d.frontCounterClockwise = false;
  d.depthBias = kDepthBias[(word >> 3) & 3];
  d.depthClip = true;
  d.scissor = (flags & 0x3) != 0;
  return d;
}

tGpu::tBlendDesc BlendDesc(tU64 key) {
  // Colour factor -> its alpha counterpart.
  static const tU32 kAlphaOf[11] = {0, 1, 2, 5, 6, 5, 6, 7, 8, 7, 8};
  // Mode 0x165 decodes to source 5, destination 6 and operation 1: source alpha, inverse source
  // alpha, add.
  tU16 mode = tU16(key), alphaMode = tU16(key >> 16);
  tU8 write = tU8(key >> 32);
  tGpu::tBlendDesc d;
  memset(&d, 0, sizeof d);
  tGpu::tTargetBlendDesc& t = d.target[0];
  t.enable = mode != 0;
  t.src = t.srcAlpha = 2;  // one
  t.dst = t.dstAlpha = 1;  // zero
  t.op = t.opAlpha = 1;    // add
  if (t.enable) {
    t.src = mode & 0xF;
    t.dst = (mode >> 4) & 0xF;
    t.op = (mode >> 8) & 0xF;
    if (alphaMode == 0xFFFF) {
      // Direct3D 11 rejects colour factors in the alpha slots, so 3 (source colour) becomes 5
      // (source alpha) and 9 becomes 7. Factors above 10 use entry 0 to stay inside the table.
      t.srcAlpha = kAlphaOf[t.src <= 10 ? t.src : 0];
      t.dstAlpha = kAlphaOf[t.dst <= 10 ? t.dst : 0];
      t.opAlpha = t.op;
    }
  }
  t.writeMask = (write & 0x3) ? 0xF : 0;
  return d;
}

// The filter bits have a priority: comparison (8) beats point (1), which beats trilinear (4). Wrap
// beats mirror, and clamp is the fallback. Word 0x24 is therefore trilinear, clamped in U and
// wrapped in V.
tGpu::tSamplerDesc SamplerDesc(tU32 word) {
  tGpu::tSamplerDesc d;
  memset(&d, 0, sizeof d);
  if (word & 8)
    d.filter = 0x94;  // comparison, linear minification and magnification, point mip
  else if (word & 1)
    d.filter = 0x00;  // point
  else if (word & 4)
    d.filter = 0x15;  // trilinear
  else
    d.filter = 0x14;  // bilinear
  d.addressU = (word & 0x10) ? 1 : (word & 0x100) ? 2 : 3;
  d.addressV = (word & 0x20) ? 1 : (word & 0x200) ? 2 : 3;
  d.addressW = 3;
  d.mipBias = 0.0f;
  d.maxAnisotropy = 16;
  d.comparison = (word & 8) ? 2 : 1;  // less, else never
  d.minLod = 0.0f;
  d.maxLod = FLT_MAX;
  return d;
}

}  // namespace

// Searches the cache in order and builds the object on a miss. The key does not carry its kind, so
// each kind needs its own cache. The cache keeps the reference; callers must not release the
// result.
tGpu::tObject* tGraphicsDx11::FindOrCreateState(tArray<tStateCacheEntry>& cache, tU32 kind,
                                                tU64 key) {
  for (const tStateCacheEntry& e : cache)
    if (e.key == key) return e.object;
  tGpu::tObject* object = nullptr;
  switch (kind) {
    case kDepthState: {
      tGpu::tDepthStencilState* s = nullptr;
      tGPU_CHECK(m_device->CreateDepthStencilState(DepthDesc(key), &s));
      object = s;
      break;
    }
    case kBlendState: {
      tGpu::tBlendState* s = nullptr;
      tGPU_CHECK(m_device->CreateBlendState(BlendDesc(key), &s));
      object = s;
      break;
    }
    case kRasterState: {
      tGpu::tRasterizerState* s = nullptr;
      tGPU_CHECK(m_device->CreateRasterizerState(RasterDesc(key), &s));
      object = s;
      break;
    }
    default: {
      tGpu::tSamplerState* s = nullptr;
      tGPU_CHECK(m_device->CreateSamplerState(SamplerDesc(tU32(key)), &s));
      object = s;
      break;
    }
  }
  cache.Append(tStateCacheEntry{object, key});
  m_stats[tStat_StateObjects]++;
  return object;
}

// Returns the live block, which still holds the values just saved, so a caller changes only the
// fields it needs.
tRenderState& tGraphicsDx11::PushRenderState() {
  m_stateStack.Append(m_nextState);
  return m_nextState;
}

// Needs a matching PushRenderState, because count - 1 wraps on an empty stack. m_lastState is left
// alone: it describes the device, not the pending block.
tRenderState& tGraphicsDx11::PopRenderState() {
  tU32 top = m_stateStack.count - 1;
  memcpy(static_cast<void*>(&m_nextState), &m_stateStack[top], sizeof m_nextState);
  m_stateStack.RemoveAt(top);
  return m_nextState;
}

tU32 tGraphicsDx11::GetConstantPoolBufferBytes(tU32 i) const {
  return m_constantPool[i].buffer->Desc().byteWidth;
}

// Gives each occupied slot its own pool buffer for this commit. Two 64-byte blocks and one 20-byte
// block need three entries, and later commits with the same sizes reuse those three.
void tGraphicsDx11::CommitConstantBuffers() {
  static const tGpu::tShaderStage kStages[4] = {tGpu::kStagePixel, tGpu::kStageVertex,
                                                tGpu::kStageGeometry, tGpu::kStageCompute};
  tGpu::tBuffer* slots[4][14];
  memset(slots, 0, sizeof slots);
  for (tConstantPoolEntry& e : m_constantPool) e.taken = false;
  for (tU32 slot = 0; slot < 14; ++slot) {
    const tIConstBufferDx11* c = m_nextState.constantBuffers[slot];
    if (!c) continue;
    tGpu::tBuffer* buffer = nullptr;
    for (tConstantPoolEntry& e : m_constantPool) {
      // The taken mark keeps two slots of equal size from sharing a buffer, where the second
      // upload would replace the first before the draw.
      if (e.taken || e.size != c->size) continue;
      e.taken = true;
      buffer = e.buffer;
      tGpu::tMapped mapped;
      // Discard hands back fresh memory, so draws already queued keep reading the old contents.
      // The old bytes are lost, hence the full copy.
      tGPU_CHECK(m_context->Map(buffer, 0, tGpu::kMapWriteDiscard, &mapped));
      memcpy(mapped.data, c->data, c->size);
      m_context->Unmap(buffer, 0);
      break;
    }
    if (!buffer) {
      tGpu::tBufferDesc desc;
      memset(&desc, 0, sizeof desc);
      // Direct3D 11 wants constant buffer sizes in multiples of 16 bytes: a 20-byte struct gives
      // 20 + 15 = 35, masked to 32.
      desc.byteWidth = (c->size + 15) & ~15u;
      desc.usage = tGpu::kUsageDynamic;
      desc.bindFlags = tGpu::kBindConstantBuffer;
      desc.cpuAccess = tGpu::kCpuWrite;
      // The padding past the struct starts zero.
      tArray<tU8> init;
      init.Resize(desc.byteWidth);
      memset(init.Data(), 0, desc.byteWidth);
      memcpy(init.Data(), c->data, c->size);
      tGPU_CHECK(m_device->CreateBuffer(desc, init.Data(), &buffer));
      m_constantPool.Append(tConstantPoolEntry{buffer, c->size, true});
      m_stats[tStat_ConstantBuffers]++;
    }
    // Bits of stageMask follow the order of kStages: 1 pixel, 2 vertex, 4 geometry, 8 compute. A
    // mask of 3 binds the one buffer to both the pixel and vertex stages.
    for (tU32 s = 0; s < 4; ++s)
      if (c->stageMask & (1u << s)) slots[s][slot] = buffer;
  }
  for (tU32 s = 0; s < 4; ++s) m_context->SetConstantBuffers(kStages[s], 0, 14, slots[s]);
}

// Steps 2 to 8 and 11 rely on m_lastState to mirror the device, so the block is recorded only
// after the calls are made. Step 10 compares with the remembered views instead.
void tGraphicsDx11::ApplyRenderState() {
  tRenderState& n = m_nextState;
  tRenderState& l = m_lastState;
  // 1. Constant buffers, uploaded at every commit.
  CommitConstantBuffers();
  // 2. Depth-stencil with stencil reference 1.
  if (DepthKey(n) != DepthKey(l))
    m_context->SetDepthStencilState(static_cast<tGpu::tDepthStencilState*>(
                                        FindOrCreateState(m_depthCache, kDepthState, DepthKey(n))),
                                    1);
  // 3. Blend with factor (1, 1, 1, 1) and every sample.
  if (BlendKey(n) != BlendKey(l)) {
    static const float kFactor[4] = {1, 1, 1, 1};
    m_context->SetBlendState(
        static_cast<tGpu::tBlendState*>(FindOrCreateState(m_blendCache, kBlendState, BlendKey(n))),
        kFactor, 0xFFFFFFFFu);
  }
  // 4. Samplers: all 16 again when any word changed, keyed by the sign-extended word.
  if (memcmp(n.samplers, l.samplers, sizeof n.samplers) != 0) {
    tGpu::tSamplerState* samplers[16];
    // The sign extension affects just the key, since SamplerDesc receives the low 32 bits again.
    for (tU32 i = 0; i < 16; ++i)
      samplers[i] = static_cast<tGpu::tSamplerState*>(
          FindOrCreateState(m_samplerCache, kSamplerState, tU64(tI64(tI32(n.samplers[i])))));
    m_context->SetSamplers(tGpu::kStagePixel, 0, 16, samplers);
    m_context->SetSamplers(tGpu::kStageCompute, 0, 16, samplers);
  }
  // 5. Rasterizer.
  if (RasterKey(n) != RasterKey(l))
    m_context->SetRasterizerState(static_cast<tGpu::tRasterizerState*>(
        FindOrCreateState(m_rasterCache, kRasterState, RasterKey(n))));
  // 6. Scissor.
  if (memcmp(&n.scissor, &l.scissor, sizeof n.scissor) != 0) {
    tGpu::tRect r = {n.scissor.x0, n.scissor.y0, n.scissor.x1, n.scissor.y1};
    m_context->SetScissorRect(r);
  }
  // 7. Viewport; zero right or bottom edges reach the back buffer's size.
  if (memcmp(&n.viewport, &l.viewport, sizeof n.viewport) != 0) {
    // With x0 = 100, x1 = 0 and a back buffer 1920 wide, x1 becomes 2020 and the viewport is 1920
    // wide.
    tI32 x1 = n.viewport.x1 ? n.viewport.x1 : n.viewport.x0 + tI32(m_width);
    tI32 y1 = n.viewport.y1 ? n.viewport.y1 : n.viewport.y0 + tI32(m_height);
    tGpu::tViewport vp = {float(n.viewport.x0),
                          float(n.viewport.y0),
                          float(x1 - n.viewport.x0),
                          float(y1 - n.viewport.y0),
                          0.0f,
                          1.0f};
    m_context->SetViewport(vp);
  }
  // 8. Shaders, pixel, vertex, geometry, compute.
  static const tGpu::tShaderStage kStages[4] = {tGpu::kStagePixel, tGpu::kStageVertex,
                                                tGpu::kStageGeometry, tGpu::kStageCompute};
  tShaderDx11* const next[4] = {n.pixelShader, n.vertexShader, n.geometryShader, n.computeShader};
  tShaderDx11* const last[4] = {l.pixelShader, l.vertexShader, l.geometryShader, l.computeShader};
  for (tU32 i = 0; i < 4; ++i)
    if (next[i] != last[i]) m_context->SetShader(kStages[i], next[i] ? next[i]->shader : nullptr);
  // 9. The 16 shader views are unbound before the targets change so that no texture is read
  // and written at once; the layer keeps no such hazard (GL does not unbind views behind the
  // caller's back), and step 12 rebinds all 16, so nothing is unbound here.
  // 10. Output merger: rebinds only when a view changed.
  tGpu::tDepthView* depth = n.depthTarget ? n.depthTarget->depthView : nullptr;
  tGpu::tTargetView* colour[8];
  // Compares views rather than records, so a texture that got new views under the same record is
  // still rebound.
  bool same = depth == m_boundDepth;
  for (int i = 0; i < 8; ++i) {
    colour[i] = n.renderTargets[i] ? n.renderTargets[i]->targetView : nullptr;
    if (colour[i] != m_boundColour[i]) same = false;
  }
  if (!same) {
    m_context->SetRenderTargets(8, colour, depth);
    m_boundDepth = depth;
    memcpy(m_boundColour, colour, sizeof colour);
  }
  // 11. Unordered access, each view with its record's initial counter.
  if (memcmp(n.unorderedViews, l.unorderedViews, sizeof n.unorderedViews) != 0) {
    tGpu::tUnorderedView* views[8];
    tU32 counts[8];
    for (int i = 0; i < 8; ++i) {
      views[i] = nullptr;
      counts[i] = 0;
      void* record = n.unorderedViews[i];
      if (!record) continue;
      // The slot is untyped, so membership in m_buffers decides the cast; a record not found there
      // is taken to be a texture.
      if (m_buffers.Find(static_cast<tBufferDx11*>(record)) >= 0) {
        tBufferDx11* b = static_cast<tBufferDx11*>(record);
        views[i] = b->unorderedView;
        counts[i] = b->elementCount;
      } else {
        tTexture2dDx11* t = static_cast<tTexture2dDx11*>(record);
        views[i] = t->unorderedView;
        counts[i] = t->width;
      }
    }
    m_context->SetUnorderedViews(0, 8, views, counts);
  }
  // 12. Shader resources at every commit; every record starts with its shader view. The
  // layer's pixel and compute stages share binding points, so one call serves both.
  tGpu::tShaderView* views[16];
  // The view is read through the record at each commit, so a record must stay alive while it sits
  // in a slot.
  for (int i = 0; i < 16; ++i)
    views[i] = n.textures[i] ? *static_cast<tGpu::tShaderView**>(n.textures[i]) : nullptr;
  m_context->SetShaderViews(tGpu::kStagePixel, 0, 16, views);
  // 13.
  memcpy(static_cast<void*>(&l), &n, sizeof n);
}

// Takes the dying buffer out of the current block; CommitConstantBuffers would otherwise read its
// size and data after destruction.
tIConstBufferDx11::~tIConstBufferDx11() {
  if (!g_graphics) return;
  for (tIConstBufferDx11*& slot : g_graphics->GetRenderState().constantBuffers)
    if (slot == this) slot = nullptr;
}

void tGraphicsDx11::ReleaseShadersAndStates() {
  while (m_shaders.count) {
    tShaderDx11* s = m_shaders[m_shaders.count - 1];
    RemoveShader(s);
  }
  for (tGpu::tInputLayout* layout : m_inputLayouts) layout->Release();
  m_inputLayouts.Clear();
  for (tArray<tStateCacheEntry>* cache :
       {&m_depthCache, &m_rasterCache, &m_samplerCache, &m_blendCache}) {
    for (tStateCacheEntry& e : *cache) e.object->Release();
    cache->Clear();
  }
  for (tConstantPoolEntry& e : m_constantPool) e.buffer->Release();
  m_constantPool.Clear();
  memset(static_cast<void*>(&m_lastState), 0, sizeof m_lastState);
}

// Plants values in m_lastState that ordinary settings do not match, so the next commit sends
// depth, blend, raster, samplers and scissor again. Viewport, shaders and unordered views keep
// their recorded values.
void tGraphicsDx11::ForgetAppliedState() {
  tRenderState& l = m_lastState;
  l.depthWord = l.rasterWord = 0xFFFFFFFFu;
  l.blendMode = 0xFFFF;
  l.alphaBlendMode = 0;
  for (tU32& word : l.samplers) word = 0xFFFFFFFFu;
  l.scissor = tRect(-1, -1, -1, -1);
}
