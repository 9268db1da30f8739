#pragma once
// tGraphicsDx11: the single graphics device layer (g_graphics). It owns the device, the
// immediate context, the swap chain, the output window (its own or the host's), every texture
// and buffer record and their lists, the render-state blocks, the frame fence and the
// statistics. GUI thread only; no locks.

#include "engine/constbuffer_dx11.hpp"
#include "engine/render_state.hpp"
#include "engine/shader_dx11.hpp"
#include "platform/gpu/gpu.hpp"
#include "platform/gpu/window.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

// Texture format index.
enum tTexFormat : tU32 {
  tTexFormat_RGBA8 = 0,
  tTexFormat_RGBA8_SRGB = 1,
  tTexFormat_RGBA16 = 2,
  tTexFormat_RGBA16F = 3,
  tTexFormat_RGBA32F = 4,
  tTexFormat_Depth = 5,  // 32-bit: depth view D32F, shader view R32F
  tTexFormat_R16F = 6,
  tTexFormat_R32F = 7,
  tTexFormat_RG16F = 8,
  tTexFormat_RG32F = 9,
  tTexFormat_R8 = 10,
  tTexFormat_Count = 11
};
struct tTexFormatInfo {
  tGpu::tFormat format;
  tU32 bytesPerPixel;
};
extern const tTexFormatInfo g_texFormats[tTexFormat_Count];

// A 2D texture, render target, depth target or cube face. Owned by the device layer; created by
// AddTexture2d (or AddTextureCube for faces) and destroyed only by the matching Remove.
struct tTexture2dDx11 {
  tGpu::tShaderView* shaderView;        // always first; null for the default depth target
  tGpu::tUnorderedView* unorderedView;  // only with tTexture_Unordered
  bool unordered;
  bool dynamic;
  tU32 format;     // tTexFormat
  bool mipmapped;  // full chain, regenerated after writes
  tU32 mipCount;   // levels of the texture
  tU32 bytesPerPixel;
  tU32 width, height;  // pixels
  tU32 arraySize;      // always 1
  bool renderTarget;
  tGpu::tTexture2d* texture;
  tGpu::tTexture2d* stagingCopy;  // made at the first read-back
  tGpu::tDepthView* depthView;    // depth format and the default depth target only
  tGpu::tTargetView* targetView;  // render targets only
};

struct tTextureCubeDx11 {
  tGpu::tShaderView* shaderView;        // a cube view
  tGpu::tUnorderedView* unorderedView;  // stays null
  bool unordered;                       // stays false
  bool dynamic;
  tU32 format;
  bool mipmapped;
  tU32 mipCount;
  tU32 bytesPerPixel;
  tU32 size;  // edge length in pixels
  bool renderTarget;
  tGpu::tTexture2d* texture;  // 6 slices marked as cube
  tTexture2dDx11 faces[6];    // +X, -X, +Y, -Y, +Z, -Z; share the cube's view and texture
};

// A GPU buffer for compute work: structured, or a single 32-bit value (tBuffer_SingleValue).
struct tBufferDx11 {
  tGpu::tShaderView* shaderView;
  tGpu::tUnorderedView* unorderedView;  // with tBuffer_Unordered
  bool unordered;
  bool dynamic;
  tU32 elementCount;  // sits where a texture has its width: the initial counter of its binding
  tU32 stride;        // bytes per element
  tGpu::tBuffer* buffer;
  tGpu::tBuffer* stagingCopy;  // made at the first read-back
};

struct tQueryDx11 {
  tGpu::tQuery* query;
  tU32 kind;  // 0 timestamp, 1 timestamp-disjoint
};

class tShaderDx11;
class tGeometryDx11;
class tGeometryBufferDx11;
// Called right before each draw of a dynamic geometry, to load its vertices for this frame.
typedef void (*tGeometryFillCallback)(tGeometryDx11* geometry, void* user);

