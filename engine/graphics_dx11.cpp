// The device layer as a whole: start-up, window, device, back-buffer and depth targets,
// resizing, the frame cycle with its fence, queries, the render-state commit, the fatal error
// handler and shut-down. Textures and buffers are in texture_dx11.cpp.

#include "engine/graphics_dx11.hpp"

#include <cstdio>
#include <cstring>

#include "engine/rendertargetpool.hpp"
#include "platform/os/os.hpp"
#include "system/log.hpp"
#include "utils/profiler.hpp"

tGraphicsDx11* g_graphics = nullptr;

// The device layer whose own window is open; WindowProc forwards size changes to it.
static tGraphicsDx11* s_windowOwner = nullptr;

tGraphicsDx11::tGraphicsDx11()
    : m_fence{nullptr, nullptr},
      m_fencePrimed(false),
      m_fenceIndex(0),
      m_swapChain(nullptr),
      m_device(nullptr),
      m_context(nullptr),
      m_boundDepth(nullptr),
      m_boundColour{},
      m_ownWindow(nullptr),
      m_window(0),
      m_ownsWindow(false),
      m_headless(false),
      m_fullScreen(false),
      m_vsync(true),
      m_endFrameWaited(false),
      m_lastSyncInterval(0),
      m_width(800),
      m_height(600),
      m_backBuffer(nullptr),
      m_depthTarget(nullptr) {
  memset(static_cast<void*>(&m_nextState), 0, sizeof m_nextState);
  memset(static_cast<void*>(&m_lastState), 0, sizeof m_lastState);
  memset(m_stats, 0, sizeof m_stats);
}

tGraphicsDx11::~tGraphicsDx11() { ReleaseAll(); }

void tGraphicsDx11::Initialize() {
  // GL has no factory or adapter objects to create; the first output is the X screen.
  tU32 count = 0;
  if (tGpu::Failed(tGpu::GetDisplayModes(&count, nullptr)) || count == 0) return;
  tArray<tGpu::tDisplayMode> modes;
  modes.Resize(count);
  tGPU_CHECK(tGpu::GetDisplayModes(&count, modes.Data()));
  for (tU32 i = 0; i < count; ++i) {
    const tGpu::tDisplayMode& m = modes[i];
    if (m.width < 640 || m.height < 480) continue;
    bool listed = false;
    for (const tDisplayResolution& r : m_resolutions)
      if (r.width == m.width && r.height == m.height) listed = true;
    if (!listed) m_resolutions.Append(tDisplayResolution{m.width, m.height});
  }
}

void tGraphicsDx11::OpenWindow(tU32 width, tU32 height, tU32 flags, tGpu::tWindowHandle window) {
  m_fullScreen = (flags & tWindow_FullScreen) != 0;
  m_width = width;
  m_height = height;
  m_vsync = (flags & tWindow_VSync) != 0;
  m_headless = (flags & tWindow_Headless) != 0;
  if (window) {
    m_window = window;
    m_ownsWindow = false;
  } else if (!m_headless) {
    CreateNativeWindow();
    m_ownsWindow = true;
  }
  CreateDevice();
  CreateBackBufferTarget();
  CreateDepthTarget();
  CreateGeometryBuffers();
  FreshRenderState();
  // Nothing has set the context's viewport yet: make the first commit set it.
  m_lastState.viewport = tRect(-1, -1, -1, -1);
  if (m_fullScreen && m_ownWindow) m_ownWindow->ShowCursor(false);
}

bool tGraphicsDx11::AttachWindow(tGpu::tWindowHandle window) {
  if (m_ownsWindow || !m_swapChain) return false;
  if (tGpu::Failed(m_swapChain->SetWindow(window))) {
    m_swapChain->SetWindow(0);
    m_window = 0;
    m_headless = true;
    return false;
  }
  m_window = window;
  m_headless = window == 0;
  return true;
}

void tGraphicsDx11::CreateNativeWindow() {
  m_ownWindow = tGpu::tNativeWindow::Create("Tavrin", m_width, m_height, m_fullScreen,
                                            &tGraphicsDx11::WindowProc, this);
  if (!m_ownWindow) {
    // Without a display there is nothing to create the device on.
    tShowError("Couldn't create Direct3D 11 device!");
    tExit();
  }
  m_window = m_ownWindow->Handle();
}

