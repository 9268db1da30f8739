// What the texture and render-target results release, on llvmpipe.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "opstacking/miscresults.hpp"
#include "synth/wldxthread.hpp"
#include "tests/opstacking/gpu_doc_fixture.hpp"
#include "tests/support/song_writer.hpp"
#include "tests/support/temp_path.hpp"

namespace {

// Deletes operator results on a headless engine and checks what each one gives back. A test reads
// a texture counter through Stat or a target's reference count in the pool, deletes the result
// through its tIOpResult base and reads again. The sequencer and demo results go through a
// caller's slot, which starts null and is filled by the first get-or-create call. SetUp makes a
// new engine for each test, and TearDown deletes it after the body, so results have to go before
// the body ends.
class MiscResultGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override { delete engine; }
  // Returns a copy of the counter, so a value saved before a step can be compared with a later
  // reading.
  static tU32 Stat(tU32 which) { return g_graphics->GetStatistics()[which]; }
  tEngine* engine = nullptr;
};

TEST_F(MiscResultGpuTest, ATexture2DResultRemovesOnlyATextureItOwns) {
  // Both passes start from the same count: the borrowing pass removes its texture itself before
  // the owning pass takes its own reading.
  for (bool owns : {false, true}) {
    SCOPED_TRACE(owns ? "owning" : "borrowing");
    const tU32 before = Stat(tStat_Textures2d);
    tTexture2dDx11* texture = g_graphics->AddTexture2d(8, 8, 0, tTexFormat_RGBA8);
    tTex2dOpResult* r = new tTex2dOpResult();
    r->texture = texture;
    r->ownsTexture = owns;
    // Slots hold results as tIOpResult pointers, so the release must also work when the delete
    // goes through the base class.
    delete static_cast<tIOpResult*>(r);
    EXPECT_EQ(Stat(tStat_Textures2d), owns ? before : before + 1);
    if (!owns) {
      tArray<tU32> pixels;
      EXPECT_TRUE(g_graphics->ReadTexture2d(texture, pixels)) << "the input's texture lives";
      g_graphics->RemoveTexture2d(texture);
    }
  }
}

TEST_F(MiscResultGpuTest, ACubeResultRemovesItsCube) {
  const tU32 before = Stat(tStat_TexturesCube);
  tTexCubeOpResult* r = new tTexCubeOpResult();
  r->texture = g_graphics->AddTextureCube(16, 0, tTexFormat_RGBA8);
  ASSERT_NE(r->texture, nullptr);
  // Without this rise by one, the last check would also hold for a cube that was never counted.
  EXPECT_EQ(Stat(tStat_TexturesCube), before + 1);
  delete static_cast<tIOpResult*>(r);
  EXPECT_EQ(Stat(tStat_TexturesCube), before);
}

TEST_F(MiscResultGpuTest, ARenderTargetResultGivesBackOneReferenceOnEachTarget) {
  tR2tOpResult* r = new tR2tOpResult();
  // Acquiring already gives the result its one reference per target; nothing is added for r
  // itself.
  r->colorTarget = g_renderTargetPool->AcquireTarget(16, 8, tTexFormat_RGBA8, false);
  r->depthTarget = g_renderTargetPool->AcquireTarget(16, 8, tTexFormat_Depth, false);
  // Copied out because r is gone by the time the counts are read.
  tTexture2dDx11* color = r->colorTarget;
  tTexture2dDx11* depth = r->depthTarget;
  tOpResultFigures f;
  ASSERT_TRUE(r->GetFigures(f));
  EXPECT_EQ(f.width, 16u);
  EXPECT_EQ(f.height, 8u);
  g_renderTargetPool->AddRef(color);  // another holder, as an effect run would be
  EXPECT_EQ(optest::PoolReferences(color), 2u);
  // The colour target falls from 2 to 1 and the depth target from 1 to 0: one reference each,
  // whoever else still holds the target.
  delete static_cast<tIOpResult*>(r);
  EXPECT_EQ(optest::PoolReferences(color), 1u);
  EXPECT_EQ(optest::PoolReferences(depth), 0u);
  // Gives back the reference taken above for the other holder.
  g_renderTargetPool->Release(color);

  tR2tOpResult* empty = new tR2tOpResult();  // no targets yet: nothing to give back
  delete static_cast<tIOpResult*>(empty);
}