// Statistics counters, in the order the statistics view reads them.
enum tGraphicsStat : tU32 {
  tStat_Batches,
  tStat_Instances,
  tStat_Triangles,
  tStat_Vertices,
  tStat_Lines,
  tStat_RenderTargets,
  tStat_Textures1d,
  tStat_Textures2d,
  tStat_Textures3d,
  tStat_TexturesCube,
  tStat_Geometries,
  tStat_GeometryBuffers,
  tStat_Shaders,
  tStat_StateObjects,
  tStat_Buffers,
  tStat_Queries,
  tStat_ConstantBuffers,
  tStat_VideoMemory,     // bytes, 32 bits
  tStat_TextureMemory,   // bytes of all texture records
  tStat_GeometryMemory,  // bytes of all shared geometry buffers
  tStat_Count
};

// OpenWindow flags.
enum : tU32 {
  tWindow_FullScreen = 1,
  tWindow_VSync = 2,
  tWindow_Headless = 4,  // no window at all: the back buffer is presented nowhere
};
// Clear flags.
enum : tU32 { tClear_Colour = 1, tClear_Depth = 2, tClear_Stencil = 4 };
// AddTexture2d flags; AddTextureCube takes the first three.
enum : tU32 {
  tTexture_Dynamic = 1,        // written by the CPU; only together with NoMips
  tTexture_NoMips = 2,         // one level; without it a full chain, regenerated after writes
  tTexture_RenderTarget = 4,   // a render target, one level unless MippedTarget
  tTexture_Unordered = 8,      // an unordered-access view as well
  tTexture_MippedTarget = 16,  // a render target with the full chain
};
// AddBuffer flags.
enum : tU32 {
  tBuffer_Dynamic = 1,
  tBuffer_Unordered = 2,    // an unordered-access view as well
  tBuffer_Counter = 4,      // that view carries a hidden append counter
  tBuffer_SingleValue = 8,  // one 32-bit value instead of structured elements
};

class tGraphicsDx11 {
 public:
  tGraphicsDx11();
  ~tGraphicsDx11();  // ReleaseAll
  tGraphicsDx11(const tGraphicsDx11&) = delete;
  tGraphicsDx11& operator=(const tGraphicsDx11&) = delete;

  // Display modes of the first output; missing adapter or modes are not errors.
  void Initialize();
  // flags: tWindow_*; window 0 makes the layer create its own window titled "Tavrin".
  void OpenWindow(tU32 width, tU32 height, tU32 flags, tGpu::tWindowHandle window);
  // Presents into another lent window from now on (0: nowhere until the next one); the device
  // and every resource stay. False when the device cannot present there (a device opened
  // without a display), which leaves it presenting nowhere.
  bool AttachWindow(tGpu::tWindowHandle window);
  // Follows the window's client size; zero sizes (a minimised window) are ignored.
  void Resize(tU32 width, tU32 height);
  void BeginFrame();
  void EndFrame();
  // Clears the bound targets the flags name; of the colour targets only those whose slot bit
  // is in colourSlots.
  void Clear(tU32 flags, const tColor& colour, tU32 colourSlots = 0xFF);
  // Delivers the own window's events (size changes, Escape); false once a quit was posted.
  bool PumpWindowEvents();

  tQueryDx11* AddQuery(bool timestampDisjoint);
  void RemoveQuery(tQueryDx11*& query);
  void BeginQuery(tQueryDx11* query);
  void EndQuery(tQueryDx11* query);
  bool GetQueryData(tQueryDx11* query, tU64& result);

  // Geometry (geometry_dx11.cpp, engine/geometry_dx11.hpp). flags: tGeometry_*; primitive type:
  // tPrim_*; vertex layout 0 or 1. The record lives until RemoveGeometry or shut-down.
  tGeometryDx11* AddGeometry(tU32 flags, tU32 vertexLayout, tI32 primitiveType,
                             tGeometryFillCallback fill, void* user);
  void RemoveGeometry(tGeometryDx11*& geometry);  // nulls the pointer; its data stays put
  // Room for vertices and indices: write at most that many through *v and *i (null when 0
  // indices), then EndLoadGeometry. Dynamic loads are valid for the current frame only.
  void BeginLoadGeometry(tGeometryDx11* geometry, tU32 vertices, void** v, tU32 indices, void** i);
  // vertices: how many were written, -1 for the reserved count; more than reserved is clamped.
  void EndLoadGeometry(tGeometryDx11* geometry, tI32 vertices = -1);
  // instances: count row-major 4 x 4 float matrices, or null with count 0 (not instanced).
  void DrawGeometry(tGeometryDx11* geometry, const void* instances, tU32 count);
  const tArray<tGeometryBufferDx11*>& GetGeometryBuffers() const { return m_geometryBuffers; }
  const tArray<tGeometryDx11*>& GetGeometries() const { return m_geometries; }

