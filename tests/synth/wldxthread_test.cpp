// The audio output: fallback to the dummy driver, the on/off cycle, registration, and on SDL's
// disk driver (no delay, so faster than real time) the exact bytes that reach the file.
#include "synth/wldxthread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "system/log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/song_writer.hpp"
#include "tests/support/temp_path.hpp"

namespace {

// Waits up to `seconds` for cond; true when it held.
bool WaitFor(const std::function<bool()>& cond, double seconds = 20.0) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::vector<tI16> ReadSamples(const std::string& path) {
  std::vector<tI16> s;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return s;
  tI16 buf[4096];
  size_t n;
  while ((n = fread(buf, 2, 4096, f)) > 0) s.insert(s.end(), buf, buf + n);
  fclose(f);
  return s;
}

// The disk driver writing to a fresh file as fast as it is fed.
std::string UseDiskDriver(const char* name) {
  // The test cases run as parallel processes: each writes a file of its own.
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_" + name;
  remove(path.c_str());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  return path;
}

tTestSong Melody(int instruments = 2) {
  tTestSong song;
  song.bpm = 140;
  for (int k = 0; k < instruments; k++) {
    tTestInstrument ins = ToneInstrument();
    ins.params[kWlPatchPan] = uint8_t(30 + 40 * k);
    for (int i = 0; i < 12; i++) {
      ins.events.push_back({uint16_t(i ? 1 : 0), uint8_t(50 + 5 * k + i), 100});
      ins.events.push_back({1, uint8_t(50 + 5 * k + i), 0});
    }
    song.instruments.push_back(ins);
  }
  return song;
}

std::unique_ptr<tWlPlayer> MakePlayer(const tTestSong& song, tU32 seed) {
  std::unique_ptr<tWlPlayer> p(new tWlPlayer);
  p->Init(seed);
  const std::vector<uint8_t> bytes = song.Bytes();
  p->LoadSong(bytes.data(), tU32(bytes.size()));
  return p;
}

bool AllZero(const std::vector<tI16>& s) {
  for (tI16 v : s)
    if (v) return false;
  return true;
}

// Shuts the output and removes the disk driver's file: a suite run writes megabytes a case.
void ShutDownOutput() {
  wlDxShutdown();
  if (const char* file = getenv("SDL_DISKAUDIOFILE")) remove(file);
  unsetenv("SDL_DISKAUDIOFILE");
  unsetenv("SDL_AUDIODRIVER");
}

class Output : public ::testing::Test {
 protected:
  void TearDown() override { ShutDownOutput(); }
};

}  // namespace

TEST_F(Output, WithoutADeviceFallsBackToDummySaysSoOnceAndTheClockRuns) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  tLogCapture log;
  std::unique_ptr<tWlPlayer> player = MakePlayer(Melody(), 3);
  wlDxAddPlayer(player.get());
  player->Play(0.0f);
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(wlDxInit());
    EXPECT_STREQ(wlDxDriverName(), "dummy");
    EXPECT_TRUE(wlDxFellBack());
    const tF32 start = player->GetSongTime();
    EXPECT_TRUE(WaitFor([&] { return player->GetSongTime() > start + 0.05f; }, 5.0));
    wlDxShutdown();
  }
  int said = 0;
  for (const std::string& l : log.lines) said += l.find("dummy") != std::string::npos;
  EXPECT_EQ(said, 1);
  wlDxRemovePlayer(player.get());
}

TEST_F(Output, ShutdownIsHarmlessWhenOffAndTwiceInARow) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  wlDxShutdown();
  wlDxShutdown();
  const tI16 block[1024] = {};
  wlDxWriteBlock(block);  // off: nothing to write into
  EXPECT_FALSE(wlDxNeedsBlock());
  ASSERT_TRUE(wlDxInit());
  EXPECT_STREQ(wlDxDriverName(), "dummy");
  EXPECT_FALSE(wlDxFellBack());
  ASSERT_TRUE(wlDxInit());  // on again: the first output is shut and a new one opened
  wlDxShutdown();
  wlDxShutdown();
  EXPECT_STREQ(wlDxDriverName(), "");
  EXPECT_FALSE(wlDxNeedsBlock());
}

TEST_F(Output, RegistrationSetsTheOutputRateAndUnknownPlayersAreIgnored) {
  tWlPlayer a, b;
  a.Init(1);
  a.SetSampleRate(22050);
  wlDxAddPlayer(&a);
  EXPECT_EQ(a.synth.sampleRate, 44100u);
  wlDxRemovePlayer(&b);  // not registered
  wlDxRemovePlayer(nullptr);
  wlDxRemovePlayer(&a);
  wlDxRemovePlayer(&a);  // gone already
}