void tGraphicsDx11::WindowProc(tGpu::tNativeWindow* window, tGpu::tWindowMessage message, tU32 a,
                               tU32 b, void* user) {
  switch (message) {
    case tGpu::kWindowCreate:
      s_windowOwner = static_cast<tGraphicsDx11*>(user);
      break;
    case tGpu::kWindowSize:
      if (s_windowOwner) s_windowOwner->Resize(a, b);
      break;
    case tGpu::kWindowKeyDown:
      if (a == tGpu::kKeyEscape) window->Destroy();
      break;
    case tGpu::kWindowDestroy:
      // The swap chain's window is gone: frames are no longer presented.
      if (s_windowOwner && s_windowOwner->m_ownWindow == window) s_windowOwner->m_window = 0;
      tGpu::PostQuit(0);
      break;
  }
}

bool tGraphicsDx11::PumpWindowEvents() {
  if (m_ownWindow) m_ownWindow->PumpEvents();
  return !tGpu::QuitPosted(nullptr);
}

void tGraphicsDx11::CreateDevice() {
  // Hardware GL 4.5 core first, then Mesa's software rasteriser; below 4.5 core the shaders
  // cannot run, so there is no older level to fall back to.
  static const tGpu::tDriverType kAttempts[] = {tGpu::kDriverHardware, tGpu::kDriverSoftware};
  tGpu::tSwapChainDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.width = m_width;
  desc.height = m_height;
  desc.format = tGpu::kFormatRGBA8UnormSrgb;
  desc.window = m_headless ? 0 : m_window;
  desc.windowed = !m_fullScreen;
  bool created = false;
  for (tGpu::tDriverType driver : kAttempts) {
    if (!tGpu::Failed(tGpu::CreateDeviceAndSwapChain(driver, &desc, &m_swapChain, &m_device))) {
      created = true;
      break;
    }
  }
  if (!created) {
    tShowError("Couldn't create Direct3D 11 device!");
    tExit();
  }
  m_context = m_device->ImmediateContext();
  m_stats[tStat_VideoMemory] = GetAdapterMemory();
  CreateInputLayouts();
  ForgetAppliedState();
  // Fence: event queries complete when the GPU has finished the frame they end.
  for (tGpu::tQuery*& fence : m_fence) tGPU_CHECK(m_device->CreateQuery(tGpu::kQueryEvent, &fence));
}

tU32 tGraphicsDx11::AdapterMemory(const tGpu::tAdapterDesc& desc) {
  const tU64 most = 0xFFFFFFFFull;
  const tU64 dedicated = desc.dedicatedVideoMemory < most ? desc.dedicatedVideoMemory : most;
  const tU64 shared = desc.sharedSystemMemory < most ? desc.sharedSystemMemory : most;
  return tU32(dedicated + shared < most ? dedicated + shared : most);
}

tU32 tGraphicsDx11::GetAdapterMemory() {
  tGpu::tAdapterDesc desc;
  m_device->GetAdapterDesc(&desc);
  return AdapterMemory(desc);
}

void tGraphicsDx11::CreateBackBufferTarget() {
  tTexture2dDx11* t = new tTexture2dDx11();
  t->width = m_width;
  t->height = m_height;
  t->bytesPerPixel = 4;
  t->format = tTexFormat_RGBA8_SRGB;
  t->mipCount = 1;
  t->arraySize = 1;
  t->renderTarget = true;
  tGPU_CHECK(m_swapChain->GetBuffer(&t->texture));
  tGPU_CHECK(m_device->CreateTargetView(t->texture, nullptr, &t->targetView));
  m_textures2d.Append(t);
  m_backBuffer = t;
  m_stats[tStat_RenderTargets]++;
  m_stats[tStat_TextureMemory] += m_width * m_height * 4;
}

