// The video layer: what it refuses, what a written MP4 holds when read back through the
// demuxer and the decoders, and what is left on disk after failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/video.hpp"

namespace {
// Writes small MP4 files with tVideo::tWriter and reads them back with tVideo::Probe, so both
// sides are checked against each other and against known pictures and sound. A writer goes through
// Open, then frames and audio, then Close; until it closes, the data sits under the target name
// plus ".part". Each test gets a fresh folder that is removed afterwards, so the tests can look
// for leftover files without meeting those of another.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class VideoLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to be a writable array, because mkdtemp replaces the X's in place with the name it made.
    char pattern[] = "/tmp/tavrin-video-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    const std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // The name is joined as given, so "missing/out.mp4" points into a subfolder that nobody creates.
  std::string Path(const char* name) const { return dir + "/" + name; }

  // A frame: red (B,G,R,X = 0,0,255,0) above the middle row, blue below.
  static std::vector<uint32_t> RedOverBlue(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    // With a height of 36, rows 0 to 17 are red and 18 to 35 blue. Two different halves make a
    // vertical flip visible, which a single colour would hide.
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < w; x++) px[size_t(y) * w + x] = y < h / 2 ? 0x00ff0000u : 0x000000ffu;
    }
    return px;
  }
  // 1470 frames of a 440 Hz tone per call, at 44.1 kHz.
  static std::vector<int16_t> Tone(uint32_t frames, uint32_t& phase) {
    std::vector<int16_t> pcm(2 * size_t(frames));
    for (uint32_t i = 0; i < frames; i++, phase++) {
      const int16_t s = int16_t(std::lround(8000.0 * std::sin(2 * M_PI * 440.0 * phase / 44100.0)));
      pcm[2 * i] = pcm[2 * i + 1] = s;
    }
    return pcm;
  }

  std::string dir;
};
}  // namespace

TEST_F(VideoLayer, RefusesSizesRatesAndPathsBeforeWritingAnything) {
  struct Case {
    const char* name;
    int w, h, fps;
    int64_t bitRate;
    bool badPath;
  };
  // Each row spoils one thing in an otherwise valid request for 320 by 180 at 30 frames per
  // second, so a refusal can only come from that one value.
  const Case cases[] = {
      {"width 0", 0, 180, 30, 1000000, false},     {"height 0", 320, 0, 30, 1000000, false},
      {"odd width", 321, 180, 30, 1000000, false}, {"odd height", 320, 181, 30, 1000000, false},
      {"fps 0", 320, 180, 0, 1000000, false},      {"bit rate 0", 320, 180, 30, 0, false},
      {"no folder", 320, 180, 30, 1000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for each row, so the error text and the closed state can't be left over from
    // the row before.
    tVideo::tWriter w;
    const std::string path = c.badPath ? Path("missing/out.mp4") : Path("out.mp4");
    EXPECT_FALSE(w.Open(path.c_str(), c.w, c.h, c.fps, c.bitRate, 24000, true));
    EXPECT_FALSE(w.IsOpen());
    EXPECT_FALSE(w.Error().empty());
    EXPECT_FALSE(Exists(path));
    EXPECT_FALSE(Exists(path + ".part"));
    // Four pixels are enough, because a writer that isn't open has to refuse the frame before it
    // reads any.
    const uint32_t px[4] = {};
    EXPECT_FALSE(w.WriteVideoFrame(px));
    // Closing a writer that never opened counts as success, so cleanup code may call Close
    // unconditionally.
    EXPECT_TRUE(w.Close());
  }
}

TEST_F(VideoLayer, VideoAndAudioReadBackAsWritten) {
  const int w = 64, h = 36, fps = 30, frames = 45;
  const std::string path = Path("clip.mp4");
  tVideo::tWriter writer;
  ASSERT_TRUE(writer.Open(path.c_str(), w, h, fps, 2000000, 24000, true)) << writer.Error();
  // Named only once complete.
  EXPECT_TRUE(Exists(path + ".part"));
  EXPECT_FALSE(Exists(path));
  const std::vector<uint32_t> frame = RedOverBlue(w, h);
  uint32_t phase = 0;
  // Each frame's audio is the difference of two running totals, so rounding can't add up over
  // time. At 30 frames per second it is an even 1470, and 45 frames give 66,150 samples.
  int64_t samples = 0;
  for (int n = 0; n < frames; n++) {
    ASSERT_TRUE(writer.WriteVideoFrame(frame.data()));
    // The share of audio that lies under frame n (44,100 / 30 = 1470).
    const uint32_t count = uint32_t(44100 * int64_t(n + 1) / fps - 44100 * int64_t(n) / fps);
    const std::vector<int16_t> pcm = Tone(count, phase);
    ASSERT_TRUE(writer.WriteAudio(pcm.data(), count));
    samples += count;
  }
  EXPECT_EQ(writer.VideoFrames(), frames);
  EXPECT_EQ(writer.AudioSamples(), samples);
  // Has to come before the probe: only Close finishes the file and gives it its final name.
  ASSERT_TRUE(writer.Close()) << writer.Error();
  EXPECT_TRUE(Exists(path));
  EXPECT_FALSE(Exists(path + ".part"));

  tVideo::tFileInfo info;
  std::string error;
  // The 20 asks for that frame's pixels to be decoded; the tests that pass -1 get the numbers
  // without a picture.
  ASSERT_TRUE(tVideo::Probe(path.c_str(), info, 20, &error)) << error;
  EXPECT_NE(info.format.find("mp4"), std::string::npos);
  ASSERT_TRUE(info.hasVideo);
  EXPECT_EQ(info.videoCodec, "h264");
  EXPECT_EQ(info.width, w);
  EXPECT_EQ(info.height, h);
  // The rate is a fraction, and multiplying by the denominator accepts 30/1 and 60/2 alike.
  EXPECT_EQ(info.fpsNum, fps * info.fpsDen);
  EXPECT_EQ(info.videoFrames, frames);
  ASSERT_TRUE(info.hasAudio);
  EXPECT_EQ(info.audioCodec, "aac");
  EXPECT_EQ(info.sampleRate, 44100);
  EXPECT_EQ(info.channels, 2);
  // AAC codes sound in blocks of 1024 samples, so the length may be off by one block, about 0.023
  // seconds.
  EXPECT_NEAR(info.audioSeconds, double(frames) / fps, 1024.0 / 44100.0);
  // Rows top first: red stays on top, blue below (no flip).
  ASSERT_EQ(info.frame.size(), size_t(w) * h);
  auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xff); };
  // Samples rows 9 and 27, well away from the border at row 18, where lossy coding blends the two
  // colours. The limits of 200 and 60 are wide for the same reason.
  const uint32_t top = info.frame[size_t(h / 4) * w + w / 2];
  const uint32_t bottom = info.frame[size_t(3 * h / 4) * w + w / 2];
  EXPECT_GT(channel(top, 16), 200);
  EXPECT_LT(channel(top, 0), 60);
  EXPECT_GT(channel(bottom, 0), 200);
  EXPECT_LT(channel(bottom, 16), 60);
}

