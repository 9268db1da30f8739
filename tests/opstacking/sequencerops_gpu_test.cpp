// The Sequencer operators "Scene" and "Overlay" through the descriptor table and stack
// processing, on llvmpipe: the one entry each builds, the texture an overlay takes from its
// input, the address bits, the time window and the framework's rule for finding them.

#include "opstacking/sequencerops.hpp"

#include <gtest/gtest.h>

#include <cstddef>

#include "miscops_fixture.hpp"

using namespace misctest;

namespace {

typedef tSequencer::Entry tEntry;

// Valid only for operators whose exec builds a tSeqOpResult, as the cast is unchecked; a null
// result stays null.
tSeqOpResult* Seq(tOp* op) { return static_cast<tSeqOpResult*>(op->result); }

TEST(SequencerEntry, FieldsLieInTheirOrder) {
  // Lists the fields in the order they must have in memory. The loop asks only that each offset
  // exceeds the one before, so padding between fields may vary.
  const size_t offsets[] = {
      offsetof(tEntry, type),       offsetof(tEntry, effect),    offsetof(tEntry, timeOffset),
      offsetof(tEntry, timeScale),  offsetof(tEntry, texture),   offsetof(tEntry, filtered),
      offsetof(tEntry, rect),       offsetof(tEntry, scrollUv),  offsetof(tEntry, tileUv),
      offsetof(tEntry, samplerKey), offsetof(tEntry, track),     offsetof(tEntry, start),
      offsetof(tEntry, duration),   offsetof(tEntry, blendMode), offsetof(tEntry, blendRatios),
  };
  for (size_t i = 1; i < sizeof offsets / sizeof offsets[0]; i++) {
    EXPECT_LT(offsets[i - 1], offsets[i]) << "field " << i;
  }
  EXPECT_EQ(sizeof(tEntry::rect), 4 * sizeof(tF32));
  EXPECT_EQ(sizeof(tEntry::scrollUv), 2 * sizeof(tF32));
  EXPECT_EQ(sizeof(tEntry::tileUv), 2 * sizeof(tF32));
  EXPECT_EQ(sizeof(tEntry::blendRatios), 2 * sizeof(tF32));
}

TEST(SequencerEntry, AddressModesGiveTheSamplerKeysAddressBits) {
  const struct {
    tI32 mode;
    tU32 bits;
  } cases[] = {{0, 48}, {1, 192}, {2, 768}, {3, 192}, {-1, 192}, {1000, 192}};
  // Modes 0, 1 and 2 each set their own pair of adjacent bits: 3 << 4, 3 << 6 and 3 << 8. Values
  // outside that range, negative ones included, fall back to mode 1's 192.
  for (const auto& c : cases) EXPECT_EQ(tSeqOverlayAddressBits(c.mode), c.bits) << c.mode;
}

TEST(SequencerWindow, TheFrameworkFindsBothExecsByAddressAndByName) {
  const tOpDescriptor* scene = FindOpDescriptor("Sequencer", "Scene");
  const tOpDescriptor* overlay = FindOpDescriptor("Sequencer", "Overlay");
  ASSERT_TRUE(scene && overlay);
  EXPECT_EQ(scene->execFunc, tOpExecAddress<&tSeqSceneOp_Exec>());
  EXPECT_EQ(overlay->execFunc, tOpExecAddress<&tSeqOverlayOp_Exec>());
  EXPECT_TRUE(IsOpSequencerWindow(scene));
  EXPECT_TRUE(IsOpSequencerWindow(overlay));
  // Copies of the table rows are changed, each losing one of the two marks, so either the exec
  // address or the exec name alone must be enough. The Misc operator also named Scene shows that
  // the display name does not count.
  tOpDescriptor byAddress = *overlay;
  byAddress.execName = nullptr;
  EXPECT_TRUE(IsOpSequencerWindow(&byAddress));
  tOpDescriptor byName = *scene;
  byName.execFunc = tOpExecAddress<&EffectSourceExec>();
  EXPECT_TRUE(IsOpSequencerWindow(&byName));
  EXPECT_FALSE(IsOpSequencerWindow(FindOpDescriptor("Misc", "Scene")));
  EXPECT_FALSE(IsOpSequencerWindow(&kEffectSource));
}

TEST(ExecTable, TheMiscAndSequencerTypesHaveTheirExecs) {
  const char* const types[][2] = {
      {"Misc", "Material"},     {"Misc", "POV"},           {"Misc", "Texture 2D"},
      {"Misc", "Texture cube"}, {"Misc", "Render target"}, {"Misc", "Path"},
      {"Misc", "Scene"},        {"Misc", "Text"},          {"Misc", "Demo"},
      {"Sequencer", "Scene"},   {"Sequencer", "Overlay"},
  };
  for (const auto& t : types) {
    const tOpDescriptor* d = FindOpDescriptor(t[0], t[1]);
    ASSERT_NE(d, nullptr) << t[0] << " " << t[1];
    EXPECT_NE(d->execFunc, nullptr) << t[0] << " " << t[1];
    EXPECT_FALSE(IsOpExecMissing(*d)) << t[0] << " " << t[1];
  }
}

class SequencerOpTest : public MiscOpTest {};

TEST_F(SequencerOpTest, SceneHoldsOneEntryOfItsValuesAndItsInputsEffect) {
  tOp* fx = Place(kEffectSource, 0, 0);
  // Stands one row below the effect source, so that connecting the page makes the source its
  // stacked input.
  tOp* scene = Add("Sequencer", "Scene", 0, 1);
  Connect();
  ASSERT_EQ(scene->stackedInputs.count, 1u);
  SetFloats(scene, "Start time", {5});
  SetFloats(scene, "Duration", {10});
  SetFloats(scene, "Time offset", {2});
  SetFloats(scene, "Time scale", {0.5f});
  SetFloats(scene, "Blend ratios", {0.25f, 0.75f});
  SetInts(scene, "Track", {3});
  SetInts(scene, "Blending", {1});
  ASSERT_TRUE(Update(scene));  // without a result the window does not apply yet
  tSeqOpResult* r = Seq(scene);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->entries.count, 1u);
  // This refers into the result's array; the checks after the next Update index r->entries again,
  // since a run replaces the entry.
  const tEntry& e = r->entries[0];
  EXPECT_EQ(e.type, tSequencer::kScene);
  EXPECT_EQ(e.effect, static_cast<tFxOpResult*>(fx->result)->effect);
  EXPECT_EQ(e.timeOffset, 2.0f);
  EXPECT_EQ(e.timeScale, 0.5f);
  EXPECT_EQ(e.track, 3u);
  EXPECT_EQ(e.start, 5.0f);
  EXPECT_EQ(e.duration, 10.0f);
  EXPECT_EQ(e.blendMode, tU32(tMergeEffect::kSubtract));
  EXPECT_EQ(e.blendRatios[0], 0.25f);
  EXPECT_EQ(e.blendRatios[1], 0.75f);
  // The length is the end of the entry: start 5 + duration 10.
  EXPECT_EQ(r->length, 15.0f);

