// The song player: the song format as the writer in tests/support/song_writer.hpp makes it,
// event timing, dispatch at block windows, the final mix and its clamping, and damaged songs.
#include "synth/wlplayer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <sys/stat.h>

#include "system/log.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/song_writer.hpp"
#include "tests/support/temp_path.hpp"

namespace {

// Builds songs as bytes in memory, loads them into a player and renders blocks by hand, then looks
// at the voices, event tables and samples that result. No clock is involved: song time moves on by
// 512 frames, about 11.6 ms, for a rendered block, so tests count blocks where they mean seconds.
// The usual order is load, Play or Seek, Render, then inspect, because the player's mix buffers
// and voice states describe the block rendered last. The damaged-song tests compare against whole
// songs or against counts read from the raw bytes, and the last test drives the same loader
// through files on disk.
constexpr double kBlockSeconds = 512.0 / 44100.0;

struct tPlayerRig {
  tPlayerRig() : player(new tWlPlayer) { player->Init(77); }
  void Load(const std::vector<uint8_t>& bytes) {
    player->LoadSong(bytes.data(), tU32(bytes.size()));
  }
  // The samples are interleaved, left then right, and the storage belongs to the player, so
  // callers must not free it.
  tI16* Render() {
    tI16* block = nullptr;
    player->RenderBlock(&block);
    return block;
  }
  // Counts held notes only: a released voice is no longer active even while its envelope still
  // runs. The slot must be loaded, since an empty slot is a null pointer and is not checked for.
  bool AnyActive(tU32 slot, tU32 note) const {
    const tWlInstrument* ins = player->synth.instruments[slot];
    for (const tWlVoice& v : ins->voices)
      if (v.active && v.note == note) return true;
    return false;
  }
  std::unique_ptr<tWlPlayer> player;
};

bool AllZero(const tI16* block) {
  for (tU32 i = 0; i < 2 * kWlBlockFrames; i++)
    if (block[i]) return false;
  return true;
}

// The second instrument has no events on purpose, so a loader that lost its place between event
// lists would give the third one wrong data. The marked parameters sit near the start and at the
// last index, 111.
tTestSong ThreeInstrumentSong() {
  tTestSong song;
  song.bpm = 120;
  tTestInstrument a = ToneInstrument(), b = ToneInstrument(), c = ToneInstrument();
  a.params[1] = 7;
  b.params[1] = 255;
  c.params[111] = 42;
  // Each event is a row delta, a note and a velocity, and velocity 0 means note-off. The deltas 0,
  // 4, 4 therefore give rows 0, 4 and 8.
  a.events = std::vector<tTestEvent>{{0, 60, 100}, {4, 64, 90}, {4, 60, 0}};
  // 65535 is the largest delta that fits 16 bits, which puts the second event at row 65537.
  c.events = std::vector<tTestEvent>{{2, 48, 1}, {65535, 48, 0}};
  song.instruments = {a, b, c};
  return song;
}

}  // namespace

TEST(SongFormat, ReadsEveryFieldAndSkipsTheThreeWords) {
  const tTestSong song = ThreeInstrumentSong();
  tTestSong other = song;
  // With these words zeroed the song must still load to exactly the same values, which shows that
  // the loader steps over them without using them.
  other.skipped[0] = other.skipped[1] = other.skipped[2] = 0;
  for (const tTestSong* s : std::vector<const tTestSong*>{&song, &other}) {
    tPlayerRig rig;
    rig.Load(s->Bytes());
    tWlPlayer& p = *rig.player;
    ASSERT_EQ(p.instrumentCount, 3u);
    EXPECT_EQ(p.bpm, 120u);
    for (tU32 k = 0; k < 3; k++) {
      ASSERT_NE(p.synth.instruments[k], nullptr);
      // A parameter byte is stored in hundredths: 7 loads as 0.07 and 255 as 2.55, so values above
      // 1 are legal.
      for (tU32 i = 0; i < 112; i++)
        EXPECT_FLOAT_EQ(p.synth.instruments[k]->params[i], s->instruments[k].params[i] * 0.01f);
    }
    for (tU32 k = 3; k < kWlInstrumentSlots; k++) EXPECT_EQ(p.synth.instruments[k], nullptr);
    ASSERT_EQ(p.events[0].count, 3u);
    EXPECT_EQ(p.events[1].count, 0u);
    ASSERT_EQ(p.events[2].count, 2u);
    // Rows are running sums of the deltas; a row lasts 0.125 s at 120 BPM.
    const double times0[] = {0.0, 0.5, 1.0}, times2[] = {0.25, (2.0 + 65535.0) * 0.125};
    const tU8 notes0[] = {60, 64, 60}, vel0[] = {100, 90, 0};
    for (tU32 i = 0; i < 3; i++) {
      EXPECT_NEAR(p.events[0][i].time, times0[i], 1e-5);
      EXPECT_EQ(p.events[0][i].note, notes0[i]);
      EXPECT_EQ(p.events[0][i].velocity, vel0[i]);
    }
    EXPECT_NEAR(p.events[2][0].time, times2[0], 1e-5);
    // This time is 8192.125 s, where neighbouring single-precision values are about 0.001 s apart,
    // so the tolerance has to be wider than for the early events.
    EXPECT_NEAR(p.events[2][1].time, times2[1], 1e-2);
    EXPECT_EQ(p.events[2][1].velocity, 0);
  }
}

