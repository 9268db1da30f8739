#pragma once
// A demo document on an open headless device, for operator tests that need the device layer
// (results holding textures, effects, render targets), and the pool's reference counts.

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "opexec_fixture.hpp"

namespace optest {

class GpuDocTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override {
    DocTest::TearDown();  // the operators free their results while the device is open
    delete engine;
  }

  tEngine* engine = nullptr;
};

// The references held on a render-target pool target; a test failure when t is none of them.
inline tU32 PoolReferences(tTexture2dDx11* t) {
  for (const tRenderTargetPoolEntry& e : g_renderTargetPool->GetEntries()) {
    if (e.texture == t) return e.references;
  }
  ADD_FAILURE() << "not a pool target";
  return 0;
}

// The references all pool targets hold together.
inline tU32 PoolReferencesHeld() {
  tU32 n = 0;
  for (const tRenderTargetPoolEntry& e : g_renderTargetPool->GetEntries()) n += e.references;
  return n;
}

}  // namespace optest