  // A new track replaces the entry.
  SetInts(scene, "Track", {7});
  // Time 6 lies inside the window from 5 to 15, so the operator runs; 20 below lies outside and 14
  // inside again. A skipped update still succeeds and leaves changed set, which lets the later one
  // pick up track 9.
  ASSERT_TRUE(Update(scene, 6));
  EXPECT_EQ(scene->result, r);
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->entries[0].track, 7u);

  // Outside its window the operator does not run: the entry keeps its values.
  SetInts(scene, "Track", {9});
  ASSERT_TRUE(Update(scene, 20));
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->entries[0].track, 7u);
  EXPECT_EQ(scene->changed, 1) << "it runs once its window is reached";
  ASSERT_TRUE(Update(scene, 14));
  EXPECT_EQ(r->entries[0].track, 9u);
}

TEST_F(SequencerOpTest, BlendingPastItsItemsTakesTheDefaultAndLengthIsNeverNegative) {
  // Blending 4 is a valid item and passes through; 6 and -3 are not, and then a scene falls back
  // to 5 and an overlay to 0.
  const struct {
    tI32 blending;
    tU32 sceneMode, overlayMode;
  } cases[] = {{4, 4, 4}, {6, 5, 0}, {-3, 5, 0}};
  const tF32 rect[4] = {0, 0, 1, 1};
  for (const auto& c : cases) {
    // The execs are called directly here, not through the document: each stores a new result in
    // the null pointer, and the test owns and deletes both.
    tIOpResult* scene = nullptr;
    tIOpResult* overlay = nullptr;
    // Start -20 plus duration 10 ends at -10, which is raised to a length of 0; the overlay ends
    // at 2 + 3 = 5. The null last argument is the input, so the overlay gets no texture.
    tSeqSceneOp_Exec(&scene, -20, 10, 0, 1, tVector2(1, 1), 0, c.blending, nullptr);
    tSeqOverlayOp_Exec(&overlay, 2, 3, tVector2(1, 1), rect, tVector2(0, 0), tVector2(1, 1), 0,
                       c.blending, 1, 1, nullptr);
    EXPECT_EQ(static_cast<tSeqOpResult*>(scene)->entries[0].blendMode, c.sceneMode);
    EXPECT_EQ(static_cast<tSeqOpResult*>(overlay)->entries[0].blendMode, c.overlayMode);
    EXPECT_EQ(static_cast<tSeqOpResult*>(scene)->length, 0.0f) << "ends at -10";
    EXPECT_EQ(static_cast<tSeqOpResult*>(overlay)->length, 5.0f);
    EXPECT_EQ(static_cast<tSeqOpResult*>(overlay)->entries[0].texture, nullptr);
    delete scene;
    delete overlay;
  }
}

