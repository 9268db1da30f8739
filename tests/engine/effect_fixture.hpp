#pragma once
// Effect tests on llvmpipe, headless: an engine with its pool and renderer, a source effect that
// lends a pool copy of a CPU image, a probe that records its input, and float read-back.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/deferredrenderer.hpp"
#include "engine/effect.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "tests/support/texture_read.hpp"

// An RGBA float image, row 0 at the top.
struct tTestImage {
  tU32 width = 0, height = 0;
  std::vector<float> rgba;
  const float* At(tU32 x, tU32 y) const { return &rgba[(size_t(y) * width + x) * 4]; }
};

// Lends a pool target (RGBA32F) holding its image on every run.
class tImageEffect : public tIEffect {
 public:
  explicit tImageEffect(const tTestImage& image) : width(image.width), height(image.height) {
    m_texture = g_graphics->AddTexture2d(width, height, tTexture_NoMips, tTexFormat_RGBA32F);
    g_graphics->UpdateTexture2d(m_texture, image.rgba.data());
  }
  ~tImageEffect() override { g_graphics->RemoveTexture2d(m_texture); }
  tTexture2dDx11* Run(tF32, tTexture2dDx11**, tU32, const tI32*) override {
    ++runs;
    tTexture2dDx11* t = g_renderTargetPool->AcquireTarget(width, height, tTexFormat_RGBA32F, false);
    tRenderState& s = g_graphics->GetRenderState();
    s.pixelShader = nullptr;  // the renderer's copy
    s.samplers[0] = tEffectSampler_Point;
    RenderQuad(t, m_texture, nullptr);
    return t;
  }
  tU32 width, height;
  int runs = 0;

 private:
  tTexture2dDx11* m_texture;
};

// Passes its input on and records what it saw.
class tProbeEffect : public tIEffect {
 public:
  tTexture2dDx11* Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) override {
    seenWidth = count && in[0] ? in[0]->width : 0;
    seenHeight = count && in[0] ? in[0]->height : 0;
    seenFormat = count && in[0] ? in[0]->format : ~0u;
    if (count && in[0]) g_renderTargetPool->AddRef(in[0]);
    return count ? in[0] : nullptr;
  }
  tU32 seenWidth = 0, seenHeight = 0, seenFormat = ~0u;
};

class EffectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{64, 64}, 0);
  }
  void TearDown() override {
    for (tTexture2dDx11*& t : targets) g_graphics->RemoveTexture2d(t);
    delete engine;
  }

  // A render target of that size (RGBA32F unless told), removed by TearDown.
  tTexture2dDx11* Target(tU32 w, tU32 h, tU32 format = tTexFormat_RGBA32F) {
    targets.push_back(g_graphics->AddTexture2d(w, h, tTexture_RenderTarget, format));
    return targets.back();
  }
  // Renders root into a fresh target of that size and reads it back.
  std::vector<float> RenderToFloats(tIEffect& root, tU32 w, tU32 h, tF32 time = 0.0f) {
    tTexture2dDx11* t = Target(w, h);
    root.Render(time, t, nullptr);
    return tTestRead::Pixels(t);
  }
  // Deterministic values in 0..1.
  static tTestImage Image(tU32 w, tU32 h, tU32 seed) {
    tTestImage image;
    image.width = w;
    image.height = h;
    image.rgba.resize(size_t(w) * h * 4);
    tU32 state = seed * 2654435761u + 1;
    for (float& v : image.rgba) {
      state = state * 1664525u + 1013904223u;
      v = float(state >> 8) / float(1u << 24);
    }
    return image;
  }
  static tTestImage Flat(tU32 w, tU32 h, float r, float g, float b, float a) {
    tTestImage image;
    image.width = w;
    image.height = h;
    for (tU32 i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, a});
    return image;
  }
  std::vector<tU32> References() const {
    std::vector<tU32> r;
    for (const tRenderTargetPoolEntry& e : g_renderTargetPool->GetEntries())
      r.push_back(e.references);
    return r;
  }

  tEngine* engine = nullptr;
  std::vector<tTexture2dDx11*> targets;
};