TEST_F(Output, RenderedSamplesReachTheDiskFileInOrder) {
  const std::string path = UseDiskDriver("wldx_order.raw");
  const tTestSong song = Melody();
  constexpr tU32 kBlocks = 250;
  // The reference: the same song and seed rendered here.
  std::unique_ptr<tWlPlayer> reference = MakePlayer(song, 99);
  reference->Play(0.0f);
  std::vector<tI16> want;
  for (tU32 b = 0; b < kBlocks; b++) {
    tI16* block;
    reference->RenderBlock(&block);
    want.insert(want.end(), block, block + 1024);
  }
  size_t wantLead = 0;
  while (wantLead < want.size() && !want[wantLead]) wantLead++;
  ASSERT_LT(wantLead, 4096u);

  std::unique_ptr<tWlPlayer> player = MakePlayer(song, 99);
  player->Play(0.0f);
  wlDxAddPlayer(player.get());  // registered before the output opens
  ASSERT_TRUE(wlDxInit());
  ASSERT_STREQ(wlDxDriverName(), "disk");
  // The writer stays at most half a buffer and a block ahead of the device, so once the
  // player has rendered 45 blocks more than compared, the file holds them all.
  EXPECT_TRUE(WaitFor([&] { return player->GetSongTime() > (kBlocks + 45) * 512.0f / 44100.0f; }));
  wlDxShutdown();
  wlDxRemovePlayer(player.get());

  const std::vector<tI16> got = ReadSamples(path);
  size_t gotLead = 0;
  while (gotLead < got.size() && !got[gotLead]) gotLead++;
  ASSERT_GE(gotLead, wantLead);
  const size_t offset = gotLead - wantLead;  // in samples
  EXPECT_GE(offset * 2, 88200u);
  EXPECT_EQ(offset % 2, 0u);  // whole frames
  ASSERT_GE(got.size(), offset + want.size());
  size_t wrong = 0;
  for (size_t i = 0; i < want.size(); i++) wrong += got[offset + i] != want[i];
  EXPECT_EQ(wrong, 0u);
  remove(path.c_str());
}

// The block written is the last playing player's; without one it is silence.
struct tLastCase {
  bool loudPlays;
  bool loudFirst;
  bool heard;
};

class LastPlayer : public ::testing::TestWithParam<tLastCase> {
 protected:
  void TearDown() override { ShutDownOutput(); }
};

TEST_P(LastPlayer, TheLastPlayingPlayerIsWritten) {
  const tLastCase c = GetParam();
  const std::string path = UseDiskDriver("wldx_last.raw");
  std::unique_ptr<tWlPlayer> loud = MakePlayer(Melody(), 5);
  std::unique_ptr<tWlPlayer> quiet = MakePlayer(tTestSong(), 6);  // no instruments
  if (c.loudPlays) loud->Play(0.0f);
  quiet->Play(0.0f);
  wlDxAddPlayer(c.loudFirst ? loud.get() : quiet.get());
  wlDxAddPlayer(c.loudFirst ? quiet.get() : loud.get());
  ASSERT_TRUE(wlDxInit());
  // 130 blocks rendered: at least 85 of them taken by the device (the writer stays within half
  // a buffer and a block of it).
  EXPECT_TRUE(WaitFor([&] { return quiet->GetSongTime() > 1.5f; }));
  wlDxShutdown();
  // Every playing player rendered, heard or not.
  EXPECT_GT(quiet->GetSongTime(), 1.0f);
  if (c.loudPlays) {
    EXPECT_NEAR(loud->GetSongTime(), quiet->GetSongTime(), 1e-3);
  }
  wlDxRemovePlayer(loud.get());
  wlDxRemovePlayer(quiet.get());
  EXPECT_EQ(!AllZero(ReadSamples(path)), c.heard);
  remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Orders, LastPlayer,
                         ::testing::Values(tLastCase{true, false, true},
                                           tLastCase{true, true, false},
                                           tLastCase{false, true, false}));

TEST_F(Output, ARemovedPlayerIsNeverRenderedAgain) {
  UseDiskDriver("wldx_removed.raw");
  std::unique_ptr<tWlPlayer> a = MakePlayer(Melody(), 7), b = MakePlayer(Melody(), 8);
  a->Play(0.0f);
  b->Play(0.0f);
  wlDxAddPlayer(a.get());
  wlDxAddPlayer(b.get());
  ASSERT_TRUE(wlDxInit());
  ASSERT_TRUE(WaitFor([&] { return a->GetSongTime() > 0.5f; }));
  wlDxRemovePlayer(a.get());
  const tF32 frozen = a->GetSongTime();
  const tF32 from = b->GetSongTime();
  ASSERT_TRUE(WaitFor([&] { return b->GetSongTime() > from + 1.0f; }));
  EXPECT_EQ(a->GetSongTime(), frozen);
  wlDxShutdown();
  wlDxRemovePlayer(b.get());
}

