#include "platform/os/os.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(QuitSignalsTest, TermAndIntBecomeOneRequestEach) {
  ASSERT_TRUE(tOs::InstallQuitSignals());
  ASSERT_TRUE(tOs::InstallQuitSignals());  // a second install keeps the one pipe
  const int fd = tOs::QuitSignalDescriptor();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(tOs::QuitSignalDescriptor(), fd);
  EXPECT_FALSE(tOs::TakeQuitSignals());  // nothing waiting yet
  for (int signal : {SIGTERM, SIGINT}) {
    ASSERT_EQ(raise(signal), 0);  // the process lives on: the handler only writes
    EXPECT_TRUE(tOs::TakeQuitSignals()) << signal;
    EXPECT_FALSE(tOs::TakeQuitSignals()) << signal;  // emptied
  }
  // Several requests before anyone looks are one wake-up.
  raise(SIGTERM);
  raise(SIGTERM);
  EXPECT_TRUE(tOs::TakeQuitSignals());
  EXPECT_FALSE(tOs::TakeQuitSignals());
}

TEST(SyncFileTest, BytesAreInTheFileBeforeItCloses) {
  char path[] = "/tmp/tavrin-os-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  FILE* out = fopen(path, "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_GE(fputs("synced", out), 0);
  EXPECT_TRUE(tOs::SyncFile(out));
  // A second reader sees the bytes while the writer still holds them in its stream.
  FILE* in = fopen(path, "rb");
  ASSERT_NE(in, nullptr);
  char text[16] = {};
  EXPECT_EQ(fread(text, 1, sizeof text - 1, in), 6u);
  fclose(in);
  fclose(out);
  remove(path);
  EXPECT_EQ(std::string(text), "synced");
  EXPECT_FALSE(tOs::SyncFile(nullptr));
}

}  // namespace