void tGraphicsDx11::CreateDepthTarget() {
  tTexture2dDx11* t = new tTexture2dDx11();
  t->width = m_width;
  t->height = m_height;
  t->bytesPerPixel = 4;
  t->mipCount = 1;
  t->arraySize = 1;
  t->renderTarget = true;
  tGpu::tTexture2dDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.width = m_width;
  desc.height = m_height;
  desc.mipLevels = 1;
  desc.arraySize = 1;
  desc.format = tGpu::kFormatD24UnormS8Uint;
  desc.usage = tGpu::kUsageDefault;
  desc.bindFlags = tGpu::kBindDepthStencil;
  tGPU_CHECK(m_device->CreateTexture2d(desc, nullptr, &t->texture));
  tGpu::tViewDesc view;
  memset(&view, 0, sizeof view);
  view.format = tGpu::kFormatD24UnormS8Uint;
  view.dimension = tGpu::kViewTexture2d;
  tGPU_CHECK(m_device->CreateDepthView(t->texture, &view, &t->depthView));
  m_textures2d.Append(t);
  m_depthTarget = t;
  m_stats[tStat_RenderTargets]++;
  m_stats[tStat_TextureMemory] += m_width * m_height * 4;
}

void tGraphicsDx11::Resize(tU32 width, tU32 height) {
  // A minimised window or a collapsed dock reports 0: targets of that size cannot exist.
  if (width == 0 || height == 0) return;
  if (width == m_width && height == m_height) return;
  m_width = width;
  m_height = height;
  if (!m_swapChain) return;
  RemoveTexture2d(m_backBuffer);
  RemoveTexture2d(m_depthTarget);
  tGPU_CHECK(m_swapChain->ResizeBuffers(width, height, tGpu::kFormatRGBA8UnormSrgb));
  CreateBackBufferTarget();
  CreateDepthTarget();
  FreshRenderState();
  m_lastState.viewport = tRect(-1, -1, -1, -1);
}

void tGraphicsDx11::BeginFrame() {
  m_stats[tStat_Batches] = 0;
  m_stats[tStat_Instances] = 0;
  m_stats[tStat_Triangles] = 0;
  m_stats[tStat_Vertices] = 0;
  m_stats[tStat_Lines] = 0;
  m_context->Begin(m_fence[m_fenceIndex]);
}

void tGraphicsDx11::Clear(tU32 flags, const tColor& colour, tU32 colourSlots) {
  ApplyRenderState();
  if (flags & tClear_Colour) {
    const float k = 1.0f / 255.0f;
    const float rgba[4] = {colour.r * k, colour.g * k, colour.b * k, colour.a * k};
    for (tU32 i = 0; i < 8; ++i)
      if (m_boundColour[i] && (colourSlots & (1u << i)))
        m_context->ClearTargetView(m_boundColour[i], rgba);
  }
  if ((flags & (tClear_Depth | tClear_Stencil)) && m_boundDepth) {
    tU32 clear = ((flags & tClear_Depth) ? tGpu::kClearDepth : 0) |
                 ((flags & tClear_Stencil) ? tGpu::kClearStencil : 0);
    m_context->ClearDepthView(m_boundDepth, clear, 1.0f, 0);
  }
}

void tGraphicsDx11::EndFrame() {
  tPROFILE_CPU("tGraphicsDx11::EndFrame");
  tPROFILE_GPU("tGraphicsDx11::EndFrame");
  m_context->End(m_fence[m_fenceIndex]);
  // An own window that was closed has nothing left to present to.
  m_lastSyncInterval = m_vsync ? 1 : 0;
  if (m_window || m_headless || !m_ownsWindow) tGPU_CHECK(m_swapChain->Present(m_lastSyncInterval));
  m_fenceIndex ^= 1;
  if (m_fenceIndex == 0) m_fencePrimed = true;
  m_endFrameWaited = m_fencePrimed;
  if (m_fencePrimed) {
    // That query was ended one frame ago: the CPU stays at most one frame ahead.
    while (m_context->GetData(m_fence[m_fenceIndex], nullptr, 0, true) == tGpu::kNotReady)
      tOs::SleepMs(1);
  }
  if (g_renderTargetPool) g_renderTargetPool->Purge();
}

// ---- queries --------------------------------------------------------------------------------

tQueryDx11* tGraphicsDx11::AddQuery(bool timestampDisjoint) {
  tQueryDx11* q = new tQueryDx11();
  q->kind = timestampDisjoint ? 1 : 0;
  tGPU_CHECK(m_device->CreateQuery(
      timestampDisjoint ? tGpu::kQueryTimestampDisjoint : tGpu::kQueryTimestamp, &q->query));
  m_queries.Append(q);
  m_stats[tStat_Queries]++;
  return q;
}

