// The draw pipeline of the layer: state objects, samplers, constant buffers with their std140
// repacking, input layouts, vertex and index buffers, program pipelines and draws.

#include <cstring>

#include "platform/gpu/gl_internal.hpp"

namespace tGpu {

// ---- D3D numbering to GL ----------------------------------------------------------------------

static GLenum Comparison(uint32_t f) {
  // The index is the D3D comparison number, which runs from 1 (never) to 8 (always). Entry 0 only
  // fills the unused place, so the table order must not change: 4, for instance, has to stay
  // GL_LEQUAL. Numbers from 9 up fall back to GL_ALWAYS.
  static const GLenum k[] = {GL_NEVER,   GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                             GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return f < 9 ? k[f] : GL_ALWAYS;
}

static GLenum StencilOp(uint32_t op) {
  // D3D's saturating steps 4 and 5 become GL_INCR and GL_DECR, which clamp in GL, while its plain
  // steps 7 and 8 wrap and so need the _WRAP forms. Numbers outside the table leave the stencil
  // value as it is.
  static const GLenum k[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                             GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return op < 9 ? k[op] : GL_KEEP;
}

static GLenum BlendFactor(uint32_t f) {
  // The gap at 12 and 13 belongs to the D3D numbering. CreateBlendState refuses those numbers for
  // an enabled target, so the default is reached only by disabled targets, where the factor has no
  // effect because blending is off.
  switch (f) {
    case 1:
      return GL_ZERO;
    case 2:
      return GL_ONE;
    case 3:
      return GL_SRC_COLOR;
    case 4:
      return GL_ONE_MINUS_SRC_COLOR;
    case 5:
      return GL_SRC_ALPHA;
    case 6:
      return GL_ONE_MINUS_SRC_ALPHA;
    case 7:
      return GL_DST_ALPHA;
    case 8:
      return GL_ONE_MINUS_DST_ALPHA;
    case 9:
      return GL_DST_COLOR;
    case 10:
      return GL_ONE_MINUS_DST_COLOR;
    case 11:
      return GL_SRC_ALPHA_SATURATE;
    case 14:
      return GL_CONSTANT_COLOR;
    case 15:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    case 16:
      return GL_SRC1_COLOR;
    case 17:
      return GL_ONE_MINUS_SRC1_COLOR;
    case 18:
      return GL_SRC1_ALPHA;
    case 19:
      return GL_ONE_MINUS_SRC1_ALPHA;
    default:
      return GL_ONE;
  }
}

static GLenum BlendOp(uint32_t op) {
  static const GLenum k[] = {GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT,
                             GL_MIN,      GL_MAX};
  return op < 6 ? k[op] : GL_FUNC_ADD;
}

static GLenum AddressMode(uint32_t a) {
  // Mode 3, clamp to edge, has no case of its own and comes out of the default together with
  // unknown numbers.
  switch (a) {
    case 1:
      return GL_REPEAT;
    case 2:
      return GL_MIRRORED_REPEAT;
    case 4:
      return GL_CLAMP_TO_BORDER;
    case 5:
      return GL_MIRROR_CLAMP_TO_EDGE;
    default:
      return GL_CLAMP_TO_EDGE;
  }
}

// Used when no depth-stencil state is bound: depth test on with writes and function 2 (less),
// stencil off. The numbers go through the same tables as a caller's state.
static const tDepthStencilDesc kDefaultDepth = {true, true,         2,           false, 0xFF,
                                                0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
// Used when no rasterizer state is bound: solid fill (3), back faces culled (3), clockwise front,
// no bias, depth clipping on.
static const tRasterizerDesc kDefaultRaster = {3,    3,    false, 0,     0.0f,
                                               0.0f, true, false, false, false};

// ---- device: state objects, input layouts, shaders from blobs ---------------------------------

tGlShader::~tGlShader() {
  // The context must drop its pointers and detach the program from its pipeline object while the
  // program name still exists, so this comes before the delete.
  if (device) device->context.ForgetShader(this);
  glDeleteProgram(program);
}

tResult tGlDevice::CreateShaderFromBlob(tShaderStage stage, const void* blob, size_t size,
                                        tShader** out, const char** log) {
  if (!out) return kErrInvalidArg;
  *out = nullptr;
  tShaderReflection reflection;
  const char* glsl = nullptr;
  // The blob is parsed and its stage checked before anything is compiled, so a blob for another
  // stage is refused without creating a GL object.
  if (!ParseShaderBlob(blob, size, &reflection, &glsl) || reflection.stage != stage)
    return kErrInvalidArg;
  tShader* shader = nullptr;
  tResult r = CreateShader(stage, glsl, &shader, log);
  if (Failed(r)) return r;
  // The reflection is attached after creation, because CreateShader takes only the GLSL text. With
  // reflected set, PrepareStage binds just the constant slots the shader reads and repacks them
  // where a layout is given; without it, the buffers are bound as they are.
  tGlShader* gl = static_cast<tGlShader*>(shader);
  gl->reflection = reflection;
  gl->reflected = true;
  *out = shader;
  return kOk;
}

tResult tGlDevice::CreateDepthStencilState(const tDepthStencilDesc& desc,
                                           tDepthStencilState** out) {
  if (!out) return kErrInvalidArg;
  // The function is checked even when depthEnable is false, so a zero-filled description is
  // refused. On a refusal *out is not written, and the caller must go by the result.
  if (desc.depthFunc < 1 || desc.depthFunc > 8) return kErrInvalidArg;
  tGlDepthStencilState* s = new tGlDepthStencilState();
  s->desc = desc;
  *out = s;
  return kOk;
}

tResult tGlDevice::CreateBlendState(const tBlendDesc& desc, tBlendState** out) {
  if (!out) return kErrInvalidArg;
  for (const tTargetBlendDesc& t : desc.target) {
    // Disabled targets are not checked, so unused entries may stay zero. Enabled ones are checked
    // in the whole array, even if independent is false and only target 0 will be applied.
    if (!t.enable) continue;
    for (uint32_t f : {t.src, t.dst, t.srcAlpha, t.dstAlpha})
      if (f < 1 || f > 19 || f == 12 || f == 13) return kErrInvalidArg;
    if (t.op < 1 || t.op > 5 || t.opAlpha < 1 || t.opAlpha > 5) return kErrInvalidArg;
  }
  tGlBlendState* s = new tGlBlendState();
  s->desc = desc;
  *out = s;
  return kOk;
}

tResult tGlDevice::CreateRasterizerState(const tRasterizerDesc& desc, tRasterizerState** out) {
  if (!out) return kErrInvalidArg;
  if (desc.fill < 2 || desc.fill > 3 || desc.cull < 1 || desc.cull > 3) return kErrInvalidArg;
  tGlRasterizerState* s = new tGlRasterizerState();
  s->desc = desc;
  *out = s;
  return kOk;
}

tResult tGlDevice::CreateSamplerState(const tSamplerDesc& d, tSamplerState** out) {
  if (!out) return kErrInvalidArg;
  *out = nullptr;
  tGlSamplerState* s = new tGlSamplerState();
  glCreateSamplers(1, &s->name);
  GLuint n = s->name;
  // The filter is a set of bits: 0x10 linear minification, 0x4 linear magnification, 0x1 linear
  // between mips, 0x40 anisotropic, 0x80 comparison. For example 0x14 gives
  // GL_LINEAR_MIPMAP_NEAREST and GL_LINEAR, and 0x15 gives GL_LINEAR_MIPMAP_LINEAR and GL_LINEAR.
  bool minLinear = (d.filter & 0x10) != 0, magLinear = (d.filter & 0x4) != 0;
  bool mipLinear = (d.filter & 0x1) != 0, anisotropic = (d.filter & 0x40) != 0;
  if (anisotropic) minLinear = magLinear = mipLinear = true;
  glSamplerParameteri(
      n, GL_TEXTURE_MIN_FILTER,
      GLint(mipLinear ? (minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                      : (minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST)));
  glSamplerParameteri(n, GL_TEXTURE_MAG_FILTER, GLint(magLinear ? GL_LINEAR : GL_NEAREST));
  // D3D uses the anisotropy only with the anisotropic filter; GL would apply it to any.
  if (anisotropic)
    glSamplerParameterf(n, GL_TEXTURE_MAX_ANISOTROPY,
                        float(d.maxAnisotropy < 1    ? 1
                              : d.maxAnisotropy > 16 ? 16
                                                     : d.maxAnisotropy));
  glSamplerParameteri(n, GL_TEXTURE_WRAP_S, GLint(AddressMode(d.addressU)));
  glSamplerParameteri(n, GL_TEXTURE_WRAP_T, GLint(AddressMode(d.addressV)));
  glSamplerParameteri(n, GL_TEXTURE_WRAP_R, GLint(AddressMode(d.addressW)));
  glSamplerParameterf(n, GL_TEXTURE_LOD_BIAS, d.mipBias);
  glSamplerParameterf(n, GL_TEXTURE_MIN_LOD, d.minLod);
  glSamplerParameterf(n, GL_TEXTURE_MAX_LOD, d.maxLod);
  glSamplerParameterfv(n, GL_TEXTURE_BORDER_COLOR, d.border);
  // Only the comparison bit turns on reference comparison. Without it the sampler keeps GL's
  // default of no comparison and d.comparison is ignored.
  if (d.filter & 0x80) {
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glSamplerParameteri(n, GL_TEXTURE_COMPARE_FUNC, GLint(Comparison(d.comparison)));
  }
  // The parameters are not checked one by one beforehand; GL's error flag decides. On failure the
  // reference is given up here and *out stays null.
  if (glGetError() != GL_NO_ERROR) {
    s->Release();
    return kErrInvalidArg;
  }
  *out = s;
  return kOk;
}

tResult tGlDevice::CreateInputLayout(const tInputElement* elements, uint32_t count,
                                     tShader* vertexShader, tInputLayout** out) {
  if (!out || (count && !elements)) return kErrInvalidArg;
  *out = nullptr;
  // One bit per attribute location. It catches two elements that land on the same location, and
  // afterwards serves as the set of inputs the layout supplies.
  uint32_t locations = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const tInputElement& e = elements[i];
    int loc = VertexInputLocation(e.semantic, e.semanticIndex);
    if (loc < 0 || e.slot > 1 || e.format > kVertexUnorm4x8 || (locations & (1u << loc)))
      return kErrInvalidArg;
    locations |= 1u << loc;
  }
  if (vertexShader) {
    const tGlShader* vs = static_cast<const tGlShader*>(vertexShader);
    if (vs->stage != kStageVertex) return kErrInvalidArg;
    // Each input the shader reads must be supplied by the layout, while extra elements are
    // allowed. With inputMask 0b101 and locations 0b001, bit 2 remains and the layout is refused.
    // A shader without reflection cannot be checked this way.
    if (vs->reflected && (vs->reflection.inputMask & ~locations)) return kErrInvalidArg;
  }
  tGlInputLayout* layout = new tGlInputLayout();
  // The vertex array is created only after every check has passed, so the refusals above have
  // nothing to delete. It holds formats and slots only; PrepareDraw attaches the buffers.
  glCreateVertexArrays(1, &layout->vao);
  for (uint32_t i = 0; i < count; ++i) {
    const tInputElement& e = elements[i];
    GLuint loc = GLuint(VertexInputLocation(e.semantic, e.semanticIndex));
    // The other formats are floats whose number is one less than their component count, so format
    // 2 means three floats. The bytes are normalized, which turns 255 into 1.0.
    if (e.format == kVertexUnorm4x8)
      glVertexArrayAttribFormat(layout->vao, loc, 4, GL_UNSIGNED_BYTE, GL_TRUE, e.offset);
    else
      glVertexArrayAttribFormat(layout->vao, loc, GLint(e.format) + 1, GL_FLOAT, GL_FALSE,
                                e.offset);
    glVertexArrayAttribBinding(layout->vao, loc, e.slot);
    glEnableVertexArrayAttrib(layout->vao, loc);
    // GL keeps the divisor per binding slot, not per attribute, so it applies to each element that
    // reads from this slot. A step rate of 0 is raised to 1, because a divisor of 0 would mean
    // per-vertex data.
    if (e.perInstance)
      glVertexArrayBindingDivisor(layout->vao, e.slot, e.stepRate ? e.stepRate : 1);
    layout->slotMask |= 1u << e.slot;
  }
  *out = layout;
  return kOk;
}

// ---- context: state objects ---------------------------------------------------------------------

void tGlContext::SetDepthStencilState(tDepthStencilState* state, uint32_t ref) {
  const tDepthStencilDesc& d =
      state ? static_cast<tGlDepthStencilState*>(state)->desc : kDefaultDepth;
  if (d.depthEnable)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
  // GL writes no depth while the depth test is disabled, so this mask matters to draws only with
  // the test on. It also limits GL clears, unlike in D3D; m_depthWrite remembers what was set.
  glDepthMask(d.depthWrite ? GL_TRUE : GL_FALSE);
  glDepthFunc(Comparison(d.depthFunc));
  m_depthWrite = d.depthWrite;
  if (d.stencilEnable) {
    glEnable(GL_STENCIL_TEST);
    glStencilFuncSeparate(GL_FRONT, Comparison(d.front.func), GLint(ref), d.stencilReadMask);
    glStencilFuncSeparate(GL_BACK, Comparison(d.back.func), GLint(ref), d.stencilReadMask);
    glStencilOpSeparate(GL_FRONT, StencilOp(d.front.fail), StencilOp(d.front.depthFail),
                        StencilOp(d.front.pass));
    glStencilOpSeparate(GL_BACK, StencilOp(d.back.fail), StencilOp(d.back.depthFail),
                        StencilOp(d.back.pass));
  } else {
    glDisable(GL_STENCIL_TEST);
  }
  // Set even when the stencil test is off, because GL applies this mask to stencil clears as well.
  // m_stencilWriteMask keeps the same value.
  glStencilMask(d.stencilWriteMask);
  m_stencilWriteMask = d.stencilWriteMask;
}

static void ApplyTargetBlend(const tTargetBlendDesc& t, int index) {
  GLboolean r = (t.writeMask & 1) != 0, g = (t.writeMask & 2) != 0;
  GLboolean b = (t.writeMask & 4) != 0, a = (t.writeMask & 8) != 0;
  // A negative index sets the state of all draw buffers at once through the non-indexed calls; 0
  // to 7 sets a single one. The non-indexed calls overwrite earlier per-target settings, so going
  // back from independent blending needs no extra reset.
  if (index < 0) {
    if (t.enable)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBlendFuncSeparate(BlendFactor(t.src), BlendFactor(t.dst), BlendFactor(t.srcAlpha),
                        BlendFactor(t.dstAlpha));
    glBlendEquationSeparate(BlendOp(t.op), BlendOp(t.opAlpha));
    glColorMask(r, g, b, a);
    return;
  }
  GLuint i = GLuint(index);
  if (t.enable)
    glEnablei(GL_BLEND, i);
  else
    glDisablei(GL_BLEND, i);
  glBlendFuncSeparatei(i, BlendFactor(t.src), BlendFactor(t.dst), BlendFactor(t.srcAlpha),
                       BlendFactor(t.dstAlpha));
  glBlendEquationSeparatei(i, BlendOp(t.op), BlendOp(t.opAlpha));
  glColorMaski(i, r, g, b, a);
}

void tGlContext::SetBlendState(tBlendState* state, const float factor[4], uint32_t) {
  // Blending off, with factors one (2) and zero (1), the add operation (1) and all four channels
  // written.
  static const tTargetBlendDesc kOff = {false, 2, 1, 1, 2, 1, 1, 0xF};
  if (!state) {
    ApplyTargetBlend(kOff, -1);
    for (uint8_t& m : m_writeMask) m = 0xF;
  } else {
    const tBlendDesc& d = static_cast<tGlBlendState*>(state)->desc;
    if (d.independent)
      for (int i = 0; i < 8; ++i) ApplyTargetBlend(d.target[i], i);
    else
      ApplyTargetBlend(d.target[0], -1);
    // m_writeMask mirrors the colour masks now in force for the eight targets. Without independent
    // blending, target 0 stands for them all, just as in the call above.
    for (int i = 0; i < 8; ++i) m_writeMask[i] = d.target[d.independent ? i : 0].writeMask & 0xF;
  }
  const float one[4] = {1, 1, 1, 1};
  // A null factor means 1 in all four channels, as in D3D. The unnamed last parameter has no
  // effect.
  const float* f = factor ? factor : one;
  glBlendColor(f[0], f[1], f[2], f[3]);
}

void tGlContext::SetRasterizerState(tRasterizerState* state) {
  const tRasterizerDesc& d = state ? static_cast<tGlRasterizerState*>(state)->desc : kDefaultRaster;
  glPolygonMode(GL_FRONT_AND_BACK, d.fill == 2 ? GL_LINE : GL_FILL);
  // Cull numbers are 1 for none, 2 for front and 3 for back.
  if (d.cull == 1) {
    glDisable(GL_CULL_FACE);
  } else {
    glEnable(GL_CULL_FACE);
    glCullFace(d.cull == 2 ? GL_FRONT : GL_BACK);
  }
  // Under the layer's clip control (row 0 at the top) D3D's clockwise front is GL's clockwise.
  glFrontFace(d.frontCounterClockwise ? GL_CCW : GL_CW);
  // GL takes the slope factor first and the constant units second. Offsets are switched separately
  // for filled and line polygons, so both switches are set and the bias also holds in wireframe
  // mode.
  if (d.depthBias != 0 || d.slopeScaledDepthBias != 0.0f) {
    glEnable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_POLYGON_OFFSET_LINE);
    glPolygonOffset(d.slopeScaledDepthBias, float(d.depthBias));
  } else {
    glDisable(GL_POLYGON_OFFSET_FILL);
    glDisable(GL_POLYGON_OFFSET_LINE);
  }
  // The sense is reversed: GL clips against the near and far planes unless depth clamping is
  // enabled.
  if (d.depthClip)
    glDisable(GL_DEPTH_CLAMP);
  else
    glEnable(GL_DEPTH_CLAMP);
  m_scissorOn = d.scissor;
  if (d.scissor)
    glEnable(GL_SCISSOR_TEST);
  else
    glDisable(GL_SCISSOR_TEST);
}

void tGlContext::SetSamplers(tShaderStage stage, uint32_t first, uint32_t count,
                             tSamplerState* const* samplers) {
  if (stage > kStageCompute) return;
  // The setters from here to SetTopology only record state; GL sees it at the next PrepareStage or
  // PrepareDraw. Slots from 16 up are dropped, and a null array or entry stores 0, which makes GL
  // use the texture's own sampling parameters.
  for (uint32_t i = 0; i < count && first + i < 16; ++i)
    m_samplers[stage][first + i] =
        samplers && samplers[i] ? static_cast<tGlSamplerState*>(samplers[i])->name : 0;
}

void tGlContext::SetConstantBuffers(tShaderStage stage, uint32_t first, uint32_t count,
                                    tBuffer* const* buffers) {
  if (stage > kStageCompute) return;
  // Plain pointers are kept and no reference is taken here. ForgetBuffer clears them when a buffer
  // goes away.
  for (uint32_t i = 0; i < count && first + i < kConstantSlots; ++i)
    m_constants[stage][first + i] = buffers ? buffers[i] : nullptr;
}

void tGlContext::SetInputLayout(tInputLayout* layout) {
  m_vao = layout ? static_cast<tGlInputLayout*>(layout)->vao : 0;
}

void tGlContext::SetVertexBuffers(uint32_t first, uint32_t count, tBuffer* const* buffers,
                                  const uint32_t* strides, const uint32_t* offsets) {
  // There are two vertex slots, matching the limit CreateInputLayout puts on an element's slot.
  // Missing arrays count as null buffers and zeros.
  for (uint32_t i = 0; i < count && first + i < 2; ++i)
    m_vertexBuffers[first + i] = {buffers ? buffers[i] : nullptr, strides ? strides[i] : 0,
                                  offsets ? offsets[i] : 0};
}

void tGlContext::SetIndexBuffer(tBuffer* buffer, uint32_t indexBytes, uint32_t offset) {
  m_indexBuffer = buffer;
  // Sizes other than 4 are taken as 16-bit indices, so the draws need to tell only two cases
  // apart.
  m_indexBytes = indexBytes == 4 ? 4 : 2;
  m_indexOffset = offset;
}

void tGlContext::SetTopology(tTopology topology) {
  switch (topology) {
    case kTopologyPointList:
      m_topology = GL_POINTS;
      break;
    case kTopologyLineList:
      m_topology = GL_LINES;
      break;
    case kTopologyLineStrip:
      m_topology = GL_LINE_STRIP;
      break;
    case kTopologyTriangleStrip:
      m_topology = GL_TRIANGLE_STRIP;
      break;
    default:
      m_topology = GL_TRIANGLES;
      break;
  }
}

// ---- context: binding what a draw or dispatch reads
// ------------------------------------------------

void tGlContext::PrepareStage(tShaderStage stage) {
  const tGlShader* shader = static_cast<const tGlShader*>(stage == kStageCompute  ? m_compute
                                                          : stage < kStageCompute ? m_stages[stage]
                                                                                  : nullptr);
  if (!shader) return;
  // D3D sets textures and samplers separately, while GL pairs them on one texture unit, so the
  // pairing the shader needs is made here. A unit whose number equals its view slot is not rebound
  // and relies on the texture bound there before.
  if (shader->reflected) {
    for (const tTextureBinding& t : shader->reflection.textures) {
      glBindSampler(t.unit, t.sampler >= 0 ? m_samplers[stage][t.sampler] : 0);
      if (t.unit != uint32_t(t.view)) glBindTextureUnit(t.unit, m_textureOfSlot[t.view]);
    }
  }
  // GL's uniform buffer binding points are shared by the stages, so each stage places its slots
  // from its own base.
  const uint32_t base = ConstantBufferBase(stage);
  for (uint32_t slot = 0; slot < kConstantSlots; ++slot) {
    tGlBuffer* b = static_cast<tGlBuffer*>(m_constants[stage][slot]);
    const tConstantLayout* layout = nullptr;
    if (shader->reflected) {
      // Slots the shader does not read are skipped and keep whatever was bound there.
      if (!(shader->reflection.constantMask & (1u << slot))) continue;
      for (const tConstantLayout& l : shader->reflection.repacked)
        if (l.slot == slot) layout = &l;
    }
    if (!b) {
      glBindBufferBase(GL_UNIFORM_BUFFER, base + slot, 0);
      continue;
    }
    // The buffer itself is bound when the shader has no repacking for this slot or when there is
    // no CPU copy of the contents to repack from.
    if (!layout || b->shadow.empty()) {
      glBindBufferBase(GL_UNIFORM_BUFFER, base + slot, b->name);
      continue;
    }
    // The std140 copy is rebuilt when the buffer, its contents or the shader changed.
    tRepack& r = m_repack[stage][slot];
    // Storage made by glNamedBufferStorage cannot be resized, so a larger layout needs a new
    // buffer. Clearing the source forces the refill below, since the new buffer holds no data yet.
    if (r.size < layout->glSize) {
      if (r.buffer) glDeleteBuffers(1, &r.buffer);
      glCreateBuffers(1, &r.buffer);
      glNamedBufferStorage(r.buffer, layout->glSize, nullptr, GL_DYNAMIC_STORAGE_BIT);
      r.size = layout->glSize;
      r.source = nullptr;
    }
    // The shader is part of the key because two shaders may lay out the same buffer differently.
    // There is one copy per stage and slot, so draws that alternate between shaders rebuild it
    // each time.
    if (r.source != b || r.version != b->version || r.shader != shader) {
      // The bytes start at zero, which fills the std140 padding. A copy that would read past the
      // end of the source is skipped whole and leaves zeros: with 64 source bytes, 16 bytes from
      // 48 are copied, but 16 bytes from 56 are not.
      m_repackBytes.assign(layout->glSize, 0);
      for (const tConstantCopy& c : layout->copies)
        if (c.src + c.size <= b->shadow.size())
          memcpy(m_repackBytes.data() + c.dst, b->shadow.data() + c.src, c.size);
      glNamedBufferSubData(r.buffer, 0, layout->glSize, m_repackBytes.data());
      r.source = b;
      r.version = b->version;
      r.shader = shader;
    }
    // Only glSize bytes are bound, because the buffer may be larger, left from an earlier layout.
    glBindBufferRange(GL_UNIFORM_BUFFER, base + slot, r.buffer, 0, layout->glSize);
  }
}

bool tGlContext::PrepareDraw() {
  // Without a vertex shader the draw is silently dropped. The pixel and geometry stages may be
  // empty.
  if (!m_stages[kStageVertex]) return false;
  if (!m_pipeline) glCreateProgramPipelines(1, &m_pipeline);
  // The order must match the stage numbering, since the same index selects the bit and the entry
  // in m_stages. ForgetShader has the same table.
  static const GLbitfield kBits[3] = {GL_VERTEX_SHADER_BIT, GL_FRAGMENT_SHADER_BIT,
                                      GL_GEOMETRY_SHADER_BIT};
  for (int i = 0; i < 3; ++i) {
    // m_pipelineStages records what the pipeline object holds, so only stages that changed since
    // the last draw are attached again.
    if (m_pipelineStages[i] == m_stages[i]) continue;
    glUseProgramStages(m_pipeline, kBits[i], m_stages[i] ? m_stages[i]->NativeProgram() : 0);
    m_pipelineStages[i] = m_stages[i];
  }
  // A program made current with glUseProgram takes precedence over a bound pipeline, so it must be
  // cleared for the pipeline to take effect.
  glUseProgram(0);
  glBindProgramPipeline(m_pipeline);
  GLuint vao = m_vao;
  // A draw without an input layout, such as one that builds its vertices from the vertex index,
  // still needs a vertex array in core GL. An empty one is created once and reused.
  if (!vao) {
    if (!m_emptyVao) glCreateVertexArrays(1, &m_emptyVao);
    vao = m_emptyVao;
  }
  // In GL the vertex and index buffers belong to the vertex array, while here they are set apart
  // from the layout. They are therefore attached again on each draw, as the same layout may have
  // last been used with other buffers.
  for (GLuint slot = 0; slot < 2; ++slot) {
    const tVertexBinding& v = m_vertexBuffers[slot];
    GLuint name = v.buffer ? static_cast<tGlBuffer*>(v.buffer)->name : 0;
    glVertexArrayVertexBuffer(vao, slot, name, GLintptr(v.offset), GLsizei(v.stride));
  }
  glVertexArrayElementBuffer(vao, m_indexBuffer ? static_cast<tGlBuffer*>(m_indexBuffer)->name : 0);
  glBindVertexArray(vao);
  PrepareStage(kStageVertex);
  PrepareStage(kStagePixel);
  PrepareStage(kStageGeometry);
  return true;
}

void tGlContext::Draw(uint32_t vertexCount, uint32_t startVertex) {
  if (PrepareDraw()) glDrawArrays(m_topology, GLint(startVertex), GLsizei(vertexCount));
}

void tGlContext::DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                               uint32_t startInstance) {
  if (PrepareDraw())
    glDrawArraysInstancedBaseInstance(m_topology, GLint(startVertex), GLsizei(vertexCount),
                                      GLsizei(instanceCount), startInstance);
}

void tGlContext::DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
  // The index buffer is tested first, so a draw without one returns before PrepareDraw changes GL
  // state.
  if (!m_indexBuffer || !PrepareDraw()) return;
  // With an index buffer bound, GL reads this pointer as a byte offset into it. An offset of 64
  // and a start index of 6 with 2-byte indices give 64 + 6 * 2 = 76.
  const void* at = reinterpret_cast<const void*>(uintptr_t(m_indexOffset) +
                                                 uintptr_t(startIndex) * m_indexBytes);
  glDrawElementsBaseVertex(m_topology, GLsizei(indexCount),
                           m_indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, at, baseVertex);
}

void tGlContext::DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount,
                                      uint32_t startIndex, int32_t baseVertex,
                                      uint32_t startInstance) {
  if (!m_indexBuffer || !PrepareDraw()) return;
  // The same byte offset as in DrawIndexed. startIndex moves the place in the index buffer,
  // whereas baseVertex is added to each index read from it.
  const void* at = reinterpret_cast<const void*>(uintptr_t(m_indexOffset) +
                                                 uintptr_t(startIndex) * m_indexBytes);
  glDrawElementsInstancedBaseVertexBaseInstance(
      m_topology, GLsizei(indexCount), m_indexBytes == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, at,
      GLsizei(instanceCount), baseVertex, startInstance);
}