  // Shows the "Direct3D11 Runtime Error" box through tShowError and ends the process (-1).
  [[noreturn]] static void HandleError(tGpu::tResult result, const char* file, tU32 line);
  // The box text HandleError shows, into out.
  static void ErrorText(tGpu::tResult result, const char* file, tU32 line, char* out, tU32 size);

  // Video memory of an adapter for the 32-bit statistic, in bytes: dedicated plus shared, or
  // the largest 32-bit value when there is more (a 16 GiB machine alone lends 8 GiB).
  static tU32 AdapterMemory(const tGpu::tAdapterDesc& desc);

  // Textures and buffers.
  // A failure the layer cannot recover from is fatal (HandleError).
  tTexture2dDx11* AddTexture2d(tU32 width, tU32 height, tU32 flags, tU32 format);
  // The same, for sizes a user chose: null when the device cannot create the texture (too
  // large, out of memory), and nothing is left behind.
  tTexture2dDx11* TryAddTexture2d(tU32 width, tU32 height, tU32 flags, tU32 format);
  void RemoveTexture2d(tTexture2dDx11*& texture);
  void UpdateTexture2d(tTexture2dDx11* texture, const void* pixels);
  // Only RGBA8 and RGBA8 sRGB convert: other formats leave pixels as they were and give false.
  bool ReadTexture2d(tTexture2dDx11* texture, tArray<tU32>& pixels);
  void CopyTextureRegion(tTexture2dDx11* dst, tGpu::tResource* src, tU32 x, tU32 y, tU32 x0,
                         tU32 y0, tU32 x1, tU32 y1, tU32 srcSubresource);
  void GenerateMips(tTexture2dDx11* texture);
  tTextureCubeDx11* AddTextureCube(tU32 size, tU32 flags, tU32 format);
  // The same, for sizes a user chose: null when the device cannot create the cube.
  tTextureCubeDx11* TryAddTextureCube(tU32 size, tU32 flags, tU32 format);
  void RemoveTextureCube(tTextureCubeDx11*& cube);
  void UpdateCubeFace(tTextureCubeDx11* cube, const void* pixels, tU32 face);
  void CopyToCubeFace(tTextureCubeDx11* cube, tTexture2dDx11* source, tU32 face);
  tBufferDx11* AddBuffer(tU32 flags, tU32 count, tU32 stride);
  void RemoveBuffer(tBufferDx11*& buffer);
  void UpdateBuffer(tBufferDx11* buffer, tU32 first, const void* data, tU32 count, tU32 stride);
  void CopyBufferToStaging(tBufferDx11* buffer);
  void ReadBuffer(tBufferDx11* buffer, tU32 bytes, void* dst);
  void CopyBufferRegion(tBufferDx11* dst, tU32 element, tBufferDx11* src, tU32 count);
  void CopyStructureCount(tGpu::tBuffer* dst, tBufferDx11* src);
  void Dispatch(tU32 x, tU32 y);

  // Render-state blocks (committed by Clear, draws and Dispatch; renderstate_dx11.cpp).
  tRenderState& FreshRenderState();
  tRenderState& GetRenderState() { return m_nextState; }
  // Appends a copy of the next block to the stack; returns the next block.
  tRenderState& PushRenderState();
  // Copies the top of the stack into the next block and removes it; every pop matches a push.
  tRenderState& PopRenderState();
  // Commits the next block: constant buffers, state objects from the four caches, samplers,
  // scissor, viewport, shaders, output merger, unordered views and shader views, binding only
  // what differs from the last commit where that is cheap to tell.
  void ApplyRenderState();
  // The constant-buffer step of ApplyRenderState: uploads every bound buffer into the pool.
  void CommitConstantBuffers();
  const tRenderState& GetLastAppliedState() const { return m_lastState; }
  tU32 GetConstantPoolSize() const { return m_constantPool.count; }
  tU32 GetConstantPoolEntrySize(tU32 i) const { return m_constantPool[i].size; }
  tU32 GetConstantPoolBufferBytes(tU32 i) const;

