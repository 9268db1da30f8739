#pragma once
// Private to platform/gpu: the GL objects behind the layer's interfaces.

#define GL_GLEXT_PROTOTYPES 1
// Keeps Xlib's macros out of the layer; window.cpp alone talks to X.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glcorearb.h>

#include <string>
#include <vector>

#include "platform/gpu/gpu.hpp"
#include "platform/gpu/shader_compiler.hpp"

namespace tGpu {

struct tFormatInfo {
  GLenum internal;  // storage format (0: not a texture format)
  GLenum format;    // client format of uploads and read-backs
  GLenum type;
  uint32_t bytes;
  bool depth;      // a depth (or depth-stencil) format
  bool stencil;    // has a stencil part
  bool integer;    // client format is an _INTEGER one
  bool unordered;  // allowed as an unordered (image) view
};
const tFormatInfo& FormatInfo(tFormat format);

class tGlDevice;

class tGlTexture final : public tTexture2d {
 public:
  tGlTexture(tGlDevice* device, const tTexture2dDesc& desc);
  ~tGlTexture() override;
  const tTexture2dDesc& Desc() const override { return desc; }

  uint32_t LevelWidth(uint32_t mip) const { return desc.width >> mip ? desc.width >> mip : 1; }
  uint32_t LevelHeight(uint32_t mip) const { return desc.height >> mip ? desc.height >> mip : 1; }
  uint32_t SubresourceCount() const { return desc.mipLevels * desc.arraySize; }
  uint32_t SubresourceBytes(uint32_t sub) const;
  // Byte offset of a subresource inside the staging or dynamic copy.
  size_t SubresourceOffset(uint32_t sub) const;

  tGlDevice* device;
  tTexture2dDesc desc;
  GLenum target = 0;  // GL_TEXTURE_2D, GL_TEXTURE_2D_ARRAY or GL_TEXTURE_CUBE_MAP; 0 for staging
  GLuint name = 0;    // GL texture (not for staging)
  GLuint pbo = 0;     // staging: all subresources packed in one pixel buffer
  size_t totalBytes = 0;
  void* mapped = nullptr;          // staging: the mapped pixel buffer
  std::vector<unsigned char> cpu;  // dynamic: the bytes a write map hands out
};

class tGlBuffer final : public tBuffer {
 public:
  tGlBuffer(tGlDevice* device, const tBufferDesc& desc) : device(device), desc(desc) {}
  ~tGlBuffer() override;
  const tBufferDesc& Desc() const override { return desc; }

  tGlDevice* device;
  tBufferDesc desc;
  GLuint name = 0;
  bool mappedNow = false;
  // Constant buffers keep their bytes on the CPU too, for repacking at draw time; version
  // counts the writes.
  std::vector<unsigned char> shadow;
  uint32_t version = 0;
};

// Everything a view of either resource kind needs when it is bound.
struct tViewData {
  tResource* resource = nullptr;  // holds one reference
  tViewDesc desc{};
  GLuint texture = 0;        // GL texture to bind: the resource's own, or a view or buffer texture
  bool ownsTexture = false;  // texture is a view or buffer texture made for this view
  GLenum internal = 0;       // image format of unordered texture views
  GLuint counter = 0;        // hidden append counter (4-byte buffer) of an unordered buffer view
  uint32_t level = 0, layer = 0;
  bool layered = false;  // the view covers every layer of its level (all of a plain 2D texture)
};

template <class Base>
class tGlView final : public Base {
 public:
  ~tGlView() override {
    if (data.ownsTexture && data.texture) glDeleteTextures(1, &data.texture);
    if (data.counter) glDeleteBuffers(1, &data.counter);
    if (data.resource) data.resource->Release();
  }
  tResource* Resource() const override { return data.resource; }
  tViewData data;
};
typedef tGlView<tShaderView> tGlShaderView;
typedef tGlView<tTargetView> tGlTargetView;
typedef tGlView<tDepthView> tGlDepthView;
typedef tGlView<tUnorderedView> tGlUnorderedView;

class tGlQuery final : public tQuery {
 public:
  explicit tGlQuery(tQueryKind kind) : kind(kind) {}
  ~tGlQuery() override;
  tQueryKind Kind() const override { return kind; }
  tQueryKind kind;
  GLuint name = 0;
  GLsync sync = nullptr;
  bool ended = false;
};

class tGlShader final : public tShader {
 public:
  tGlShader(tShaderStage stage, GLuint program) : stage(stage), program(program) {
    reflection.stage = stage;
  }
  ~tGlShader() override;
  tShaderStage Stage() const override { return stage; }
  uint32_t NativeProgram() const override { return program; }
  tShaderStage stage;
  GLuint program;
  // From the blob; a shader made from plain GLSL has none (textures bind slot = unit, samplers
  // are not attached, constant buffers are not repacked).
  tShaderReflection reflection{};
  bool reflected = false;
  tGlDevice* device = nullptr;  // to drop the context's pointers to a deleted shader
};

class tGlDepthStencilState final : public tDepthStencilState {
 public:
  tDepthStencilDesc desc;
};
class tGlBlendState final : public tBlendState {
 public:
  tBlendDesc desc;
};
class tGlRasterizerState final : public tRasterizerState {
 public:
  tRasterizerDesc desc;
};
class tGlSamplerState final : public tSamplerState {
 public:
  ~tGlSamplerState() override { glDeleteSamplers(1, &name); }
  GLuint name = 0;
};
class tGlInputLayout final : public tInputLayout {
 public:
  ~tGlInputLayout() override { glDeleteVertexArrays(1, &vao); }
  GLuint vao = 0;
  uint32_t slotMask = 0;  // vertex buffer slots the elements use
};

// One attachment of a framebuffer: texture name, level and layer (-1 = not layered).
struct tAttachment {
  GLuint texture;
  int32_t level, layer;
  bool operator==(const tAttachment& o) const {
    return texture == o.texture && level == o.level && layer == o.layer;
  }
};
struct tFramebufferKey {
  tAttachment colour[8];
  tAttachment depth;
  GLenum depthPoint;  // GL_DEPTH_ATTACHMENT or GL_DEPTH_STENCIL_ATTACHMENT
  bool operator==(const tFramebufferKey& o) const;
  bool Uses(GLuint texture) const;
};

class tGlContext final : public tContext {
 public:
  explicit tGlContext(tGlDevice* device) : m_device(device) {}
  ~tGlContext() override = default;
  // Deletes the cached framebuffers; runs while the device's GL context is still current.
  void Shutdown();

