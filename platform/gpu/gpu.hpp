#pragma once
// The GPU layer: a device, an immediate context, a swap chain, resources, views and queries in
// the shape the engine's device layer expects, on OpenGL 4.5 core through EGL.
//
// Conventions the layer keeps for its callers: row 0 of every texture and render target is the
// top row, clip-space depth runs 0..1, viewports and scissor rectangles count from the top left,
// clockwise triangles face the front, writes to sRGB targets encode from linear, and clears ignore
// the scissor and the write masks. Only Present flips the picture for the window.
//
// Objects are reference counted: creation hands out one reference, Release drops one and the last
// one destroys the object. Views hold a reference to their resource. Everything here runs on the
// thread that created the device (the GUI thread); nothing is locked.
//
// Calls that can fail return a tResult: negative on failure, kOk on success, kNotReady (positive)
// when a query has no data yet. No GL or EGL type appears in this header.
//
// Imitated only in part (GL has no direct counterpart, or nothing above needs more):
// - context bindings hold no references, and the pixel and compute stages share binding points;
//   binding a resource for writing does not unbind its reading views;
// - views reinterpret no formats, except the 32-bit depth texture sampled as red;
// - staging resources are CPU-visible pixel buffers and Map always waits for the GPU; a dynamic
//   texture's write map is a CPU copy uploaded at Unmap;
// - full screen is an undecorated window at the origin (no mode switch); the display-mode list is
//   the screen's current size; dedicated video memory is known only where the driver tells it;
// - timestamps tick in ns and are never disjoint (on llvmpipe they do not measure the work);
// - no multisampling, no device-removed detection, shaders come as GLSL.

#include <cstddef>
#include <cstdint>