TEST(SongFormat, LoadingReplacesTheSongAndLengthZeroEmptiesIt) {
  tPlayerRig rig;
  rig.Load(ThreeInstrumentSong().Bytes());
  tTestSong one;
  one.instruments = {ToneInstrument()};
  // Loading again with no call in between must drop the two extra instruments and the old events,
  // not merge them with the new song.
  rig.Load(one.Bytes());
  EXPECT_EQ(rig.player->instrumentCount, 1u);
  EXPECT_EQ(rig.player->synth.instruments[1], nullptr);
  EXPECT_EQ(rig.player->events[0].count, 0u);
  // The pointer is valid but the length is 0, so the length alone has to decide that the song is
  // empty.
  rig.player->LoadSong("x", 0);
  EXPECT_EQ(rig.player->instrumentCount, 0u);
  EXPECT_EQ(rig.player->synth.instruments[0], nullptr);
}

// A note-on at row r and its note-off at row 2r land in the blocks whose windows hold their
// times: at 120 BPM rows 8 and 16 are 1.0 s and 2.0 s, blocks 86 and 172.
struct tTimingCase {
  tU16 bpm;
  tU16 row;
  // Time of the note-on. Four rows make a beat, so it is row * 15 / bpm: row 30 at 90 BPM is 5.0
  // s.
  double seconds;
};

class EventTiming : public ::testing::TestWithParam<tTimingCase> {};

