// The capture writer over the video layer: its failures reach the log, its file is complete
// once closed.
#include "utils/videocapture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/video.hpp"
#include "tests/support/log_capture.hpp"

namespace {
// Every test works in a fresh directory, so fixed file names such as "ok.mp4" can't collide
// between tests.
class VideoCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place; dir must be copied from it
    // afterwards.
    char pattern[] = "/tmp/tavrin-capture-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { ASSERT_EQ(std::system(("rm -rf '" + dir + "'").c_str()), 0); }
  std::string dir;
};
}  // namespace

TEST_F(VideoCapture, RefusedOpenAndFailedWritesAreLogged) {
  tLogCapture log;
  tVideoCapture capture;
  const std::string bad = dir + "/no/such/folder.mp4";
  EXPECT_FALSE(capture.Open(bad.c_str(), 320, 180, 30, 1000000, 24000, true));
  EXPECT_TRUE(log.Contains("Video capture: couldn't open '" + bad + "'")) << log.Text();
  EXPECT_FALSE(capture.IsOpen());
  // These tiny buffers suffice only because no file is open: a 320x180 frame would need 57600
  // pixels.
  const tU32 px[4] = {};
  const tI16 pcm[4] = {};
  EXPECT_FALSE(capture.WriteVideoFrame(px));
  EXPECT_FALSE(capture.WriteAudio(pcm, 2));
  EXPECT_TRUE(capture.Close());

  const std::string path = dir + "/ok.mp4";
  // Set before Open and expected to survive it; with 1, the first frame is written and the second
  // fails.
  capture.GetWriter().SetVideoWriteFault(1);
  ASSERT_TRUE(capture.Open(path.c_str(), 16, 16, 30, 200000, 0, false));
  std::vector<tU32> frame(16 * 16, 0x00808080u);
  EXPECT_TRUE(capture.WriteVideoFrame(frame.data()));
  // Forget earlier lines, so the match below can only come from the failed write.
  log.lines.clear();
  EXPECT_FALSE(capture.WriteVideoFrame(frame.data()));
  EXPECT_TRUE(log.Contains("Video capture: ")) << log.Text();
  EXPECT_TRUE(capture.Close());
  tVideo::tFileInfo info;
  ASSERT_TRUE(tVideo::Probe(path.c_str(), info, -1, nullptr));
  // The refused frame must not be counted, and the earlier one must stay readable.
  EXPECT_EQ(info.videoFrames, 1);
}

TEST_F(VideoCapture, DestructionCompletesAnOpenFile) {
  const std::string path = dir + "/left.mp4";
  {
    // No Close here: leaving this block runs the destructor, which must finish the file before
    // Probe reads it.
    tVideoCapture capture;
    ASSERT_TRUE(capture.Open(path.c_str(), 16, 16, 30, 200000, 16000, true));
    std::vector<tU32> frame(16 * 16, 0x00ff0000u);
    // Two channels of 1470 samples; at 30 frames a second that makes 44100 per channel.
    std::vector<tI16> pcm(2 * 1470, 0);
    for (int n = 0; n < 4; n++) {
      ASSERT_TRUE(capture.WriteVideoFrame(frame.data()));
      ASSERT_TRUE(capture.WriteAudio(pcm.data(), 1470));
    }
  }
  tVideo::tFileInfo info;
  ASSERT_TRUE(tVideo::Probe(path.c_str(), info, -1, nullptr));
  EXPECT_EQ(info.videoFrames, 4);
  EXPECT_TRUE(info.hasAudio);
}
