// Engine start-up and shut-down order.

#include "engine/engine.hpp"

#include "engine/deferredrenderer.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/rendertargetpool.hpp"

// Starts the engine's global objects so that each finds what it needs already there: the device
// before the shaders and pool, the pool before the renderer.
tEngine::tEngine() {
  g_graphics = new tGraphicsDx11();
  g_graphics->Initialize();
}

void tEngine::OpenWindow(tU32 flags, tEngineSize size, tGpu::tWindowHandle window) {
  g_graphics->OpenWindow(size.width, size.height, flags, window);
  tMaterial::InitDefaultShaders();
  g_renderTargetPool = new tRenderTargetPool();
  g_deferredRenderer = new tDeferredRenderer();
}

tEngine::~tEngine() {
  // The renderer goes first: it holds pooled targets.
  delete g_deferredRenderer;
  g_deferredRenderer = nullptr;
  delete g_renderTargetPool;
  g_renderTargetPool = nullptr;
  delete g_graphics;
  // Cleared because tGpuBitmap's destructor tests it before returning a texture.
  g_graphics = nullptr;
}