TEST_F(SequencerOpTest, OverlayTakesTheTextureOfItsInputsResultType) {
  tOp* bitmap = Place(kBitmapSource, 0, 0);
  tOp* target = Add("Misc", "Render target", 10, 0);
  // Reached through the material's Texture link, not by stacking, so the third overlay can only
  // get this texture by way of the material.
  tOp* diffuse = Place(kBitmapSource, 30, 5);
  tOp* material = Place(kMaterialSource, 20, 0);
  tOp* bare = Place(kMaterialSource, 30, 0);  // no diffuse map
  tOp* behindNop = Place(kBitmapSource, 40, 0);
  tOp* nop = Add("Misc", "Nop", 40, 1);
  SetLink(material, "Texture", diffuse);
  // The overlays cover, in order, a bitmap's own texture, a render target's colour target, a
  // material's diffuse map, a material without one, and a bitmap seen through a Nop, which pushes
  // the last overlay down to row 2.
  tOp* overlays[5] = {Add("Sequencer", "Overlay", 0, 1), Add("Sequencer", "Overlay", 10, 1),
                      Add("Sequencer", "Overlay", 20, 1), Add("Sequencer", "Overlay", 30, 1),
                      Add("Sequencer", "Overlay", 40, 2)};
  Connect();
  for (tOp* o : overlays) {
    ASSERT_EQ(o->stackedInputs.count, 1u);
    ASSERT_TRUE(Update(o));
    ASSERT_NE(Seq(o), nullptr);
    ASSERT_EQ(Seq(o)->entries.count, 1u);
    EXPECT_EQ(Seq(o)->entries[0].type, tSequencer::kOverlay);
  }
  ASSERT_NE(BitmapTexture(bitmap), nullptr);
  EXPECT_EQ(Seq(overlays[0])->entries[0].texture, BitmapTexture(bitmap));
  EXPECT_EQ(Seq(overlays[1])->entries[0].texture,
            static_cast<tR2tOpResult*>(target->result)->colorTarget);
  EXPECT_NE(Seq(overlays[1])->entries[0].texture, nullptr);
  EXPECT_EQ(Seq(overlays[2])->entries[0].texture, BitmapTexture(diffuse));
  EXPECT_EQ(Seq(overlays[3])->entries[0].texture, nullptr);
  EXPECT_EQ(Seq(overlays[4])->entries[0].texture, BitmapTexture(behindNop));
  (void)bare;
  (void)nop;
}

