/*
 * Checks whole-file access, bit-packed streams and run-length coding, mostly against exact bytes.
 * The file tests prepare their input with WriteRaw, which goes around tFile, so a fault in tFile
 * cannot hide in the fixture. The stream and coder tests pair fixed byte layouts with seeded
 * random round trips: the layouts catch a format change that writer and reader make together, the
 * round trips cover mixed widths and runs.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "system/core.hpp"

namespace {

// The path is the same on every run, so each test passes a name of its own to keep off the others'
// files.
std::string TempPath(const char* name) {
  return std::string(testing::TempDir()) + "tavrin_" + name;
}

void WriteRaw(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

std::vector<tU8> Bytes(const tArray<tU8>& a) { return std::vector<tU8>(a.begin(), a.end()); }

TEST(File, MissingAndEmptyFiles) {
  tFile missing("/nonexistent/dir/file.bin");
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.isOpen);
  tArray<tU8> out;
  // A marker element: the failed read must neither clear the array nor add to it.
  out.Append(42);
  EXPECT_FALSE(tFile::ReadAll("/nonexistent/file", out));
  EXPECT_EQ(out.count, 1u);                // untouched
  EXPECT_FALSE(tFile::ReadAll("/", out));  // a directory is not a readable file

  std::string p = TempPath("empty");
  WriteRaw(p, "");
  tFile empty(p.c_str());
  // An empty file opens successfully; size 0 is not an error.
  EXPECT_TRUE(empty.Open());
  EXPECT_EQ(empty.GetSize(), 0u);
}

TEST(File, ReadsWholeFileFromMemory) {
  std::string p = TempPath("data");
  // The explicit length keeps the zero byte and what follows; a plain literal would end at "abc".
  WriteRaw(p, std::string("abc\0def", 7));
  tFile f(p.c_str());
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(f.GetSize(), 7u);
  char buf[8] = {};
  EXPECT_EQ(f.Read(buf, 4), 4u);
  EXPECT_EQ(std::string(buf, 4), std::string("abc\0", 4));
  // Four of the seven bytes are used up, so a request for 10 returns the 3 left, and the next one
  // returns 0.
  EXPECT_EQ(f.Read(buf, 10), 3u);
  EXPECT_EQ(f.Read(buf, 10), 0u);
  tArray<tU8> all;
  // GetData delivers all seven bytes although the reads above have reached the end.
  EXPECT_EQ(f.GetData(all), 7u);
  EXPECT_EQ(all[6], 'f');
}

TEST(File, ChangedFileIsWrittenBackOnClose) {
  std::string p = TempPath("rewrite");
  WriteRaw(p, "old");
  {
    tFile f(p.c_str());
    ASSERT_TRUE(f.Open());
    // The new contents must be on disk once the scope ends and f is destroyed; ReadAll below
    // depends on that.
    f.SetData("new contents", 12);
  }
  tArray<tU8> back;
  ASSERT_TRUE(tFile::ReadAll(p.c_str(), back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "new contents");
}

TEST(File, FailedWriteLeavesTheOldFile) {
  std::string p = TempPath("keep");
  WriteRaw(p, "good");
  // The temporary cannot be created where a directory stands in its place.
  std::string tmp = p + ".tmp";
  mkdir(tmp.c_str(), 0755);
  EXPECT_FALSE(tFile::WriteAll(p.c_str(), "bad", 3));
  rmdir(tmp.c_str());
  tArray<tU8> back;
  ASSERT_TRUE(tFile::ReadAll(p.c_str(), back));
  EXPECT_EQ(std::string(back.begin(), back.end()), "good");
}

TEST(BitStream, ByteLayouts) {
  tBitStream w;
  // Fields fill a byte from its low bit: 5 takes bits 0 to 2 and 1 lands in bit 3, 5 + 8 = 0x0D.
  // Nothing reaches data until eight bits are together.
  w.WriteBits(5, 3);
  EXPECT_EQ(w.data.count, 0u);
  w.WriteBits(1, 5);
  ASSERT_EQ(w.data.count, 1u);
  EXPECT_EQ(w.data[0], 0x0D);
  // Flush appends a byte even when no bits are pending, hence the trailing zero here and after the
  // U32.
  w.Flush();
  EXPECT_EQ(Bytes(w.data), (std::vector<tU8>{0x0D, 0x00}));

  tBitStream u;
  u.WriteU32(0x12345678);
  u.Flush();
  EXPECT_EQ(Bytes(u.data), (std::vector<tU8>{0x78, 0x56, 0x34, 0x12, 0x00}));
}

TEST(BitStream, ReadsBackWhatWasWritten) {
  tU8 b = 0x0D;
  tBitStream r(&b, 1);
  EXPECT_TRUE(r.reading);
  EXPECT_EQ(r.ReadBits(3), 5u);
  EXPECT_EQ(r.ReadBits(5), 1u);
  EXPECT_EQ(r.ReadBits(0), 0u);

  tBitStream w;
  tRandom rnd(3);
  std::vector<std::pair<tU32, tU32>> fields;
  for (int i = 0; i < 500; i++) {
    tU32 n = rnd.NextInt(1, 32);
    // The value is cut to its width to compare equal after reading. Width 32 has its own mask
    // because shifting a 32-bit value by 32 is undefined.
    tU32 v = rnd.Next() & (n == 32 ? 0xFFFFFFFFu : ((1u << n) - 1));
    fields.push_back({v, n});
    w.WriteBits(v, n);
  }
  w.WriteBit(true);
  w.Flush();
  tBitStream rd(w.data.Data(), w.data.count);
  for (auto& f : fields) ASSERT_EQ(rd.ReadBits(f.second), f.first);
  EXPECT_TRUE(rd.ReadBit());
  EXPECT_FALSE(rd.Overrun());
}

TEST(BitStream, EmptyDataStaysWriterAndOverrunReadsZeros) {
  tBitStream none(nullptr, 0);
  EXPECT_FALSE(none.reading);
  tU8 b = 0xFF;
  tBitStream r(&b, 1);
  EXPECT_EQ(r.ReadU8(), 0xFFu);
  // Using up the last byte exactly is no overrun; only the read beyond it sets the flag.
  EXPECT_FALSE(r.Overrun());
  EXPECT_EQ(r.ReadU32(), 0u);
  EXPECT_TRUE(r.Overrun());
}

TEST(Rle, EncodedForms) {
  tRleCoder rle(0xFF);
  auto enc = [&](std::vector<tU8> in) {
    tArray<tU8> a, out;
    for (tU8 x : in) a.Append(x);
    rle.Encode(a, out);
    return Bytes(out);
  };
  // A run is coded as escape, count, value. Five equal bytes stay literal, and 300 splits into 255
  // + 45 (0x2D) because the count is one byte.
  EXPECT_EQ(enc(std::vector<tU8>(10, 7)), (std::vector<tU8>{0xFF, 0x0A, 0x07}));
  EXPECT_EQ(enc(std::vector<tU8>(5, 7)), std::vector<tU8>(5, 7));
  EXPECT_EQ(enc(std::vector<tU8>(300, 7)), (std::vector<tU8>{0xFF, 0xFF, 0x07, 0xFF, 0x2D, 0x07}));
}

TEST(Rle, RoundTripsArbitraryData) {
  tRleCoder rle(0xFF);
  tRandom rnd(11);
  for (int t = 0; t < 200; t++) {
    tArray<tU8> in, code, back;
    tU32 n = rnd.NextInt(0, 2000);
    for (tU32 i = 0; i < n; i++) {
      // Runs, escape bytes and noise.
      tU8 v = tU8(rnd.NextInt(0, 3) == 0 ? 0xFF : rnd.NextInt(0, 4));
      tU32 run = rnd.NextInt(1, 20);
      for (tU32 k = 0; k < run; k++) in.Append(v);
    }
    rle.Encode(in, code);
    rle.Decode(code, back);
    ASSERT_TRUE(back == in) << t;
  }
}

TEST(Rle, CutOffCodeDecodesSafely) {
  tRleCoder rle(0xFF);
  tArray<tU8> in, out;
  in.Append(1);
  in.Append(0xFF);
  in.Append(3);
  // The escape and count 3 lack their value byte: the incomplete code is dropped and the 1 before
  // it kept.
  EXPECT_TRUE(rle.Decode(in, out));
  EXPECT_EQ(Bytes(out), (std::vector<tU8>{1}));
}

}  // namespace