namespace tGpu {

typedef int32_t tResult;
constexpr tResult kOk = 0;
constexpr tResult kNotReady = 1;         // query data not there yet
constexpr tResult kErrFail = -1;         // a GL, EGL or X call failed
constexpr tResult kErrInvalidArg = -2;   // a description or argument the layer cannot honour
constexpr tResult kErrOutOfMemory = -3;  // the driver refused the storage
constexpr tResult kErrUnsupported = -4;  // below OpenGL 4.5 core, or a missing extension
constexpr tResult kErrNotFound = -5;     // no such adapter, output or display
constexpr tResult kErrInvalidCall = -6;  // the object is in the wrong state for the call
inline bool Failed(tResult r) { return r < 0; }

enum tFormat : uint32_t {
  kFormatUnknown = 0,
  kFormatRGBA8Unorm,
  kFormatRGBA8UnormSrgb,
  kFormatRGBA16Unorm,
  kFormatRGBA16Float,
  kFormatRGBA32Float,
  kFormatR32Typeless,  // a 32-bit depth texture that is also sampled (depth view D32, shader view
                       // R32F)
  kFormatD32Float,
  kFormatR32Float,
  kFormatR16Float,
  kFormatRG16Float,
  kFormatRG32Float,
  kFormatR8Unorm,
  kFormatD24UnormS8Uint,
  kFormatR32Uint,
  kFormatCount
};
// Bytes of one texel (0 for kFormatUnknown).
uint32_t FormatBytes(tFormat format);

enum tUsage : uint32_t { kUsageDefault = 0, kUsageImmutable, kUsageDynamic, kUsageStaging };

// Bind flags.
constexpr uint32_t kBindVertexBuffer = 0x1;
constexpr uint32_t kBindIndexBuffer = 0x2;
constexpr uint32_t kBindConstantBuffer = 0x4;
constexpr uint32_t kBindShaderResource = 0x8;
constexpr uint32_t kBindRenderTarget = 0x20;
constexpr uint32_t kBindDepthStencil = 0x40;
constexpr uint32_t kBindUnorderedAccess = 0x80;
// CPU access flags.
constexpr uint32_t kCpuWrite = 0x1;
constexpr uint32_t kCpuRead = 0x2;
// Misc flags.
constexpr uint32_t kMiscGenerateMips = 0x1;
constexpr uint32_t kMiscTextureCube = 0x4;
constexpr uint32_t kMiscBufferStructured = 0x40;

struct tTexture2dDesc {
  uint32_t width, height;
  uint32_t mipLevels;  // 0 = the full chain down to 1 x 1
  uint32_t arraySize;  // 6 with kMiscTextureCube
  tFormat format;
  tUsage usage;
  uint32_t bindFlags, cpuAccess, miscFlags;
};

struct tBufferDesc {
  uint32_t byteWidth;
  tUsage usage;
  uint32_t bindFlags, cpuAccess, miscFlags;
  uint32_t structureStride;  // bytes per element with kMiscBufferStructured
};

struct tBox {  // a region in texels (or bytes of a buffer): [left, right) x [top, bottom)
  uint32_t left, top, front, right, bottom, back;
};

// No-overwrite maps a dynamic buffer without waiting: the caller writes only where no pending
// draw reads.
enum tMapType : uint32_t { kMapRead = 1, kMapWrite = 2, kMapWriteDiscard = 4 };
constexpr tMapType kMapWriteNoOverwrite = tMapType(5);
struct tMapped {
  void* data;
  uint32_t rowPitch;    // bytes from one row to the next
  uint32_t depthPitch;  // bytes of one whole subresource
};

// View descriptions. Null descriptions stand for the whole resource in its own format.
enum tViewDimension : uint32_t {
  kViewBuffer = 0,
  kViewTexture2d,
  kViewTexture2dArray,
  kViewTextureCube,
};
struct tViewDesc {
  tFormat format;  // kFormatUnknown = the resource's format
  tViewDimension dimension;
  uint32_t mostDetailedMip;  // shader views; the level for target, depth and unordered views
  uint32_t mipLevels;        // shader views; 0 = all from mostDetailedMip
  uint32_t firstSlice;       // array slice or cube face (target views of a cube face)
  uint32_t sliceCount;
  uint32_t firstElement, elementCount;  // buffer views
  bool counter;                         // unordered buffer view with a hidden append counter
};

enum tQueryKind : uint32_t {
  kQueryEvent = 0,          // completes when the GPU has done everything issued before End
  kQueryOcclusion,          // samples passed between Begin and End (u64)
  kQueryTimestamp,          // GPU time in ns at End (u64)
  kQueryTimestampDisjoint,  // {u64 frequency, u32 disjoint}: always 1e9, never disjoint
};
struct tTimestampDisjoint {
  uint64_t frequency;
  uint32_t disjoint;
};

enum tDriverType : uint32_t { kDriverHardware = 0, kDriverSoftware };
// Depth-view clear flags.
constexpr uint32_t kClearDepth = 1;
constexpr uint32_t kClearStencil = 2;

struct tViewport {
  float x, y, width, height, minDepth, maxDepth;
};
struct tRect {
  int32_t left, top, right, bottom;
};

// X11 window id (0 = none). The layer opens its own connection to the display for it.
typedef unsigned long tWindowHandle;

struct tSwapChainDesc {
  uint32_t width, height;
  tFormat format;        // kFormatRGBA8UnormSrgb or kFormatRGBA8Unorm
  tWindowHandle window;  // 0 = no window: the back buffer is presented nowhere (headless)
  bool windowed;         // false: the window is a full-screen one (the layer does not switch modes)
};

class tObject {
 public:
  void AddRef() { ++m_refs; }
  // Drops one reference; the last one destroys the object. Returns the references left.
  uint32_t Release();
  uint32_t RefCount() const { return m_refs; }

 protected:
  tObject() = default;
  virtual ~tObject() = default;
  tObject(const tObject&) = delete;
  tObject& operator=(const tObject&) = delete;