TEST_P(EventTiming, EventsLandInTheBlockHoldingTheirTime) {
  const tTimingCase c = GetParam();
  tTestSong song;
  song.bpm = c.bpm;
  tTestInstrument ins = ToneInstrument();
  // The second delta counts from the first event, so repeating it puts the note-off at twice the
  // row.
  ins.events = std::vector<tTestEvent>{{c.row, 60, 100}, {c.row, 60, 0}};
  song.instruments = {ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  rig.player->Play(0.0f);
  int on = -1, off = -1;
  // The limit lies a tenth beyond the expected note-off, so a lost event ends the loop with -1
  // instead of hanging it. For 1.0 s that is 189 blocks, with the note-off due in block 172.
  for (int b = 0; b < int(2.2 * c.seconds / kBlockSeconds) && off < 0; b++) {
    rig.Render();
    const bool active = rig.AnyActive(0, 60);
    if (active && on < 0) on = b;
    if (!active && on >= 0 && off < 0) off = b;
  }
  // Dividing and cutting off the fraction gives the block whose window holds the time: 5.0 s is
  // 430.66 blocks, so block 430.
  EXPECT_EQ(on, int(c.seconds / kBlockSeconds));
  EXPECT_EQ(off, int(2.0 * c.seconds / kBlockSeconds));
}

// At 90 BPM a row lasts 1/6 s, which binary fractions cannot hold exactly. Its events fall well
// inside their blocks, so rounding does not move them to a neighbour.
INSTANTIATE_TEST_SUITE_P(Tempos, EventTiming,
                         ::testing::Values(tTimingCase{120, 8, 1.0}, tTimingCase{60, 4, 1.0},
                                           tTimingCase{150, 5, 0.5}, tTimingCase{90, 30, 5.0}));

TEST(EventDispatch, WindowIsClosedAtTheSongTimeAndOpenAtItsEnd) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  ins.events = std::vector<tTestEvent>{{0, 60, 100}, {0, 62, 100}};
  song.instruments = {ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  const tF32 end = tF32(kWlBlockFrames) / 44100.0f;  // the end of block 0's window
  // Written into the loaded table so that the event sits exactly on the window's edge, bit for
  // bit, which is what tells a closed end from an open one.
  rig.player->events[0][1].time = end;
  rig.player->Play(0.0f);
  rig.Render();
  EXPECT_TRUE(rig.AnyActive(0, 60));  // at the song time: this block
  EXPECT_FALSE(rig.AnyActive(0, 62));
  rig.Render();
  EXPECT_TRUE(rig.AnyActive(0, 62));  // at the window's end: the next block
}

TEST(EventDispatch, SeekForwardSkipsEventsAndSeekBackPlaysThemAgain) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  ins.events = std::vector<tTestEvent>{{4, 60, 100}};  // 0.5 s
  song.instruments = {ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  rig.player->Play(0.0f);
  // The only event is at 0.5 s, so starting at 0.6 s must pass over it and not play it late. The
  // 100 blocks that follow run to about 1.76 s.
  rig.player->Seek(0.6f);
  for (int b = 0; b < 100; b++) rig.Render();
  EXPECT_FALSE(rig.AnyActive(0, 60));
  EXPECT_TRUE(rig.player->playing);  // Seek leaves the flag alone
  rig.player->Seek(0.45f);
  // Six blocks from 0.45 s reach about 0.52 s, and the event falls in the fifth of them.
  for (int b = 0; b < 6; b++) rig.Render();
  EXPECT_TRUE(rig.AnyActive(0, 60));
  // Seeking cuts held notes.
  rig.player->Seek(0.0f);
  // Checked with no render in between: the seek itself has to cut the note, not the next block.
  EXPECT_FALSE(rig.AnyActive(0, 60));
  EXPECT_FLOAT_EQ(rig.player->GetSongTime(), 0.0f);
}

TEST(EventDispatch, NoteOffReleasesEveryHolderOfThatNoteOnly) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  // Two voices hold note 60 at once and a single note-off follows at row 1. It must release both
  // and leave note 62 held.
  ins.events = std::vector<tTestEvent>{{0, 60, 100}, {0, 60, 80}, {0, 62, 100}, {1, 60, 0}};
  song.instruments = {ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  rig.player->Play(0.0f);
  rig.Render();
  const tWlInstrument* in = rig.player->synth.instruments[0];
  int held60 = 0;
  for (const tWlVoice& v : in->voices) held60 += v.active && v.note == 60;
  EXPECT_EQ(held60, 2);
  while (rig.player->GetSongTime() < 0.13f) rig.Render();  // past row 1
  for (const tWlVoice& v : in->voices) {
    if (v.note == 60 && v.velocity) {
      EXPECT_FALSE(v.active);
      // Row 1 is 0.125 s, in block 10, and the loop above stops after 12 blocks. A short release
      // may have ended by then, so both stages are accepted.
      EXPECT_EQ(v.mod.env1Stage == kWlEnvRelease || v.mod.env1Stage == kWlEnvFinished, true);
    }
  }
  EXPECT_TRUE(rig.AnyActive(0, 62));
}

TEST(EventDispatch, NoteZeroIsNeverDispatched) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  ins.events = std::vector<tTestEvent>{{0, 0, 100}, {1, 0, 127}};
  song.instruments = {ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  rig.player->Play(0.0f);
  // 20 blocks cover about 0.23 s, so the windows of both rows pass. Note 0 must start no voice,
  // even at full velocity.
  for (int b = 0; b < 20; b++) EXPECT_TRUE(AllZero(rig.Render()));
  for (const tWlVoice& v : rig.player->synth.instruments[0]->voices) EXPECT_FALSE(v.active);
}

TEST(Transport, StopReleasesHeldNotesAndPlaySetsTheTime) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  ins.events = std::vector<tTestEvent>{{0, 60, 100}, {0, 67, 100}};
  // Two instruments, so that Stop is seen to reach every loaded slot and not just the first.
  song.instruments = {ins, ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  rig.player->Play(0.0f);
  EXPECT_TRUE(rig.player->IsPlaying());
  rig.Render();
  EXPECT_NEAR(rig.player->GetSongTime(), kBlockSeconds, 1e-6);
  rig.player->Stop();
  EXPECT_FALSE(rig.player->IsPlaying());
  for (tU32 k = 0; k < 2; k++)
    for (const tWlVoice& v : rig.player->synth.instruments[k]->voices) {
      EXPECT_FALSE(v.active);
      // Voices that never got a note were not released, so their envelope stage is not checked.
      // Nothing is rendered after Stop, so the stage must still be release and cannot have
      // finished yet.
      if (v.note == 60 || v.note == 67) {
        EXPECT_EQ(v.mod.env2Stage, tU32(kWlEnvRelease));
      }
    }
  rig.player->Play(3.5f);
  // Play takes the position as it is given, without rounding it to a row or a block.
  EXPECT_FLOAT_EQ(rig.player->GetSongTime(), 3.5f);
}

// Silent players: no song, an empty song, a song of instruments without notes.
TEST(Mix, SilentSongsGiveBlocksOfZeros) {
  tTestSong noInstruments, noNotes;
  noNotes.instruments = {ToneInstrument(), ToneInstrument()};
  // The first entry has no bytes at all, so its data pointer may be null while its length is 0.
  const std::vector<std::vector<uint8_t>> songs = {{}, noInstruments.Bytes(), noNotes.Bytes()};
  for (const auto& bytes : songs) {
    tPlayerRig rig;
    rig.Load(bytes);
    rig.player->Play(0.0f);
    for (int b = 0; b < 10; b++) EXPECT_TRUE(AllZero(rig.Render()));
  }
}

TEST(Mix, InstrumentsAreScaledByElevenAndTheBlockByVolumeTimes2000) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  ins.params[kWlPatchPan] = 20;  // off centre: the channels differ
  ins.events = std::vector<tTestEvent>{{0, 57, 127}};
  song.instruments = {ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  // Volume 0.1 times 2000 is the factor 200 used below. It also keeps the samples inside 16 bits,
  // which the plain casts in the loop rely on because they do not clamp.
  rig.player->SetVolume(0.1f);
  rig.player->Play(0.0f);
  for (int b = 0; b < 10; b++) rig.Render();
  const tWlPlayer& p = *rig.player;
  tI16* block = rig.Render();
  int nonzero = 0;
  for (tU32 i = 0; i < kWlBlockFrames; i++) {
    // The comparison is exact because the song has one instrument: the mix is then its buffer
    // times 11, with no other term and no further rounding.
    EXPECT_EQ(p.mixLeft[i], 11.0f * p.insLeft[i]);
    EXPECT_EQ(p.mixRight[i], 11.0f * p.insRight[i]);
    EXPECT_EQ(block[2 * i], tI16(p.mixLeft[i] * 200.0f));
    EXPECT_EQ(block[2 * i + 1], tI16(p.mixRight[i] * 200.0f));
    nonzero += block[2 * i] != 0;
  }
  // Silence would satisfy every equality in the loop, so most of the 512 left samples have to be
  // nonzero.
  EXPECT_GT(nonzero, 400);
  bool differ = false;
  for (tU32 i = 0; i < kWlBlockFrames; i++) differ |= block[2 * i] != block[2 * i + 1];
  EXPECT_TRUE(differ);
}

TEST(Mix, LoudBlocksClampToSixteenBitsAndSmallValuesTruncateTowardZero) {
  tTestSong song;
  tTestInstrument ins = ToneInstrument();
  ins.events = std::vector<tTestEvent>{{0, 45, 127}, {0, 52, 127}};
  song.instruments = {ins};
  tPlayerRig rig;
  rig.Load(song.Bytes());
  rig.player->Play(0.0f);
  for (int b = 0; b < 10; b++) rig.Render();
  int top = 0, bottom = 0, truncated = 0;
  // The first volume multiplies the mix by 2,000,000, so anything beyond about 0.0164 hits a
  // limit. The second multiplies it by 2, so values below 0.5 become 0.
  for (tF32 volume : {1000.0f, 1e-3f}) {
    rig.player->SetVolume(volume);
    for (int b = 0; b < 4; b++) {
      tI16* block = rig.Render();
      const tWlPlayer& p = *rig.player;
      for (tU32 i = 0; i < kWlBlockFrames; i++) {
        const tF32 s = p.mixLeft[i] * volume * 2000.0f;
        // The clamp must come before the cast, because converting a float outside the 16-bit range
        // is undefined in C++. Truncation takes -0.7 to 0, where rounding down would give -1.
        const tF32 want = s > 32767.0f ? 32767.0f : (s < -32768.0f ? -32768.0f : truncf(s));
        EXPECT_EQ(block[2 * i], tI16(want)) << s;
        top += block[2 * i] == 32767;
        bottom += block[2 * i] == -32768;
        // Exact zeros are left out, so a silent stretch cannot pass for truncation.
        truncated += fabsf(s) < 1.0f && s != 0.0f && block[2 * i] == 0;
      }
    }
  }
  // These counts show that the upper limit, the lower limit and the truncation were all really
  // reached, not just compared on easy samples.
  EXPECT_GT(top, 10);
  EXPECT_GT(bottom, 10);
  EXPECT_GT(truncated, 10);
}

// Damaged songs: more than 32 instruments, cuts anywhere, tempo 0, random bytes.
TEST(DamagedSong, OnlyTheFirst32InstrumentsLoadAndTheLayoutOfTheRestIsHonoured) {
  tTestSong song;
  for (int k = 0; k < 40; k++) {
    tTestInstrument ins = ToneInstrument();
    ins.params[1] = uint8_t(k);
    // The note and the parameter above both encode the index k, so data read from the wrong
    // instrument shows up at once.
    ins.events = std::vector<tTestEvent>{{uint16_t(k), uint8_t(20 + k), 100}};
    song.instruments.push_back(ins);
  }
  // Has to exist before the song is loaded, since the warning is written during the load.
  tLogCapture log;
  tPlayerRig rig;
  rig.Load(song.Bytes());
  tWlPlayer& p = *rig.player;
  ASSERT_EQ(p.instrumentCount, 32u);
  for (tU32 k = 0; k < 32; k++) {
    ASSERT_NE(p.synth.instruments[k], nullptr);
    EXPECT_FLOAT_EQ(p.synth.instruments[k]->params[1], tF32(k) * 0.01f);
    ASSERT_EQ(p.events[k].count, 1u);
    // The parameters of the eight dropped instruments, 8 * 112 = 896 bytes, lie between the last
    // loaded patch and the first event. A loader that worked out the layout from 32 and not 40
    // would read wrong notes here.
    EXPECT_EQ(p.events[k][0].note, 20 + k);
  }
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("40 instruments"), std::string::npos);
  p.Play(0.0f);
  for (int b = 0; b < 3; b++) rig.Render();
}