  void ClearTargetView(tTargetView* view, const float rgba[4]) override;
  void ClearDepthView(tDepthView* view, uint32_t clearFlags, float depth, uint8_t stencil) override;
  void ClearUnorderedViewFloat(tUnorderedView* view, const float values[4]) override;
  void ClearUnorderedViewUint(tUnorderedView* view, const uint32_t values[4]) override;
  void SetRenderTargets(uint32_t count, tTargetView* const* views, tDepthView* depth) override;
  void SetViewport(const tViewport& viewport) override;
  void SetScissorRect(const tRect& rect) override;
  void SetShaderViews(tShaderStage stage, uint32_t first, uint32_t count,
                      tShaderView* const* views) override;
  void SetUnorderedViews(uint32_t first, uint32_t count, tUnorderedView* const* views,
                         const uint32_t* initialCounts) override;
  void SetShader(tShaderStage stage, tShader* shader) override;
  void Dispatch(uint32_t x, uint32_t y, uint32_t z) override;
  void UpdateSubresource(tResource* dst, uint32_t subresource, const tBox* box, const void* data,
                         uint32_t rowPitch) override;
  tResult Map(tResource* res, uint32_t subresource, tMapType type, tMapped* out) override;
  void Unmap(tResource* res, uint32_t subresource) override;
  void CopyResource(tResource* dst, tResource* src) override;
  void CopySubresourceRegion(tResource* dst, uint32_t dstSubresource, uint32_t x, uint32_t y,
                             tResource* src, uint32_t srcSubresource, const tBox* srcBox) override;
  void CopyStructureCount(tBuffer* dst, uint32_t dstOffset, tUnorderedView* src) override;
  void GenerateMips(tShaderView* view) override;
  void Begin(tQuery* query) override;
  void End(tQuery* query) override;
  tResult GetData(tQuery* query, void* data, uint32_t size, bool flush) override;
  void Flush() override { glFlush(); }

  // A framebuffer for these attachments from the cache (created on first use).
  GLuint Framebuffer(const tFramebufferKey& key);
  // Forgets cached framebuffers that use a texture about to be deleted.
  void ForgetTexture(GLuint texture);
  // Binds the framebuffer of the current render targets again (after the swap chain borrowed
  // the draw binding).
  void RebindTargets();