void tGraphicsDx11::RemoveQuery(tQueryDx11*& query) {
  tI32 index = query ? m_queries.Find(query) : -1;
  if (index < 0) return;
  query->query->Release();
  delete query;
  m_queries.RemoveAt(tU32(index));
  query = nullptr;
  m_stats[tStat_Queries]--;
}

void tGraphicsDx11::BeginQuery(tQueryDx11* query) { m_context->Begin(query->query); }
void tGraphicsDx11::EndQuery(tQueryDx11* query) { m_context->End(query->query); }

bool tGraphicsDx11::GetQueryData(tQueryDx11* query, tU64& result) {
  tGpu::tResult r;
  if (query->kind == 0) {
    r = m_context->GetData(query->query, &result, sizeof result, false);
  } else {
    tGpu::tTimestampDisjoint d = {0, 0};
    r = m_context->GetData(query->query, &d, sizeof d, false);
    if (r == tGpu::kOk) result = d.frequency;
  }
  return r != tGpu::kNotReady;
}

// ---- render state ---------------------------------------------------------------------------

tRenderState& tGraphicsDx11::FreshRenderState() {
  tRenderState& s = m_nextState;
  s = tRenderState{};   // no implicit padding, so this clears every byte
  s.depthWord = 1;      // less
  s.depthFlags = 0x5;   // test and write
  s.rasterWord = 2;     // cull back faces
  s.colourWrite = 0x3;  // all channels
  s.blendMode = 0;
  s.alphaBlendMode = 0xFFFF;
  for (tU32& word : s.samplers) word = 0xC2;  // bilinear, clamp
  s.renderTargets[0] = m_backBuffer;
  s.depthTarget = m_depthTarget;
  s.viewport = tRect(0, 0, tI32(m_width), tI32(m_height));
  return s;
}

// ApplyRenderState and the rest of the render-state commit are in renderstate_dx11.cpp.

void tGraphicsDx11::ForgetInNextState(const void* record) {
  // Both blocks forget the record, so that one created later at its address is bound afresh.
  for (tRenderState* s : {&m_nextState, &m_lastState}) {
    for (void*& slot : s->unorderedViews)
      if (slot == record) slot = nullptr;
    for (void*& slot : s->textures)
      if (slot == record) slot = nullptr;
    for (tTexture2dDx11*& slot : s->renderTargets)
      if (slot == record) slot = nullptr;
  }
  if (m_nextState.depthTarget == record)
    m_nextState.depthTarget = record == m_depthTarget ? nullptr : m_depthTarget;
  if (m_lastState.depthTarget == record) m_lastState.depthTarget = nullptr;
}

// ---- errors and shut-down -------------------------------------------------------------------

void tGraphicsDx11::ErrorText(tGpu::tResult result, const char* file, tU32 line, char* out,
                              tU32 size) {
  snprintf(out, size, "Direct3D11 Runtime Error\n\nFile: %s\nLine: %u\nError: %d", file ? file : "",
           unsigned(line), int(result));
}

void tGraphicsDx11::HandleError(tGpu::tResult result, const char* file, tU32 line) {
  char text[1024];
  ErrorText(result, file, line, text, sizeof text);
  tShowError(text);
  tExit();
}

void tGraphicsDx11::ReleaseAll() {
  RemoveTexture2d(m_backBuffer);
  RemoveTexture2d(m_depthTarget);
  // Shaders, input layouts, state caches, pooled constant buffers and shared geometry buffers
  // are released here by their layers, while the device still exists.
  ReleaseShadersAndStates();
  ReleaseGeometry();
  for (tGpu::tQuery*& fence : m_fence) {
    if (fence) fence->Release();
    fence = nullptr;
  }
  if (m_swapChain) m_swapChain->Release();
  m_swapChain = nullptr;
  m_context = nullptr;
  if (m_device) m_device->Release();
  m_device = nullptr;
  if (m_ownWindow) {
    if (m_fullScreen) m_ownWindow->ShowCursor(true);
    if (s_windowOwner == this) s_windowOwner = nullptr;
    delete m_ownWindow;
    m_ownWindow = nullptr;
  }
  m_window = 0;
}
