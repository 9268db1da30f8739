#pragma once
// A headless device for the bitmap operator tests, bitmap inputs made from byte images, the
// read-back and the per-channel comparison against the CPU references.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "bitmap_reference.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "opstacking/bitmap/bitmapops.hpp"

class BitmapOpTest : public ::testing::Test {
 public:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    SetBmpDispatchHook(&BitmapOpTest::Record, this);
  }
  void TearDown() override {
    SetBmpDispatchHook(nullptr, nullptr);
    for (tIOpResult* r : owned) delete r;
    delete engine;
  }

  static void Record(const tBmpDispatchRecord& record, void* self) {
    static_cast<BitmapOpTest*>(self)->dispatches.push_back(record);
  }

  // A result slot that the fixture deletes at the end.
  tIOpResult** Slot() {
    owned.push_back(nullptr);
    return &owned.back();
  }

  // A bitmap result holding img.
  tIOpResult* Input(const tBmpRef::Image& img) {
    tIOpResult** slot = Slot();
    tBmpOpResult* r = tBmpOpResult::GetOrCreate(slot, img.w, img.h);
    g_graphics->UpdateTexture2d(r->texture, img.bytes.data());
    return r;
  }

  static tBmpRef::Image Read(tIOpResult* result) {
    tBmpRef::Image img;
    tTexture2dDx11* t = result ? static_cast<tBmpOpResult*>(result)->texture : nullptr;
    if (!t) return img;
    tArray<tU32> pixels;
    if (!g_graphics->ReadTexture2d(t, pixels)) return img;
    img.w = t->width;
    img.h = t->height;
    for (tU32 i = 0; i < pixels.count; i++) img.bytes.push_back(pixels[i]);
    return img;
  }

  // Images of w x h from a pixel function of bytes.
  static tBmpRef::Image Bytes(tU32 w, tU32 h, const std::function<tU32(int, int)>& f) {
    tBmpRef::Image img;
    img.w = w;
    img.h = h;
    img.bytes.resize(size_t(w) * h);
    for (tU32 y = 0; y < h; y++)
      for (tU32 x = 0; x < w; x++) img.bytes[size_t(y) * w + x] = f(int(x), int(y));
    return img;
  }
  static tU32 Pack(int r, int g, int b, int a) {
    return tU32(r & 255) | tU32(g & 255) << 8 | tU32(b & 255) << 16 | tU32(a & 255) << 24;
  }
  // A gradient with a diagonal pattern and a varying alpha.
  static tBmpRef::Image Gradient(tU32 w, tU32 h) {
    return Bytes(
        w, h, [](int x, int y) { return Pack(x * 4, y * 4, (x * 7 + y * 13) % 256, 255 - x * 2); });
  }
  static tBmpRef::Image Constant(tU32 w, tU32 h, tU32 packed) {
    return Bytes(w, h, [packed](int, int) { return packed; });
  }

  // Channels of got that differ from round(expected x 255) by more than tolerance, with the
  // first few described in *report.
  static int Mismatches(const tBmpRef::Image& got,
                        const std::function<tBmpRef::Px(int, int)>& expected, int tolerance,
                        std::string* report) {
    int bad = 0;
    for (tU32 y = 0; y < got.h; y++) {
      for (tU32 x = 0; x < got.w; x++) {
        tBmpRef::Px e = expected(int(x), int(y));
        tU32 g = got.bytes[size_t(y) * got.w + x];
        for (int c = 0; c < 4; c++) {
          float v = tBmpRef::Saturate(std::isfinite(e[c]) ? e[c] : 0.0f);
          int want = int(std::lround(v * 255.0f));
          int have = int((g >> (8 * c)) & 255u);
          if (std::abs(want - have) > tolerance && bad++ < 4) {
            *report += "(" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                       std::to_string(c) + ": " + std::to_string(have) + " instead of " +
                       std::to_string(want) + "\n";
          }
        }
      }
    }
    return bad;
  }

  tEngine* engine = nullptr;
  std::deque<tIOpResult*> owned;  // slots keep their addresses
  std::vector<tBmpDispatchRecord> dispatches;
};
