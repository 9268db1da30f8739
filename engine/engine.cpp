// Engine start-up and shut-down order.

#include "engine/engine.hpp"

#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/rendertargetpool.hpp"

tDeferredRenderer* g_deferredRenderer = nullptr;

tEngine::tEngine() {
  g_graphics = new tGraphicsDx11();
  g_graphics->Initialize();
}

void tEngine::OpenWindow(tU32 flags, tEngineSize size, tGpu::tWindowHandle window) {
  g_graphics->OpenWindow(size.width, size.height, flags, window);
  tMaterial::InitDefaultShaders();
  // The deferred renderer is created after the pool, once the renderer layer exists.
  g_renderTargetPool = new tRenderTargetPool();
}

tEngine::~tEngine() {
  // g_deferredRenderer goes first once it exists: it holds pooled targets.
  g_deferredRenderer = nullptr;
  delete g_renderTargetPool;
  g_renderTargetPool = nullptr;
  delete g_graphics;
  g_graphics = nullptr;
}