TEST_F(MiscResultGpuTest, SequencerAndDemoResultsAreMadeOnceAndReused) {
  tIOpResult* seq = nullptr;
  tSeqOpResult* s = tGetOrCreateOpResult<tSeqOpResult>(&seq, "sequencerops", __LINE__);
  ASSERT_NE(s, nullptr);
  // The slot is filled now, so the same call must return the object it holds.
  EXPECT_EQ(tGetOrCreateOpResult<tSeqOpResult>(&seq, "sequencerops", __LINE__), s);
  EXPECT_EQ(s->entries.count, 0u);
  EXPECT_EQ(s->length, 0.0f);
  delete seq;

  tIOpResult* slot = nullptr;
  tDemoOpResult* demo = tGetOrCreateOpResult<tDemoOpResult>(&slot, "miscops", __LINE__);
  ASSERT_NE(demo, nullptr);
  EXPECT_EQ(tGetOrCreateOpResult<tDemoOpResult>(&slot, "miscops", __LINE__), demo);
  EXPECT_EQ(demo->repeatCount, 0u);
  EXPECT_FLOAT_EQ(demo->aspect, 1.3333334f);
  EXPECT_EQ(demo->entries.count, 0u);
  EXPECT_STREQ(demo->song.songName.c_str(), "");
  EXPECT_FLOAT_EQ(demo->song.player.volume, 0.1f);
  EXPECT_FALSE(demo->song.player.IsPlaying());
  EXPECT_EQ(demo->song.player.instrumentCount, 0u);
  delete slot;
}

// The output thread renders the demos' players while they come and go: a player is taken off
// the output before anything of it is freed (the sanitizer build checks every access).
TEST_F(MiscResultGpuTest, DemoResultsComeAndGoWhileTheOutputRenders) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  for (int i = 0; i < 8; i++) ins.events.push_back(tTestEvent{2, uint8_t(60 + i), 100});
  song.instruments.push_back(ins);
  const std::vector<uint8_t> bytes = song.Bytes();
  const std::string path = tProcessTempPath("demo_result_cycles.tsong");
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);

  ASSERT_TRUE(wlDxInit());
  // Read before the first cycle, so the comparison at the end covers just the blocks written
  // during this test.
  const tU64 blocks = wlDxBlocksWritten();
  tDemoOpResult* kept = nullptr;
  for (int cycle = 0; cycle < 200; cycle++) {
    // A null slot in each cycle forces a new demo instead of reuse.
    tIOpResult* slot = nullptr;
    tDemoOpResult* demo = tGetOrCreateOpResult<tDemoOpResult>(&slot, "miscops", __LINE__);
    ASSERT_TRUE(demo->song.Update(path.c_str(), 0.5f));
    demo->song.player.Play(0.0f);
    // Cycles 0, 20, up to 180 keep their demo; the other 190 delete it right after Play, while the
    // thread may be about to render it.
    if (cycle % 20 == 0) {
      // A demo that stays a while: the thread renders it with the others.
      delete kept;
      // Ownership passes from slot to kept, so this branch must not delete slot.
      kept = demo;
      const tU64 now = wlDxBlocksWritten();
      // Ends as soon as one more block is written, which shows the output ran while this demo was
      // playing. The limit of 1000 sleeps keeps a stalled output from hanging the test.
      for (int wait = 0; wait < 1000 && wlDxBlocksWritten() == now; wait++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else {
      delete slot;
    }
  }
  EXPECT_EQ(kept->song.player.instrumentCount, 1u);
  // Deleted before the shutdown, so this player too leaves a running output.
  delete kept;
  wlDxShutdown();
  EXPECT_GT(wlDxBlocksWritten(), blocks) << "the output rendered meanwhile";
  remove(path.c_str());
}

}  // namespace