TEST_F(VideoLayer, VideoOnlyFileHasNoAudioTrackAndRefusesAudio) {
  const std::string path = Path("silent.mp4");
  tVideo::tWriter writer;
  ASSERT_TRUE(writer.Open(path.c_str(), 32, 32, 25, 500000, 0, false)) << writer.Error();
  const std::vector<uint32_t> frame = RedOverBlue(32, 32);
  const int16_t pcm[4] = {};
  // The refused audio must not spoil the writer: the ten frames after it still have to succeed.
  EXPECT_FALSE(writer.WriteAudio(pcm, 2));
  for (int n = 0; n < 10; n++) ASSERT_TRUE(writer.WriteVideoFrame(frame.data()));
  ASSERT_TRUE(writer.Close());
  tVideo::tFileInfo info;
  ASSERT_TRUE(tVideo::Probe(path.c_str(), info, -1, nullptr));
  EXPECT_FALSE(info.hasAudio);
  EXPECT_EQ(info.videoFrames, 10);
  EXPECT_EQ(info.fpsNum, 25 * info.fpsDen);
  EXPECT_TRUE(info.frame.empty());
}

TEST_F(VideoLayer, AFailingFrameLeavesAFileThatClosesWithTheFramesBefore) {
  const std::string path = Path("cut.mp4");
  tVideo::tWriter writer;
  // Set before Open, so the fault must survive opening. It lets seven frames through and fails the
  // next, which ends the loop with written at 7.
  writer.SetVideoWriteFault(7);
  ASSERT_TRUE(writer.Open(path.c_str(), 32, 32, 30, 500000, 24000, true));
  const std::vector<uint32_t> frame = RedOverBlue(32, 32);
  int written = 0;
  while (writer.WriteVideoFrame(frame.data())) written++;
  EXPECT_EQ(written, 7);
  EXPECT_FALSE(writer.Error().empty());
  // A failed frame doesn't make Close fail: the file is completed with the frames that went in
  // before.
  ASSERT_TRUE(writer.Close());
  tVideo::tFileInfo info;
  ASSERT_TRUE(tVideo::Probe(path.c_str(), info, -1, nullptr));
  EXPECT_EQ(info.videoFrames, 7);
}

TEST_F(VideoLayer, ASecondFileAfterCloseAndAReopenWithoutClose) {
  tVideo::tWriter writer;
  const std::vector<uint32_t> frame = RedOverBlue(16, 16);
  const std::string a = Path("a.mp4"), b = Path("b.mp4");
  ASSERT_TRUE(writer.Open(a.c_str(), 16, 16, 10, 200000, 0, false));
  for (int n = 0; n < 3; n++) ASSERT_TRUE(writer.WriteVideoFrame(frame.data()));
  // Opening again completes the first file.
  ASSERT_TRUE(writer.Open(b.c_str(), 16, 16, 10, 200000, 0, false));
  for (int n = 0; n < 5; n++) ASSERT_TRUE(writer.WriteVideoFrame(frame.data()));
  ASSERT_TRUE(writer.Close());
  tVideo::tFileInfo ia, ib;
  // The first file was never closed by hand, so a readable a.mp4 with three frames shows that the
  // second Open finished it.
  ASSERT_TRUE(tVideo::Probe(a.c_str(), ia, -1, nullptr));
  ASSERT_TRUE(tVideo::Probe(b.c_str(), ib, -1, nullptr));
  EXPECT_EQ(ia.videoFrames, 3);
  EXPECT_EQ(ib.videoFrames, 5);
}

TEST_F(VideoLayer, ProbeOfAMissingOrDamagedFileFails) {
  std::string error;
  tVideo::tFileInfo info;
  EXPECT_FALSE(tVideo::Probe(Path("none.mp4").c_str(), info, -1, &error));
  EXPECT_FALSE(error.empty());
  FILE* f = std::fopen(Path("junk.mp4").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("not a video at all", f);
  std::fclose(f);
  // Without clearing, the text from the missing file would satisfy the last check even if the junk
  // file gave no reason.
  error.clear();
  EXPECT_FALSE(tVideo::Probe(Path("junk.mp4").c_str(), info, -1, &error));
  EXPECT_FALSE(error.empty());
}