  void SetDepthStencilState(tDepthStencilState* state, uint32_t stencilRef) override;
  void SetBlendState(tBlendState* state, const float factor[4], uint32_t sampleMask) override;
  void SetRasterizerState(tRasterizerState* state) override;
  void SetSamplers(tShaderStage stage, uint32_t first, uint32_t count,
                   tSamplerState* const* samplers) override;
  void SetConstantBuffers(tShaderStage stage, uint32_t first, uint32_t count,
                          tBuffer* const* buffers) override;
  void SetInputLayout(tInputLayout* layout) override;
  void SetVertexBuffers(uint32_t first, uint32_t count, tBuffer* const* buffers,
                        const uint32_t* strides, const uint32_t* offsets) override;
  void SetIndexBuffer(tBuffer* buffer, uint32_t indexBytes, uint32_t offset) override;
  void SetTopology(tTopology topology) override;
  void Draw(uint32_t vertexCount, uint32_t startVertex) override;
  void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
  void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                     uint32_t startInstance) override;
  void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount, uint32_t startIndex,
                            int32_t baseVertex, uint32_t startInstance) override;
  // Deletes the pipeline and the repacking buffers; with Shutdown.
  void ShutdownPipeline();
  // Forgets a shader, buffer, sampler or layout about to be deleted.
  void ForgetShader(const tShader* shader);
  void ForgetBuffer(const tBuffer* buffer);
  // Binds what a draw or dispatch with these shaders reads: samplers on their units, textures
  // of extra units, constant buffers (repacked where needed).
  void PrepareStage(tShaderStage stage);

 private:
  void CopyTextureRegion(tGlTexture* dst, uint32_t dstSub, uint32_t x, uint32_t y, tGlTexture* src,
                         uint32_t srcSub, const tBox& box);
  void WithClearState(bool colour, bool depth, bool stencil, void (*fn)(void*), void* arg);

  tGlDevice* m_device;
  struct tCached {
    tFramebufferKey key;
    GLuint fbo;
  };
  std::vector<tCached> m_framebuffers;
  tFramebufferKey m_targets{};
  GLuint m_boundFbo = 0;
  tShader* m_compute = nullptr;  // no reference, as the context's other bindings
  tRect m_scissor{};
  // Output-merger and rasterizer state the clears must step around; the state-object setters
  // keep these current.
  bool m_scissorOn = false;
  uint8_t m_writeMask[8] = {0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF, 0xF};  // per colour target
  bool m_depthWrite = true;
  uint32_t m_stencilWriteMask = 0xFF;

  // Pipeline state of draws (no references, as every binding of the context).
  GLuint m_textureOfSlot[16] = {};  // GL texture bound at shader-view slot n (0 for none)
  tShader* m_stages[3] = {};        // vertex, pixel, geometry
  tShader* m_pipelineStages[3] = {};
  GLuint m_pipeline = 0;
  GLuint m_samplers[4][16] = {};  // GL sampler names per stage and slot
  tBuffer* m_constants[4][kConstantSlots] = {};
  struct tRepack {  // std140 copy of a D3D-packed buffer for one stage and slot
    GLuint buffer = 0;
    uint32_t size = 0;
    const tBuffer* source = nullptr;
    uint32_t version = 0;
    const tShader* shader = nullptr;
  };
  tRepack m_repack[4][kConstantSlots];
  std::vector<unsigned char> m_repackBytes;  // scratch of the std140 copy
  GLuint m_vao = 0;                          // the input layout's vertex array (0: none set)
  GLuint m_emptyVao = 0;                     // drawn with when no layout is set
  struct tVertexBinding {
    tBuffer* buffer;
    uint32_t stride, offset;
  };
  tVertexBinding m_vertexBuffers[2] = {};
  tBuffer* m_indexBuffer = nullptr;
  uint32_t m_indexBytes = 2, m_indexOffset = 0;
  GLenum m_topology = GL_TRIANGLES;
  bool PrepareDraw();
};

class tGlDevice final : public tDevice {
 public:
  tGlDevice() : context(this) {}
  ~tGlDevice() override;
  tResult CreateTexture2d(const tTexture2dDesc& desc, const void* const* init,
                          tTexture2d** out) override;
  tResult CreateBuffer(const tBufferDesc& desc, const void* init, tBuffer** out) override;
  tResult CreateShaderView(tResource* res, const tViewDesc* desc, tShaderView** out) override;
  tResult CreateTargetView(tResource* res, const tViewDesc* desc, tTargetView** out) override;
  tResult CreateDepthView(tResource* res, const tViewDesc* desc, tDepthView** out) override;
  tResult CreateUnorderedView(tResource* res, const tViewDesc* desc, tUnorderedView** out) override;
  tResult CreateQuery(tQueryKind kind, tQuery** out) override;
  tResult CreateShader(tShaderStage stage, const char* glsl, tShader** out,
                       const char** log) override;
  tResult CreateShaderFromBlob(tShaderStage stage, const void* blob, size_t size, tShader** out,
                               const char** log) override;
  tResult CreateDepthStencilState(const tDepthStencilDesc& desc, tDepthStencilState** out) override;
  tResult CreateBlendState(const tBlendDesc& desc, tBlendState** out) override;
  tResult CreateRasterizerState(const tRasterizerDesc& desc, tRasterizerState** out) override;
  tResult CreateSamplerState(const tSamplerDesc& desc, tSamplerState** out) override;
  tResult CreateInputLayout(const tInputElement* elements, uint32_t count, tShader* vertexShader,
                            tInputLayout** out) override;
  tContext* ImmediateContext() override { return &context; }
  void GetAdapterDesc(tAdapterDesc* out) override;
  tDriverType DriverType() const override { return driver; }
  const char* Renderer() const override { return renderer.c_str(); }
  void LimitTextureSize(uint32_t size) override { textureSizeLimit = size; }

  tGlContext context;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext egl = EGL_NO_CONTEXT;
  void* xDisplay = nullptr;  // own X connection when windowed
  bool surfaceless = false;
  tDriverType driver = kDriverHardware;
  std::string renderer;
  std::string shaderLog;
  GLint maxTextureSize = 0;       // asked once
  uint32_t textureSizeLimit = 0;  // LimitTextureSize; 0 none
};

// Writes a region of one subresource from client memory (or from the bound unpack buffer).
void TexSubImage(const tGlTexture* t, uint32_t mip, uint32_t x, uint32_t y, uint32_t slice,
                 uint32_t w, uint32_t h, const void* data);

}  // namespace tGpu
