#pragma once
// tEngine: start-up and shut-down of the graphics engine's process-wide objects. Construction
// creates the device layer (g_graphics); OpenWindow opens its window and creates the
// render-target pool (g_renderTargetPool) and then the deferred renderer (g_deferredRenderer);
// destruction removes them in the reverse order and nulls each pointer. Owned by the editor's
// engine widget; GUI thread only; one at a time.

#include "platform/gpu/gpu.hpp"
#include "system/types.hpp"

class tDeferredRenderer;
// The deferred renderer (engine/deferredrenderer.hpp); null outside the engine.
extern tDeferredRenderer* g_deferredRenderer;

struct tEngineSize {
  tU32 width, height;  // pixels
};

class tEngine {
 public:
  tEngine();  // creates g_graphics and runs its Initialize
  ~tEngine();
  tEngine(const tEngine&) = delete;
  tEngine& operator=(const tEngine&) = delete;

  // flags: bit 0 full screen, bit 1 vsync (tWindow_*); window 0: the device layer's own window.
  void OpenWindow(tU32 flags, tEngineSize size, tGpu::tWindowHandle window);
};