  // Shaders (shader_dx11.cpp). Records live until shut-down; callers keep the pointer.
  // name: the source file name searched below "../" for the hot reload.
  tShaderDx11* LoadShader(tU32 type, const void* blob, tU32 size, const char* name);
  tShaderDx11* LoadPixelShader(const void* blob, tU32 size, const char* name) {
    return LoadShader(tShader_Pixel, blob, size, name);
  }
  tShaderDx11* LoadVertexShader(const void* blob, tU32 size, const char* name) {
    return LoadShader(tShader_Vertex, blob, size, name);
  }
  tShaderDx11* LoadComputeShader(const void* blob, tU32 size, const char* name) {
    return LoadShader(tShader_Compute, blob, size, name);
  }
  // Recompiles every record whose source file is newer than the record (the 250 ms timer).
  void ReloadChangedShaders();
  // Recompiles one source into an existing record; on failure the old shader stays and the
  // compiler's text (or a line naming the file) goes to the log.
  void CompileShaderFile(const char* path, tShaderDx11* shader);
  // Creates the GPU object from a blob and replaces the record's old one; fatal on failure.
  void CreateShaderObject(const void* blob, tU32 size, tShaderDx11* shader);
  void RemoveShader(tShaderDx11*& shader);
  // The two vertex input layouts (0: 52-byte mesh vertex, 1: 20-byte vertex), each with the
  // 64-byte instance element in slot 1; called by device creation.
  void CreateInputLayouts();
  tGpu::tInputLayout* GetInputLayout(tU32 index) const {
    return index < m_inputLayouts.count ? m_inputLayouts[index] : nullptr;
  }
  const tArray<tShaderDx11*>& GetShaders() const { return m_shaders; }

  tU32 GetWidth() const { return m_width; }
  tU32 GetHeight() const { return m_height; }
  bool IsFullScreen() const { return m_fullScreen; }
  tGpu::tWindowHandle GetWindow() const { return m_window; }
  const tU32* GetStatistics() const { return m_stats; }
  tTexture2dDx11* GetBackBufferTarget() const { return m_backBuffer; }
  tTexture2dDx11* GetDefaultDepthTarget() const { return m_depthTarget; }
  tGpu::tDevice* GetDevice() const { return m_device; }
  tGpu::tContext* GetContext() const { return m_context; }
  // True when the last EndFrame waited for the previous frame's fence.
  bool EndFrameWaited() const { return m_endFrameWaited; }
  // Whether the device was opened with vsync (tWindow_VSync), and the sync interval the last
  // EndFrame presented with: 1 with vsync (the swap waits for the display where it can), else 0.
  bool IsVsync() const { return m_vsync; }
  tU32 LastSyncInterval() const { return m_lastSyncInterval; }
  const tArray<tTexture2dDx11*>& GetTextures2d() const { return m_textures2d; }
  const tArray<tTextureCubeDx11*>& GetTexturesCube() const { return m_texturesCube; }
  struct tDisplayResolution {
    tU32 width, height;
  };
  const tArray<tDisplayResolution>& GetDisplayResolutions() const { return m_resolutions; }

  // Bytes a texture record counts in the texture-memory statistic.
  static tU32 TextureMemory(const tTexture2dDx11& texture);
  // Levels of a mipmapped texture whose larger side is n: floor(log2(n)) + 1.
  static tU32 MipCount(tU32 n);

