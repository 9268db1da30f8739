// The audio layer: the dummy fallback, the cursor and its wait, and on SDL's disk driver (no
// delay) the exact bytes of wrapping writes reaching the file in order.
#include "platform/audio/audio.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

class Ring : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("SDL_AUDIODRIVER"); }
};

}  // namespace

TEST_F(Ring, FallsBackToTheDummyDriverAndItsCursorRuns) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  tAudio::tRing ring;
  ASSERT_TRUE(ring.Open(44100, 176400, 88200));
  EXPECT_TRUE(ring.IsOpen());
  EXPECT_TRUE(ring.FellBack());
  EXPECT_STREQ(ring.DriverName(), "dummy");
  EXPECT_NE(std::string(ring.FallbackReason()), "");
  EXPECT_FALSE(ring.Paced());
  EXPECT_EQ(ring.Size(), 176400u);
  // Paused: the cursor stays.
  EXPECT_FALSE(ring.WaitForCursor(ring.PlayedBytes(), 30000));
  EXPECT_EQ(ring.PlayCursor(), 0u);
  ring.Play();
  EXPECT_TRUE(ring.WaitForCursor(0, 2000000));
  EXPECT_GT(ring.PlayedBytes(), 0u);
  EXPECT_LT(ring.PlayCursor(), 176400u);
  ring.Close();
  EXPECT_FALSE(ring.IsOpen());
  ring.Close();
}

TEST_F(Ring, ANamedDriverThatWorksIsNoFallback) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  tAudio::tRing ring;
  ASSERT_TRUE(ring.Open(44100, 176400, 88200));
  EXPECT_FALSE(ring.FellBack());
  EXPECT_STREQ(ring.DriverName(), "dummy");
}

TEST_F(Ring, WrappingWritesReachTheDiskFileExactlyAndInOrder) {
  const std::string path = testing::TempDir() + std::to_string(getpid()) + "_ring.raw";
  remove(path.c_str());
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  // A small ring and writes of a size that does not divide it: most of them wrap in two.
  constexpr uint32_t kSize = 8192, kChunk = 3000, kTotal = 300 * kChunk;
  std::vector<uint8_t> pattern(kTotal);
  for (uint32_t i = 0; i < kTotal; i++) pattern[i] = uint8_t(1 + (i * 7) % 251);  // never 0
  {
    tAudio::tRing ring;
    ASSERT_TRUE(ring.Open(44100, kSize, 0));  // nothing primed: the device waits for us
    ASSERT_STREQ(ring.DriverName(), "disk");
    EXPECT_TRUE(ring.Paced());
    ring.Play();
    uint64_t written = 0;
    while (written < kTotal) {
      const uint64_t played = ring.PlayedBytes();
      if (written + kChunk - played <= kSize) {
        ring.Write(uint32_t(written % kSize), pattern.data() + written, kChunk);
        written += kChunk;
      } else {
        ASSERT_TRUE(ring.WaitForCursor(played, 5000000));
      }
    }
    while (ring.PlayedBytes() < kTotal)
      ASSERT_TRUE(ring.WaitForCursor(ring.PlayedBytes(), 5000000));
    ring.Close();
  }
  std::vector<uint8_t> file;
  FILE* f = fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) file.insert(file.end(), buf, buf + n);
  fclose(f);
  size_t lead = 0;  // the silence the device took before it was started
  while (lead < file.size() && !file[lead]) lead++;
  EXPECT_EQ(lead % 4, 0u);
  ASSERT_GE(file.size(), lead + kTotal);
  size_t wrong = 0;
  for (uint32_t i = 0; i < kTotal; i++) wrong += file[lead + i] != pattern[i];
  EXPECT_EQ(wrong, 0u);
  remove(path.c_str());
}
