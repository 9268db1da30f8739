// The sequencer on llvmpipe: entries active at a time in track order, compositing with every
// blend mode against a CPU reference, overlays, scene-entry local time, the letter box and the
// end of the timeline.

#include "engine/sequencer.hpp"

#include <algorithm>
#include <limits>

#include "tests/engine/effect_fixture.hpp"

namespace {

// A flat colour that records the time and target size each run saw.
class tRecordingEffect : public tImageEffect {
 public:
  explicit tRecordingEffect(const tTestImage& image) : tImageEffect(image) {}
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** in, tU32 count, const tI32* size) override {
    times.push_back(time);
    sizes.push_back({size[0], size[1]});
    return tImageEffect::Run(time, in, count, size);
  }
  std::vector<float> times;
  std::vector<std::pair<tI32, tI32>> sizes;
};

tSequencer::Entry SceneEntry(tIEffect* effect, tU32 track, tF32 start, tF32 duration,
                             tU32 mode = tMergeEffect::kAdd, tF32 r0 = 1, tF32 r1 = 1) {
  tSequencer::Entry e = {};
  e.type = tSequencer::kScene;
  e.effect = effect;
  e.timeScale = 1;
  e.track = track;
  e.start = start;
  e.duration = duration;
  e.blendMode = mode;
  e.blendRatios[0] = r0;
  e.blendRatios[1] = r1;
  return e;
}

class SequencerTest : public EffectTest {
 protected:
  // Pixel (x, y) of a read-back, row 0 at the top.
  static const float* At(const std::vector<float>& p, tU32 width, tU32 x, tU32 y) {
    return &p[(size_t(y) * width + x) * 4];
  }
  static void ExpectColour(const float* got, const float* want, float tolerance = 2e-4f) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << "channel " << k;
  }
};

// ---- letter box ---------------------------------------------------------------------------------

TEST(LetterBox, CentresTheAspectInTheTarget) {
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    tI32 width, height;
    tF32 aspect;
    tRect want;
  } cases[] = {
      {1920, 1080, 4.0f / 3.0f, tRect(240, 0, 1680, 1080)},
      {1024, 1024, 4.0f / 3.0f, tRect(0, 128, 1024, 896)},
      {320, 200, 4.0f / 3.0f, tRect(27, 0, 293, 200)},
      {1920, 1080, 16.0f / 9.0f, tRect(0, 0, 1920, 1080)},
      {1000, 1000, 2.0f, tRect(0, 250, 1000, 750)},
      {800, 600, 0.0f, tRect(0, 0, 800, 600)},  // no sound box: the whole target
      {800, 600, -1.0f, tRect(0, 0, 800, 600)},
      {800, 600, kNaN, tRect(0, 0, 800, 600)},
      {800, 600, std::numeric_limits<float>::infinity(), tRect(0, 0, 800, 600)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " aspect " << c.aspect);
    const tRect r = tDemo::CalcLetterBox(c.width, c.height, c.aspect);
    EXPECT_EQ(r.x0, c.want.x0);
    EXPECT_EQ(r.y0, c.want.y0);
    EXPECT_EQ(r.x1, c.want.x1);
    EXPECT_EQ(r.y1, c.want.y1);
  }
  // 1440 x 1080 and 1024 x 768 as the figures say.
  EXPECT_EQ(tDemo::CalcLetterBox(1920, 1080, 4.0f / 3.0f).GetWidth(), 1440);
  EXPECT_EQ(tDemo::CalcLetterBox(1024, 1024, 4.0f / 3.0f).GetHeight(), 768);
}

// ---- entries ------------------------------------------------------------------------------------