 private:
  void CreateNativeWindow();
  static void WindowProc(tGpu::tNativeWindow* window, tGpu::tWindowMessage message, tU32 a, tU32 b,
                         void* user);
  void CreateDevice();
  tU32 GetAdapterMemory();
  void CreateBackBufferTarget();
  void CreateDepthTarget();
  void ReleaseAll();
  void ForgetInNextState(const void* record);
  tGpu::tResult CreateTexture2dRecord(tU32 width, tU32 height, tU32 flags, tU32 format,
                                      tTexture2dDx11** out);
  tGpu::tResult CreateTextureCubeRecord(tU32 size, tU32 flags, tU32 format, tTextureCubeDx11** out);
  // Shaders, input layouts, the state caches and the constant-buffer pool.
  void ReleaseShadersAndStates();
  // A new context's state is unknown to the last-applied block: its state words take values
  // no block holds, so the first commit sets every state.
  void ForgetAppliedState();

  struct tStateCacheEntry {
    tGpu::tObject* object;
    tU64 key;
  };
  struct tConstantPoolEntry {
    tGpu::tBuffer* buffer;
    tU32 size;  // the constant buffer's byte count (the GPU buffer is padded to 16)
    bool taken;
  };
  tGpu::tObject* FindOrCreateState(tArray<tStateCacheEntry>& cache, tU32 kind, tU64 key);
  tArray<tStateCacheEntry> m_depthCache;
  tArray<tStateCacheEntry> m_rasterCache;
  tArray<tStateCacheEntry> m_samplerCache;
  tArray<tStateCacheEntry> m_blendCache;
  tArray<tConstantPoolEntry> m_constantPool;
  tArray<tGpu::tInputLayout*> m_inputLayouts;

  tGpu::tQuery* m_fence[2];
  bool m_fencePrimed;
  tU32 m_fenceIndex;
  tArray<tTexture2dDx11*> m_textures2d;
  tArray<tTextureCubeDx11*> m_texturesCube;
  tArray<tBufferDx11*> m_buffers;
  tArray<tGeometryDx11*> m_geometries;
  tArray<tGeometryBufferDx11*> m_geometryBuffers;
  tArray<tQueryDx11*> m_queries;
  tArray<tShaderDx11*> m_shaders;
  tRenderState m_nextState;
  tRenderState m_lastState;
  tArray<tRenderState> m_stateStack;
  tGpu::tSwapChain* m_swapChain;
  tGpu::tDevice* m_device;
  tGpu::tContext* m_context;  // owned by the device
  tGpu::tDepthView* m_boundDepth;
  tGpu::tTargetView* m_boundColour[8];
  tGpu::tNativeWindow* m_ownWindow;  // the window when owned, else null
  tGpu::tWindowHandle m_window;
  bool m_ownsWindow;
  bool m_headless;
  bool m_fullScreen;
  bool m_vsync;  // frames present with sync interval 1, else 0
  bool m_endFrameWaited;
  tU32 m_lastSyncInterval;
  tU32 m_width, m_height;
  tArray<tDisplayResolution> m_resolutions;
  tTexture2dDx11* m_backBuffer;
  tTexture2dDx11* m_depthTarget;
  tU32 m_stats[tStat_Count];

  // Geometry (geometry_dx11.cpp).
  void CreateGeometryBuffers();
  void ReleaseGeometry();
  tGeometryBufferDx11* NewGeometryBuffer(bool vertex, tU32 size, bool dynamic, const void* init);
  // The ring position for bytes, mapped: no-overwrite behind the write offset, else discard.
  void* MapRing(tGeometryBufferDx11* buffer, tU32 bytes);
  // A geometry's own dynamic buffer of at least bytes, for a load larger than the shared ring.
  tGeometryBufferDx11* OwnRing(tGeometryBufferDx11*& own, bool vertex, tU32 bytes);
  void DrawGeometryRange(tGeometryDx11* geometry, tU32 instances);
  tArray<tU8> m_stagingVertices;  // static loads pass through these, reused for every load
  tArray<tU8> m_stagingIndices;
};

// The one device layer; set by engine start-up, null before and after.
extern tGraphicsDx11* g_graphics;

// Calls HandleError with the call's file and line when a layer call fails.
#define tGPU_CHECK(call)                                                      \
  do {                                                                        \
    tGpu::tResult tGpuCheckResult_ = (call);                                  \
    if (tGpu::Failed(tGpuCheckResult_))                                       \
      tGraphicsDx11::HandleError(tGpuCheckResult_, __FILE__, tU32(__LINE__)); \
  } while (0)