// ---- forgetting deleted objects
// -------------------------------------------------------------------

void tGlContext::ForgetShader(const tShader* shader) {
  static const GLbitfield kBits[3] = {GL_VERTEX_SHADER_BIT, GL_FRAGMENT_SHADER_BIT,
                                      GL_GEOMETRY_SHADER_BIT};
  // Comparing by address is not enough once a shader is gone, because a new one may be allocated
  // at the same address. Were the old pointer left in m_pipelineStages, PrepareDraw would take the
  // new shader as already attached and skip it.
  if (m_compute == shader) m_compute = nullptr;
  for (int i = 0; i < 3; ++i) {
    if (m_stages[i] == shader) m_stages[i] = nullptr;
    if (m_pipelineStages[i] == shader) {
      if (m_pipeline) glUseProgramStages(m_pipeline, kBits[i], 0);
      m_pipelineStages[i] = nullptr;
    }
  }
  // The converted data stays, but without its shader the next PrepareStage that needs it rebuilds
  // it.
  for (auto& stage : m_repack)
    for (tRepack& r : stage)
      if (r.shader == shader) r.shader = nullptr;
}

void tGlContext::ForgetBuffer(const tBuffer* buffer) {
  for (auto& stage : m_constants)
    for (tBuffer*& b : stage)
      if (b == buffer) b = nullptr;
  // The repack buffer belongs to the context and is kept for reuse. Only its source is cleared, so
  // that a new buffer at the same address with an equal version is not mistaken for the old one.
  for (auto& stage : m_repack)
    for (tRepack& r : stage)
      if (r.source == buffer) r.source = nullptr;
  for (tVertexBinding& v : m_vertexBuffers)
    if (v.buffer == buffer) v.buffer = nullptr;
  if (m_indexBuffer == buffer) m_indexBuffer = nullptr;
}

void tGlContext::ShutdownPipeline() {
  for (auto& stage : m_repack) {
    for (tRepack& r : stage) {
      if (r.buffer) glDeleteBuffers(1, &r.buffer);
      // Resetting the entry also sets its size and source back, so a later PrepareStage would
      // allocate and fill it anew.
      r = tRepack();
    }
  }
  if (m_pipeline) glDeleteProgramPipelines(1, &m_pipeline);
  if (m_emptyVao) glDeleteVertexArrays(1, &m_emptyVao);
  // Zero names make PrepareDraw create both objects again if it is called later. The stage record
  // is cleared with them, because a new pipeline object starts with no programs attached.
  m_pipeline = m_emptyVao = 0;
  for (tShader*& s : m_pipelineStages) s = nullptr;
}

}  // namespace tGpu