TEST_F(SequencerTest, LengthAndClear) {
  tSequencer s;
  EXPECT_EQ(s.length, 0.0f);
  EXPECT_EQ(s.AddEntry(SceneEntry(nullptr, 0, 2, 3)), 5.0f);
  EXPECT_EQ(s.AddEntry(SceneEntry(nullptr, 0, 1, 1)), 5.0f);
  EXPECT_EQ(s.AddEntry(SceneEntry(nullptr, 0, 4, 4)), 8.0f);
  tSequencer other;
  other.AddEntry(SceneEntry(nullptr, 7, 9, 1));
  s.Merge(other);
  EXPECT_EQ(s.entries.count, 4u);
  EXPECT_EQ(s.entries[3].track, 7u);
  EXPECT_EQ(s.length, 10.0f);
  s.Merge(s);  // into itself: nothing
  EXPECT_EQ(s.entries.count, 4u);
  s.Clear();
  EXPECT_EQ(s.entries.count, 0u);
  EXPECT_EQ(s.length, 0.0f);
}

TEST_F(SequencerTest, ActiveEntriesAtATimeInTrackOrder) {
  tSequencer s;
  // index: track, start, duration
  s.AddEntry(SceneEntry(nullptr, 3, 0, 2));  // 0
  s.AddEntry(SceneEntry(nullptr, 1, 1, 2));  // 1
  s.AddEntry(SceneEntry(nullptr, 0, 2, 0));  // 2: a moment only
  s.AddEntry(SceneEntry(nullptr, 2, 5, 1));  // 3
  struct Case {
    tF32 time;
    std::vector<tU32> want;  // entry indices in composite order
  } cases[] = {
      {-1.0f, {}}, {0.0f, {0}}, {0.5f, {0}}, {1.0f, {1, 0}}, {2.0f, {2, 1, 0}}, {2.001f, {1}},
      {3.0f, {1}}, {3.5f, {}},  {5.0f, {3}}, {6.0f, {3}},    {6.0001f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    s.CollectActiveEntries(c.time);
    std::vector<tU32> got;
    for (tSequencer::Entry* e : s.activeEntries) got.push_back(tU32(e - s.entries.Data()));
    EXPECT_EQ(got, c.want);
  }
}

// ---- compositing --------------------------------------------------------------------------------

TEST_F(SequencerTest, TwoTracksCompositeInOrderWithEachBlendMode) {
  // The track-3 entry is added first; the track-1 entry must still go first, as itself.
  const float a[4] = {0.6f, 0.3f, 0.2f, 1.0f}, b[4] = {0.25f, 0.6f, 0.1f, 0.4f};
  const float r0 = 0.75f, r1 = 0.5f;
  auto lum = [](const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; };
  for (tU32 mode = tMergeEffect::kAdd; mode < tMergeEffect::kModeCount; ++mode) {
    SCOPED_TRACE(mode);
    tImageEffect lower(Flat(4, 4, a[0], a[1], a[2], a[3]));
    tImageEffect upper(Flat(4, 4, b[0], b[1], b[2], b[3]));
    tSequencer s;
    s.AddEntry(SceneEntry(&upper, 3, 0, 10, mode, r0, r1));
    s.AddEntry(SceneEntry(&lower, 1, 0, 10, tMergeEffect::kSubtract, 9, 9));  // mode not used
    tTexture2dDx11* target = Target(8, 6);
    EXPECT_FALSE(s.Run(1, target, nullptr));
    float want[4];
    for (int k = 0; k < 4; ++k) {
      switch (mode) {
        case tMergeEffect::kAdd:
          want[k] = r0 * a[k] + r1 * b[k];
          break;
        case tMergeEffect::kSubtract:
          want[k] = std::max(r0 * a[k] - r1 * b[k], 0.0f);
          break;
        case tMergeEffect::kMultiply:
          want[k] = (r0 * a[k]) * (r1 * b[k]);
          break;
        case tMergeEffect::kBrighter:
          want[k] = lum(a) > lum(b) ? a[k] : b[k];
          break;
        case tMergeEffect::kDarker:
          want[k] = lum(a) < lum(b) ? a[k] : b[k];
          break;
        default:
          want[k] = (r0 * a[k]) * (1 - b[3]) + r1 * b[k];
          break;
      }
      want[k] = std::min(want[k], 1.0f);  // the composite is 16-bit unsigned normalised
    }
    const std::vector<float> p = tTestRead::Pixels(target);
    for (tU32 y = 0; y < 6; ++y)
      for (tU32 x = 0; x < 8; ++x) ExpectColour(At(p, 8, x, y), want);
    for (tU32 r : References()) EXPECT_EQ(r, 0u);  // every intermediate target went back
  }
}

TEST_F(SequencerTest, ThreeTracksFoldLeftToRight) {
  // Subtracting is not commutative: (t0 - t1) - t2 in track order, whatever the insertion.
  tImageEffect e0(Flat(2, 2, 0.9f, 0.9f, 0.9f, 1)), e1(Flat(2, 2, 0.2f, 0.1f, 0.3f, 1)),
      e2(Flat(2, 2, 0.4f, 0.5f, 0.1f, 1));
  tSequencer s;
  s.AddEntry(SceneEntry(&e2, 20, 0, 1, tMergeEffect::kSubtract));
  s.AddEntry(SceneEntry(&e0, 0, 0, 1));
  s.AddEntry(SceneEntry(&e1, 10, 0, 1, tMergeEffect::kSubtract));
  tTexture2dDx11* target = Target(4, 4);
  s.Run(0.5f, target, nullptr);
  const float want[4] = {0.3f, 0.3f, 0.5f, 0.0f};
  ExpectColour(At(tTestRead::Pixels(target), 4, 1, 1), want);
}

TEST_F(SequencerTest, OverlayShowsItsTextureInItsRectangleAndBlackElsewhere) {
  // A 2 x 1 texture, left red, right green, into the right half, bottom three quarters.
  tTestImage image;
  image.width = 2;
  image.height = 1;
  image.rgba = {1, 0, 0, 1, 0, 1, 0, 1};
  tTexture2dDx11* texture = g_graphics->AddTexture2d(2, 1, tTexture_NoMips, tTexFormat_RGBA32F);
  g_graphics->UpdateTexture2d(texture, image.rgba.data());
  tImageEffect base(Flat(2, 2, 0.0f, 0.0f, 0.5f, 1));
  tSequencer s;
  s.AddEntry(SceneEntry(&base, 0, 0, 1));
  tSequencer::Entry o = {};
  o.type = tSequencer::kOverlay;
  o.texture = texture;
  o.rect = tVector4(0.5f, 0.25f, 1.0f, 1.0f);
  o.tileUv[0] = o.tileUv[1] = 1;
  o.track = 1;
  o.duration = 1;
  o.blendMode = tMergeEffect::kAdd;
  o.blendRatios[0] = o.blendRatios[1] = 1;
  s.AddEntry(o);
  tTexture2dDx11* target = Target(8, 8);
  s.Run(0, target, nullptr);
  const std::vector<float> p = tTestRead::Pixels(target);
  const float blue[4] = {0, 0, 0.5f, 1}, red[4] = {1, 0, 0.5f, 1}, green[4] = {0, 1, 0.5f, 1};
  ExpectColour(At(p, 8, 1, 4), blue);   // left of the rectangle: additive over black
  ExpectColour(At(p, 8, 6, 1), blue);   // above it
  ExpectColour(At(p, 8, 4, 3), red);    // its left texel
  ExpectColour(At(p, 8, 7, 7), green);  // its right texel
  // In "over" mode the black outside the rectangle blackens the composite.
  s.entries[1].blendMode = tMergeEffect::kOver;
  s.Run(0, target, nullptr);
  const float black[4] = {0, 0, 0, 1};
  ExpectColour(At(tTestRead::Pixels(target), 8, 1, 4), black);
  g_graphics->RemoveTexture2d(texture);
}

TEST_F(SequencerTest, EntriesWithNothingToShowTakeNoPart) {
  // In "over" and "multiplicative" mode a black entry would blacken the track below; an overlay
  // without texture and a scene without effect leave it as it is.
  tImageEffect base(Flat(2, 2, 0.25f, 0.5f, 0.75f, 1));
  for (tU32 mode : {tU32(tMergeEffect::kOver), tU32(tMergeEffect::kMultiply)}) {
    for (tU32 type : {tU32(tSequencer::kOverlay), tU32(tSequencer::kScene)}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " type " << type);
      tSequencer s;
      s.AddEntry(SceneEntry(&base, 0, 0, 1));
      tSequencer::Entry empty = SceneEntry(nullptr, 1, 0, 1, mode);
      empty.type = type;
      empty.rect = tVector4(0, 0, 1, 1);
      empty.tileUv[0] = empty.tileUv[1] = 1;
      s.AddEntry(empty);
      // The empty entry first (track 0) must not make the real one the second either.
      tSequencer::Entry lower = empty;
      lower.track = 0;
      s.entries[0].track = 2;
      s.entries[0].blendMode = tMergeEffect::kSubtract;
      s.AddEntry(lower);
      tTexture2dDx11* target = Target(4, 4);
      EXPECT_FALSE(s.Run(0.5f, target, nullptr));
      const float want[4] = {0.25f, 0.5f, 0.75f, 1};
      ExpectColour(At(tTestRead::Pixels(target), 4, 1, 1), want);
    }
  }
}

