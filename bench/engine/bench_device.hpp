#pragma once
// Shared by the device benchmarks: one headless device for the whole binary, and a wait for
// the GPU so that wall-clock figures include the work.
#include <cstdio>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "platform/os/os.hpp"

// Opens g_graphics headless at w x h on first use (later calls return it unchanged) and prints
// the renderer, so every figure says which driver it measured.
inline tGraphicsDx11* tBenchDevice(tU32 w, tU32 h) {
  static tGraphicsDx11* device = [w, h] {
    tOs::TuneHeap();  // as the editor does: the draw figures depend on it
    g_graphics = new tGraphicsDx11();
    g_graphics->Initialize();
    g_graphics->OpenWindow(w, h, tWindow_Headless, 0);
    fprintf(stderr, "renderer: %s\n", g_graphics->GetDevice()->Renderer());
    return g_graphics;
  }();
  return device;
}

// Waits until the GPU has done everything issued so far.
inline void tBenchFinish() {
  tGpu::tQuery* fence = nullptr;
  g_graphics->GetDevice()->CreateQuery(tGpu::kQueryEvent, &fence);
  tGpu::tContext* ctx = g_graphics->GetContext();
  ctx->End(fence);
  while (ctx->GetData(fence, nullptr, 0, true) == tGpu::kNotReady) {
  }
  fence->Release();
}

// count pseudo-random bytes (a fixed linear congruential sequence), the same on every call: an
// image for a GPU pass and for the CPU library it is measured against.
inline std::vector<tU8> tBenchNoiseBytes(size_t count) {
  std::vector<tU8> b(count);
  tU32 state = 12345;
  for (tU8& v : b) {
    state = state * 1664525u + 1013904223u;
    v = tU8(state >> 24);
  }
  return b;
}