TEST_F(Output, APlayerDeletedWhileRegisteredLeavesTheOutputFirst) {
  UseDiskDriver("wldx_deleted.raw");
  std::unique_ptr<tWlPlayer> a = MakePlayer(Melody(), 7), b = MakePlayer(Melody(), 8);
  a->Play(0.0f);
  b->Play(0.0f);
  wlDxAddPlayer(a.get());
  wlDxAddPlayer(b.get());
  ASSERT_TRUE(wlDxInit());
  ASSERT_TRUE(WaitFor([&] { return a->GetSongTime() > 0.2f; }));
  a.reset();  // still registered and playing
  const tF32 from = b->GetSongTime();
  EXPECT_TRUE(WaitFor([&] { return b->GetSongTime() > from + 0.5f; }));
  wlDxShutdown();
}

// The GUI thread seeks, reloads, starts, stops, adds, removes and deletes players, and
// switches the output off and on, while the output thread renders them as fast as the disk
// driver takes blocks. Under the sanitizers a render of a freed or half-loaded player is a
// reported fault.
TEST_F(Output, GuiChangesWhileTheOutputRendersNeverCrash) {
  const std::string path = UseDiskDriver("wldx_stress.raw");
  std::mt19937 random(2026);
  auto randomSong = [&]() {
    tTestSong song;
    song.bpm = uint16_t(random() % 200);
    const int n = int(random() % 5);
    for (int k = 0; k < n; k++) {
      tTestInstrument ins = ToneInstrument();
      for (uint8_t& p : ins.params) p = random() % 3 ? p : uint8_t(random() % 101);
      for (int i = 0; i < 8; i++)
        ins.events.push_back(
            {uint16_t(random() % 3), uint8_t(random()), uint8_t(random() % 2 ? 100 : 0)});
      song.instruments.push_back(ins);
    }
    std::vector<uint8_t> bytes = song.Bytes();
    if (random() % 4 == 0) bytes.resize(random() % (bytes.size() + 1));
    return bytes;
  };
  const std::string songPath = tProcessTempPath("wldx_stress.tsong");
  {
    const std::vector<uint8_t> bytes = Melody().Bytes();
    FILE* f = fopen(songPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }

  std::vector<std::unique_ptr<tWlPlayer>> players(6);
  std::unique_ptr<tWlDemoSong> demo;
  ASSERT_TRUE(wlDxInit());
  for (int ops = 1; ops <= 600; ops++) {
    std::unique_ptr<tWlPlayer>& p = players[random() % players.size()];
    if (!p) {
      p.reset(new tWlPlayer);
      p->Init(tU32(random()));
      wlDxAddPlayer(p.get());
      p->Play(0.0f);
      continue;
    }
    switch (random() % 10) {
      case 0:
        p->Stop();
        wlDxRemovePlayer(p.get());
        p.reset();
        break;
      case 1:
      case 2: {
        const std::vector<uint8_t> bytes = randomSong();
        p->LoadSong(bytes.data(), tU32(bytes.size()));
        break;
      }
      case 3:
      case 4:
        p->Seek(tF32(random() % 3000) * 0.001f);
        break;
      case 5:
        if (p->IsPlaying())
          p->Stop();
        else
          p->Play(tF32(random() % 1000) * 0.001f);
        break;
      case 6:
        p->SetVolume(tF32(random() % 100) * 0.01f);
        p->AllNotesOff();
        break;
      case 7:
        p->FreeInstruments();
        break;
      case 8:
        if (demo) {
          demo.reset();
        } else {
          demo.reset(new tWlDemoSong);
          demo->Update(songPath.c_str(), 0.2f);
          demo->player.Play(0.0f);
        }
        break;
      default:
        if (random() % 8 == 0) {  // the synthesizer switch off and on again
          wlDxShutdown();
          ASSERT_TRUE(wlDxInit());
        }
        break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
  }
  // The output still runs: no deadlock, no stuck thread.
  const tU64 blocks = wlDxBlocksWritten();
  EXPECT_TRUE(WaitFor([&] { return wlDxBlocksWritten() > blocks + 100; }));
  wlDxShutdown();
  for (auto& p : players)
    if (p) wlDxRemovePlayer(p.get());
  demo.reset();
  remove(path.c_str());
  remove(songPath.c_str());
}