TEST_F(SequencerTest, SceneEntryLocalTime) {
  tRecordingEffect e(Flat(2, 2, 1, 1, 1, 1));
  struct Case {
    tF32 offset, time, want;
  } cases[] = {{1, 11, 3}, {-1, 10, 0}, {-1, 10.25f, 0}, {-1, 10.5f, 0}, {-1, 11, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " time " << c.time);
    tSequencer s;
    tSequencer::Entry entry = SceneEntry(&e, 0, 10, 5);
    entry.timeScale = 2;
    entry.timeOffset = c.offset;
    s.AddEntry(entry);
    e.times.clear();
    s.Run(c.time, Target(4, 4), nullptr);
    ASSERT_EQ(e.times.size(), 1u);
    EXPECT_FLOAT_EQ(e.times[0], c.want);
  }
}

TEST_F(SequencerTest, EmptyAndEndedTimelines) {
  tSequencer s;
  tTexture2dDx11* target = Target(4, 4);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  tImageEffect paint(Flat(4, 4, grey[0], grey[1], grey[2], grey[3]));
  paint.Render(0, target, nullptr);
  EXPECT_TRUE(s.Run(0.1f, target, nullptr));  // after the end: untouched
  ExpectColour(At(tTestRead::Pixels(target), 4, 2, 2), grey);
  EXPECT_FALSE(s.Run(0, target, nullptr));  // at time 0 an empty timeline is opaque black
  const float black[4] = {0, 0, 0, 1};
  ExpectColour(At(tTestRead::Pixels(target), 4, 2, 2), black);
}