TEST_F(SequencerOpTest, OverlayCopiesItsRectangleTilingAndSampling) {
  Place(kBitmapSource, 0, 0);
  tOp* o = Add("Sequencer", "Overlay", 0, 1);
  Connect();
  SetFloats(o, "Start time", {1});
  SetFloats(o, "Duration", {2.5f});
  SetFloats(o, "Rectangle", {0.1f, 0.2f, 0.7f, 0.9f});
  SetFloats(o, "Scroll U/V", {0.5f, -0.25f});
  SetFloats(o, "Tile U/V", {2, 3});
  SetFloats(o, "Blend ratios", {0.5f, 1});
  SetInts(o, "Track", {4});
  SetInts(o, "Blending", {3});
  SetInts(o, "Filtered", {0});
  const struct {
    tI32 mode;
    tU32 key;
  } modes[] = {{1, 192}, {2, 768}, {0, 48}};
  for (const auto& m : modes) {
    SetInts(o, "U/V address mode", {m.mode});
    // Time 2 has to lie in the window from 1 to 1 + 2.5 = 3.5: once a result exists, an update
    // outside the window is skipped, and the entry would still hold the sampler key of the
    // previous mode.
    ASSERT_TRUE(Update(o, 2));
    const tEntry& e = Seq(o)->entries[0];
    EXPECT_EQ(e.samplerKey, m.key) << "mode " << m.mode;
    EXPECT_EQ(e.filtered, 0);
    EXPECT_EQ(e.rect.x, 0.1f);
    EXPECT_EQ(e.rect.y, 0.2f);
    EXPECT_EQ(e.rect.z, 0.7f);
    EXPECT_EQ(e.rect.w, 0.9f);
    EXPECT_EQ(e.scrollUv[0], 0.5f);
    EXPECT_EQ(e.scrollUv[1], -0.25f);
    EXPECT_EQ(e.tileUv[0], 2.0f);
    EXPECT_EQ(e.tileUv[1], 3.0f);
    EXPECT_EQ(e.track, 4u);
    EXPECT_EQ(e.blendMode, 3u);
    EXPECT_EQ(e.blendRatios[0], 0.5f);
    EXPECT_EQ(e.start, 1.0f);
    EXPECT_EQ(e.duration, 2.5f);
    EXPECT_EQ(Seq(o)->length, 3.5f);
  }
  SetInts(o, "Filtered", {1});
  ASSERT_TRUE(Update(o, 2));
  EXPECT_EQ(Seq(o)->entries[0].filtered, 1);
}

// The runtime shows nothing of an overlay over a material without diffuse map: the demo's
// other track comes through unchanged even in "over" mode.
TEST_F(SequencerOpTest, AnOverlayWithoutTextureLeavesTheOtherTracks) {
  tOp* bare = Place(kMaterialSource, 0, 0);
  tOp* overlay = Add("Sequencer", "Overlay", 0, 1);
  Connect();
  SetInts(overlay, "Blending", {5});
  // The plain entry added below stays on track 0, so anything drawn for this overlay on track 1
  // would show in the output.
  SetInts(overlay, "Track", {1});
  ASSERT_TRUE(Update(overlay));
  ASSERT_EQ(Seq(overlay)->entries[0].texture, nullptr);
  (void)bare;

  tTexture2dDx11* texture = g_graphics->AddTexture2d(2, 2, tTexture_NoMips, tTexFormat_RGBA8);
  // In RGBA8 read as a little-endian word red is the lowest byte, so 0xFFFF0000 is opaque blue.
  const tU32 blue[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
  g_graphics->UpdateTexture2d(texture, blue);
  tSequencer s;
  // Zeroed, so start, track and blend mode are 0. Rectangle, tiling and duration have to be set
  // for the entry to cover the target at time 0.5.
  tEntry base = {};
  base.type = tSequencer::kOverlay;
  base.texture = texture;
  base.rect = tVector4(0, 0, 1, 1);
  base.tileUv[0] = base.tileUv[1] = 1;
  base.duration = 1;
  s.AddEntry(base);
  s.Merge(*Seq(overlay));
  tTexture2dDx11* out = g_graphics->AddTexture2d(4, 4, tTexture_RenderTarget, tTexFormat_RGBA8);
  EXPECT_FALSE(s.Run(0.5f, out, nullptr));
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(out, pixels));
  // Pixel 5 of the 4x4 target is row 1, column 1, away from the border.
  EXPECT_EQ(pixels[5], 0xFFFF0000u);
  g_graphics->RemoveTexture2d(out);
  g_graphics->RemoveTexture2d(texture);
}

}  // namespace