 private:
  uint32_t m_refs = 1;
};

class tDevice;
enum tResourceKind : uint32_t { kResourceBuffer, kResourceTexture2d };

class tResource : public tObject {
 public:
  virtual tResourceKind Kind() const = 0;
};

class tTexture2d : public tResource {
 public:
  tResourceKind Kind() const override { return kResourceTexture2d; }
  // The description with mipLevels resolved to the real level count.
  virtual const tTexture2dDesc& Desc() const = 0;
};

class tBuffer : public tResource {
 public:
  tResourceKind Kind() const override { return kResourceBuffer; }
  virtual const tBufferDesc& Desc() const = 0;
};

class tView : public tObject {
 public:
  virtual tResource* Resource() const = 0;  // no new reference
};
class tShaderView : public tView {};
class tTargetView : public tView {};
class tDepthView : public tView {};
class tUnorderedView : public tView {};

class tQuery : public tObject {
 public:
  virtual tQueryKind Kind() const = 0;
};

enum tShaderStage : uint32_t { kStageVertex = 0, kStagePixel, kStageGeometry, kStageCompute };
class tShader : public tObject {
 public:
  virtual tShaderStage Stage() const = 0;
  virtual uint32_t NativeProgram() const = 0;  // the separable GL program, for the shader layer
};

// State objects, in D3D numbering. Comparisons: 1 never, 2 less, 3 equal, 4 less-equal,
// 5 greater, 6 not-equal, 7 greater-equal, 8 always.
struct tStencilOps {
  uint32_t fail, depthFail, pass;  // 1 keep, 2 zero, 3 replace, 4 incr-sat, 5 decr-sat,
                                   // 6 invert, 7 incr, 8 decr
  uint32_t func;
};
struct tDepthStencilDesc {
  bool depthEnable;
  bool depthWrite;
  uint32_t depthFunc;
  bool stencilEnable;
  uint8_t stencilReadMask, stencilWriteMask;
  tStencilOps front, back;
};
// Blend factors: 1 zero, 2 one, 3 src colour, 4 inv src colour, 5 src alpha, 6 inv src alpha,
// 7 dest alpha, 8 inv dest alpha, 9 dest colour, 10 inv dest colour, 11 src alpha saturate,
// 14 blend factor, 15 inv blend factor. Operations: 1 add, 2 subtract, 3 reverse subtract,
// 4 min, 5 max. Write mask bits: 1 red, 2 green, 4 blue, 8 alpha.
struct tTargetBlendDesc {
  bool enable;
  uint32_t src, dst, op, srcAlpha, dstAlpha, opAlpha;
  uint8_t writeMask;
};
struct tBlendDesc {
  bool alphaToCoverage;  // not honoured (no multisampling)
  bool independent;      // false: target 0's entry applies to all eight
  tTargetBlendDesc target[8];
};
struct tRasterizerDesc {
  uint32_t fill;  // 2 wireframe, 3 solid
  uint32_t cull;  // 1 none, 2 front, 3 back
  bool frontCounterClockwise;
  int32_t depthBias;  // in units of the smallest depth step
  float depthBiasClamp;
  float slopeScaledDepthBias;
  bool depthClip;
  bool scissor;
  bool multisample, antialiasedLine;  // not honoured
};
// Filter bits as D3D encodes them: 0x1 linear mip, 0x4 linear magnification, 0x10 linear
// minification, 0x40 anisotropic, 0x80 comparison. Address: 1 wrap, 2 mirror, 3 clamp, 4 border.
struct tSamplerDesc {
  uint32_t filter;
  uint32_t addressU, addressV, addressW;
  float mipBias;
  uint32_t maxAnisotropy;  // used only with the anisotropic filter
  uint32_t comparison;
  float border[4];
  float minLod, maxLod;
};
class tDepthStencilState : public tObject {};
class tBlendState : public tObject {};
class tRasterizerState : public tObject {};
class tSamplerState : public tObject {};

// Vertex input. Attribute locations come from the semantic (VertexInputLocation of
// shader_compiler.hpp), the same table the converter uses for vertex shader inputs.
enum tVertexFormat : uint32_t {
  kVertexFloat1 = 0,
  kVertexFloat2,
  kVertexFloat3,
  kVertexFloat4,
  kVertexUnorm4x8,  // four unsigned normalised bytes, red first
};
struct tInputElement {
  const char* semantic;
  uint32_t semanticIndex;
  tVertexFormat format;
  uint32_t slot;    // vertex buffer slot 0..1
  uint32_t offset;  // bytes within the slot's element
  bool perInstance;
  uint32_t stepRate;  // instances per element (per-instance elements)
};
class tInputLayout : public tObject {};

enum tTopology : uint32_t {
  kTopologyPointList = 1,
  kTopologyLineList = 2,
  kTopologyLineStrip = 3,
  kTopologyTriangleList = 4,
  kTopologyTriangleStrip = 5,
};

struct tAdapterDesc {
  char description[128];          // the renderer's name
  uint64_t dedicatedVideoMemory;  // bytes; 0 when the driver does not tell
  uint64_t sharedSystemMemory;    // bytes
};

struct tDisplayMode {
  uint32_t width, height;
};

// The immediate context. Slots: 8 render targets, 8 unordered views, 16 shader views per stage
// (the pixel and compute stages share GL's binding points, so the last binding to a slot wins).
// Bindings hold no references: callers keep what they bind alive while it is bound (a deleted
// texture's target binding is dropped by the layer).
class tContext {
 public:
  virtual ~tContext() = default;

  virtual void ClearTargetView(tTargetView* view, const float rgba[4]) = 0;
  virtual void ClearDepthView(tDepthView* view, uint32_t clearFlags, float depth,
                              uint8_t stencil) = 0;
  virtual void ClearUnorderedViewFloat(tUnorderedView* view, const float values[4]) = 0;
  virtual void ClearUnorderedViewUint(tUnorderedView* view, const uint32_t values[4]) = 0;