TEST(DamagedSong, EveryCutLoadsAWholePrefixAndNothingPastIt) {
  const tTestSong song = ThreeInstrumentSong();
  const std::vector<uint8_t> full = song.Bytes();
  tPlayerRig whole;
  whole.Load(full);
  const size_t n = song.instruments.size();
  // The layout in bytes: 4, then a two-byte event count per instrument, then 4, then 112
  // parameters per instrument, then 4, then the events. For three instruments the parameters start
  // at 14 and the events at 354.
  const size_t paramsStart = 8 + 2 * n, eventsStart = 12 + 114 * n;
  tU32 lastInstruments = 0, lastEvents = 0;
  for (size_t cut = 0; cut <= full.size(); cut++) {
    // The prefix in a buffer of its own, so reading past it is a fault the sanitizer sees.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[cut ? cut : 1]);
    std::copy(full.begin(), full.begin() + cut, bytes.get());
    tPlayerRig rig;
    rig.player->LoadSong(bytes.get(), tU32(cut));
    tWlPlayer& p = *rig.player;
    ASSERT_LE(p.instrumentCount, n);
    tU32 events = 0;
    for (tU32 k = 0; k < p.instrumentCount; k++) {
      for (tU32 i = 0; i < 112; i++)
        ASSERT_EQ(p.synth.instruments[k]->params[i], whole.player->synth.instruments[k]->params[i]);
      // Events may be missing at the end of a list, but those that did load must equal the whole
      // song's exactly.
      ASSERT_LE(p.events[k].count, whole.player->events[k].count);
      for (tU32 i = 0; i < p.events[k].count; i++) {
        ASSERT_EQ(p.events[k][i].time, whole.player->events[k][i].time);
        ASSERT_EQ(p.events[k][i].note, whole.player->events[k][i].note);
        ASSERT_EQ(p.events[k][i].velocity, whole.player->events[k][i].velocity);
      }
      events += p.events[k].count;
    }
    for (tU32 k = p.instrumentCount; k < kWlInstrumentSlots; k++) {
      ASSERT_EQ(p.synth.instruments[k], nullptr);
      ASSERT_EQ(p.events[k].count, 0u);
    }
    // Longer cuts never load less.
    ASSERT_GE(p.instrumentCount, lastInstruments) << cut;
    ASSERT_GE(events, lastEvents) << cut;
    lastInstruments = p.instrumentCount;
    lastEvents = events;
    // Instruments appear exactly when their parameters are whole.
    const tU32 expected = cut < paramsStart ? 0 : tU32(std::min(n, (cut - paramsStart) / 112));
    ASSERT_EQ(p.instrumentCount, expected) << cut;
    // No event can be whole before this offset, so the song must play as silence even when its
    // patches did load.
    if (cut < eventsStart) {
      ASSERT_EQ(events, 0u);
      p.Play(0.0f);
      for (int b = 0; b < 3; b++) ASSERT_TRUE(AllZero(rig.Render())) << cut;
    }
  }
  // The last cut is the full song, with 3 + 0 + 2 events. This shows that the loop did reach a
  // complete load.
  EXPECT_EQ(lastEvents, 5u);
  // A cut among the velocities keeps the events before it: one velocity missing.
  tPlayerRig rig;
  // An event takes four bytes, but deltas, notes and velocities are stored as separate runs.
  // Stopping one byte short of the first list's 12 loses only the third velocity, so two events
  // are complete.
  rig.player->LoadSong(full.data(), tU32(eventsStart + 4 * 3 - 1));
  EXPECT_EQ(rig.player->events[0].count, 2u);
}