TEST_F(SequencerTest, DemoDrawsInTheLetterBoxAndEffectsSeeItsSize) {
  tRecordingEffect e(Flat(2, 2, 1, 0.5f, 0.25f, 1));
  tDemo demo;
  EXPECT_FLOAT_EQ(demo.aspect, 1.3333334f);
  demo.AddEntry(SceneEntry(&e, 0, 0, 1));
  tTexture2dDx11* target = Target(40, 20);  // box (7, 0, 33, 20)
  EXPECT_FALSE(demo.Render(0.5f, target, nullptr));
  ASSERT_EQ(e.sizes.size(), 1u);
  EXPECT_EQ(e.sizes[0], std::make_pair(26, 20));
  const std::vector<float> p = tTestRead::Pixels(target);
  const float black[4] = {0, 0, 0, 1}, colour[4] = {1, 0.5f, 0.25f, 1};
  for (tU32 y : {0u, 10u, 19u}) {
    ExpectColour(At(p, 40, 6, y), black);
    ExpectColour(At(p, 40, 7, y), colour);
    ExpectColour(At(p, 40, 32, y), colour);
    ExpectColour(At(p, 40, 33, y), black);
  }
  EXPECT_TRUE(demo.Render(1.5f, target, nullptr));
}

}  // namespace