  // Binds up to 8 colour views and a depth view (nulls allowed).
  virtual void SetRenderTargets(uint32_t count, tTargetView* const* views, tDepthView* depth) = 0;
  virtual void SetViewport(const tViewport& viewport) = 0;
  virtual void SetScissorRect(const tRect& rect) = 0;
  virtual void SetShaderViews(tShaderStage stage, uint32_t first, uint32_t count,
                              tShaderView* const* views) = 0;
  // initialCounts: per view, the counter value to set, or 0xFFFFFFFF to keep it; null keeps all.
  virtual void SetUnorderedViews(uint32_t first, uint32_t count, tUnorderedView* const* views,
                                 const uint32_t* initialCounts) = 0;
  virtual void SetShader(tShaderStage stage, tShader* shader) = 0;
  // State objects (null restores the defaults). The blend factor feeds factors 14 and 15; the
  // sample mask is not honoured.
  virtual void SetDepthStencilState(tDepthStencilState* state, uint32_t stencilRef) = 0;
  virtual void SetBlendState(tBlendState* state, const float factor[4], uint32_t sampleMask) = 0;
  virtual void SetRasterizerState(tRasterizerState* state) = 0;
  // Samplers per stage and slot 0..15; a shader's (t, s) pairs take them at draw or dispatch.
  virtual void SetSamplers(tShaderStage stage, uint32_t first, uint32_t count,
                           tSamplerState* const* samplers) = 0;
  // Constant buffers per stage, slots 0..13 (null unbinds). Contents are read at draw or
  // dispatch time and repacked where the shader's std140 block differs from D3D packing.
  virtual void SetConstantBuffers(tShaderStage stage, uint32_t first, uint32_t count,
                                  tBuffer* const* buffers) = 0;
  virtual void SetInputLayout(tInputLayout* layout) = 0;
  // strides and offsets in bytes, one per buffer.
  virtual void SetVertexBuffers(uint32_t first, uint32_t count, tBuffer* const* buffers,
                                const uint32_t* strides, const uint32_t* offsets) = 0;
  // indexBytes 2 or 4.
  virtual void SetIndexBuffer(tBuffer* buffer, uint32_t indexBytes, uint32_t offset) = 0;
  virtual void SetTopology(tTopology topology) = 0;
  virtual void Draw(uint32_t vertexCount, uint32_t startVertex) = 0;
  virtual void DrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;
  virtual void DrawInstanced(uint32_t vertexCount, uint32_t instanceCount, uint32_t startVertex,
                             uint32_t startInstance) = 0;
  virtual void DrawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount,
                                    uint32_t startIndex, int32_t baseVertex,
                                    uint32_t startInstance) = 0;
  // Runs the bound compute shader; a barrier after it makes its writes visible to what follows.
  virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z) = 0;

  // box null = the whole subresource; rowPitch in bytes (0 = tightly packed).
  virtual void UpdateSubresource(tResource* dst, uint32_t subresource, const tBox* box,
                                 const void* data, uint32_t rowPitch) = 0;
  virtual tResult Map(tResource* res, uint32_t subresource, tMapType type, tMapped* out) = 0;
  virtual void Unmap(tResource* res, uint32_t subresource) = 0;
  virtual void CopyResource(tResource* dst, tResource* src) = 0;
  // Region copy; srcBox null = the whole source subresource.
  virtual void CopySubresourceRegion(tResource* dst, uint32_t dstSubresource, uint32_t x,
                                     uint32_t y, tResource* src, uint32_t srcSubresource,
                                     const tBox* srcBox) = 0;
  // Writes the hidden counter of an unordered buffer view as a u32 at dstOffset bytes.
  virtual void CopyStructureCount(tBuffer* dst, uint32_t dstOffset, tUnorderedView* src) = 0;
  virtual void GenerateMips(tShaderView* view) = 0;

  virtual void Begin(tQuery* query) = 0;
  virtual void End(tQuery* query) = 0;
  // Copies the result into data (size bytes; null and 0 only ask whether it is ready).
  // flush = false asks without pushing pending work to the GPU.
  virtual tResult GetData(tQuery* query, void* data, uint32_t size, bool flush) = 0;
  virtual void Flush() = 0;
};