TEST(DamagedSong, TempoZeroLoadsThePatchesButNeverPlaysANote) {
  tTestSong song = ThreeInstrumentSong();
  // A row would last 15 / bpm seconds, which has no finite value here. The events are still
  // counted, but even those at row 0 must stay silent.
  song.bpm = 0;
  tLogCapture log;
  tPlayerRig rig;
  rig.Load(song.Bytes());
  EXPECT_EQ(rig.player->instrumentCount, 3u);
  EXPECT_EQ(rig.player->events[0].count, 3u);
  rig.player->Play(0.0f);
  for (int b = 0; b < 200; b++) ASSERT_TRUE(AllZero(rig.Render()));
  for (const tWlVoice& v : rig.player->synth.instruments[0]->voices) EXPECT_FALSE(v.active);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("tempo 0"), std::string::npos);
}

TEST(DamagedSong, RandomBlobsLoadWithinTheirCountsAndRender) {
  // A fixed seed makes the same blobs on each run, so a failing round can be repeated.
  std::mt19937 random(4711);
  // One player serves all rounds, so each load also has to clear whatever the blob before it left
  // behind.
  tPlayerRig rig;
  for (int round = 0; round < 300; round++) {
    const size_t length = random() % 6000;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[length + 1]);
    for (size_t i = 0; i < length; i++) bytes[i] = uint8_t(random());
    // A random 16-bit count mostly puts the parameters past the end: 3000 instruments already need
    // 6008 bytes before the first one. Odd rounds therefore use 0 to 47, which lets patches and
    // events load and also goes beyond the 32 slots.
    if (length >= 2 && round % 2) bytes[0] = uint8_t(random() % 48), bytes[1] = 0;  // few
    rig.player->LoadSong(bytes.get(), tU32(length));
    tWlPlayer& p = *rig.player;
    ASSERT_LE(p.instrumentCount, kWlInstrumentSlots);
    // The count is stored low byte first and the shift binds tighter than the or: bytes 44 and 1
    // give 300.
    const tU32 declared = length >= 2 ? bytes[0] | bytes[1] << 8 : 0;
    ASSERT_LE(p.instrumentCount, declared);
    for (tU32 k = 0; k < kWlInstrumentSlots; k++) {
      if (k >= p.instrumentCount) {
        ASSERT_EQ(p.events[k].count, 0u);
        continue;
      }
      // Reading the count is within the buffer, because instrument k loaded and its parameters lie
      // behind all the counts.
      const tU32 count = bytes[4 + 2 * k] | bytes[5 + 2 * k] << 8;
      ASSERT_LE(p.events[k].count, count);
      // Deltas are unsigned, so even random ones can only keep the time or move it forward.
      for (tU32 i = 1; i < p.events[k].count; i++)
        ASSERT_LE(p.events[k][i - 1].time, p.events[k][i].time);
    }
    p.Play(0.0f);
    rig.Render();
  }
}

