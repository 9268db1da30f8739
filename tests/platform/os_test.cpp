#include "platform/os/os.hpp"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The sanitizers bring an allocator of their own, which takes no malloc options.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRIN_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TAVRIN_OWN_ALLOCATOR 1
#endif
#endif

TEST(TuneHeapTest, FreedBlocksAtTheTopStayWithTheProcess) {
#ifdef TAVRIN_OWN_ALLOCATOR
  GTEST_SKIP() << "the sanitizer's allocator ignores malloc's options";
#endif
  tOs::TuneHeap();
  // 16 MiB in blocks below the size that gets a mapping of its own: they come from the heap
  // top, and freeing them all leaves 16 MiB free there, which the default trim gives back.
  const size_t kBlock = 100 << 10;
  std::vector<void*> blocks;
  for (int i = 0; i < 160; i++) {
    void* p = malloc(kBlock);
    ASSERT_NE(p, nullptr);
    memset(p, i, kBlock);
    blocks.push_back(p);
  }
  const size_t held = mallinfo2().arena;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
  EXPECT_GE(mallinfo2().arena, held);  // nothing went back to the system
  EXPECT_GE(held, size_t(160) * kBlock);
}

}  // namespace