class tSwapChain : public tObject {
 public:
  // The back buffer (buffer 0) with a new reference.
  virtual tResult GetBuffer(tTexture2d** out) = 0;
  // Copies the back buffer to the window (flipping it upright) and swaps; interval 0 never waits.
  virtual tResult Present(uint32_t syncInterval) = 0;
  // Fails with kErrInvalidCall while anyone but the swap chain holds the back buffer.
  virtual tResult ResizeBuffers(uint32_t width, uint32_t height, tFormat format) = 0;
  // Presents to another window from now on (0: nowhere); the back buffer stays. For a host
  // that replaces the window it lent, before the old one goes.
  virtual tResult SetWindow(tWindowHandle window) = 0;
  virtual const tSwapChainDesc& Desc() const = 0;
};

class tDevice : public tObject {
 public:
  // init: level 0 data per subresource, rows tightly packed, in subresource order (level +
  // slice x levels); null leaves the texture undefined.
  virtual tResult CreateTexture2d(const tTexture2dDesc& desc, const void* const* init,
                                  tTexture2d** out) = 0;
  virtual tResult CreateBuffer(const tBufferDesc& desc, const void* init, tBuffer** out) = 0;
  virtual tResult CreateShaderView(tResource* res, const tViewDesc* desc, tShaderView** out) = 0;
  virtual tResult CreateTargetView(tResource* res, const tViewDesc* desc, tTargetView** out) = 0;
  virtual tResult CreateDepthView(tResource* res, const tViewDesc* desc, tDepthView** out) = 0;
  virtual tResult CreateUnorderedView(tResource* res, const tViewDesc* desc,
                                      tUnorderedView** out) = 0;
  virtual tResult CreateQuery(tQueryKind kind, tQuery** out) = 0;
  // A shader from GLSL 4.50 source (the converted form of the system's HLSL). On failure the
  // compiler's log is written to *log when given (owned by the device, valid until the next call).
  virtual tResult CreateShader(tShaderStage stage, const char* glsl, tShader** out,
                               const char** log) = 0;
  // A shader from a compiled blob of the shader converter (shader_compiler.hpp); the blob's
  // stage must equal stage. The blob is not kept.
  virtual tResult CreateShaderFromBlob(tShaderStage stage, const void* blob, size_t size,
                                       tShader** out, const char** log) = 0;
  virtual tResult CreateDepthStencilState(const tDepthStencilDesc& desc,
                                          tDepthStencilState** out) = 0;
  virtual tResult CreateBlendState(const tBlendDesc& desc, tBlendState** out) = 0;
  virtual tResult CreateRasterizerState(const tRasterizerDesc& desc, tRasterizerState** out) = 0;
  virtual tResult CreateSamplerState(const tSamplerDesc& desc, tSamplerState** out) = 0;
  // Every element's semantic must be in the location table and every input the vertex shader
  // reads must be among the elements (kErrInvalidArg otherwise).
  virtual tResult CreateInputLayout(const tInputElement* elements, uint32_t count,
                                    tShader* vertexShader, tInputLayout** out) = 0;
  virtual tContext* ImmediateContext() = 0;  // owned by the device
  virtual void GetAdapterDesc(tAdapterDesc* out) = 0;
  virtual tDriverType DriverType() const = 0;
  virtual const char* Renderer() const = 0;  // GL_RENDERER
  // Textures wider or taller than size are refused (0: only the driver's own limit applies):
  // stands in for a device of smaller limits.
  virtual void LimitTextureSize(uint32_t size) = 0;
};

// Creates a GL 4.5 core device and, with a description, its swap chain. Hardware uses the
// driver the system picks; software asks Mesa for its software rasteriser. A window in the
// description puts the context on that window's display (EGL on X11), otherwise on the
// surfaceless platform. Fails with kErrUnsupported below GL 4.5 core.
tResult CreateDeviceAndSwapChain(tDriverType driver, const tSwapChainDesc* swapDesc,
                                 tSwapChain** swapOut, tDevice** deviceOut);

// Display modes of output 0 of adapter 0 (the X screen): fills up to *count modes when modes is
// given, else stores the count. kErrNotFound when no display is reachable.
tResult GetDisplayModes(uint32_t* count, tDisplayMode* modes);

// D3D subresource numbering.
inline uint32_t SubresourceIndex(uint32_t mip, uint32_t slice, uint32_t mipLevels) {
  return mip + slice * mipLevels;
}
// Levels of a full chain for a w x h texture: floor(log2(max(w, h))) + 1.
uint32_t FullMipCount(uint32_t width, uint32_t height);

}  // namespace tGpu