TEST(DemoSong, LoadsAFileOnceByNameAndForgetsTheNameWhenItCannotBeRead) {
  const std::string path = tProcessTempPath("demo_song_test.tsong");
  const std::vector<uint8_t> bytes = ThreeInstrumentSong().Bytes();
  // The assertion returns from the lambda only, so the test goes on after a failed open and the
  // later checks fail too.
  auto write = [&bytes](const std::string& to) {
    FILE* f = fopen(to.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  write(path);

  tWlDemoSong demo;
  EXPECT_FLOAT_EQ(demo.player.volume, 0.1f);
  EXPECT_EQ(std::string(demo.songName.c_str()), "");
  EXPECT_TRUE(demo.Update(path.c_str(), 0.5f));
  EXPECT_FLOAT_EQ(demo.player.volume, 0.5f);
  EXPECT_EQ(demo.player.instrumentCount, 3u);
  EXPECT_EQ(std::string(demo.songName.c_str()), path);
  // The same name is not read again: a freed song stays freed.
  demo.player.FreeInstruments();
  // Freeing the instruments is the probe for a re-read: had the file been loaded again, the count
  // would be 3. The volume is still applied when the name is unchanged.
  EXPECT_TRUE(demo.Update(path.c_str(), 0.25f));
  EXPECT_EQ(demo.player.instrumentCount, 0u);
  EXPECT_FLOAT_EQ(demo.player.volume, 0.25f);
  // good -> missing -> good: the missing file frees the song and forgets the name, so the good
  // one loads again.
  EXPECT_FALSE(demo.Update("", 0.25f)) << "the empty path names no file";
  EXPECT_TRUE(demo.Update("", 0.25f)) << "and then matches the empty name: nothing is read";
  EXPECT_TRUE(demo.Update(path.c_str(), 0.25f));
  EXPECT_EQ(demo.player.instrumentCount, 3u);
  const std::string missing = testing::TempDir() + "no_such_song.tsong";
  EXPECT_FALSE(demo.Update(missing.c_str(), 0.25f));
  EXPECT_EQ(demo.player.instrumentCount, 0u);
  // The failed name is not kept, so the next call with it finds no match and tries the file again.
  EXPECT_EQ(std::string(demo.songName.c_str()), "");
  EXPECT_FALSE(demo.Update(missing.c_str(), 0.25f)) << "tried again";
  EXPECT_TRUE(demo.Update(path.c_str(), 0.25f));
  EXPECT_EQ(demo.player.instrumentCount, 3u);
  // Whole paths are compared: two long names that differ only after character 259 are two
  // songs, and each is read once.
  std::string dir = testing::TempDir();
  // Three nested names of 100 characters pass 259 in total while each stays within the usual limit
  // for a single name. Each level is made before the next, since mkdir creates one directory at a
  // time.
  for (int i = 0; i < 3; i++) {
    dir += std::string(100, char('a' + i)) + "/";
    mkdir(dir.c_str(), 0700);
  }
  const std::string longPath = dir + "song.tsong";
  const std::string otherLongPath = dir + "song2.tsong";
  // Guards the premise: if the directory were shorter, the two names could differ early and the
  // checks below would prove nothing.
  ASSERT_GT(dir.size(), 259u);
  write(longPath);
  write(otherLongPath);
  EXPECT_TRUE(demo.Update(longPath.c_str(), 0.25f));
  EXPECT_EQ(std::string(demo.songName.c_str()), longPath);
  demo.player.FreeInstruments();
  EXPECT_TRUE(demo.Update(otherLongPath.c_str(), 0.25f));
  // Three instruments after the free mean that the second file was read, so the shared beginning
  // of the two paths was not taken for a match.
  EXPECT_EQ(demo.player.instrumentCount, 3u);
  EXPECT_EQ(std::string(demo.songName.c_str()), otherLongPath);
  demo.player.FreeInstruments();
  EXPECT_TRUE(demo.Update(otherLongPath.c_str(), 0.25f));
  EXPECT_EQ(demo.player.instrumentCount, 0u) << "an unchanged long path is not read again";
  remove(longPath.c_str());
  remove(otherLongPath.c_str());
  remove(path.c_str());
}
