/*
 * Exports small documents as a packed demo script, decodes the bytes again and compares them with
 * what was put in. ScriptReader splits the data into its twelve streams and decodes single values;
 * TreeReader builds on it to rebuild nested operator records. Values carry no names or types in
 * the streams, so the reader must ask for them in exactly the order they were written. The last
 * tests cover the script and header files on disk, including what remains after a failed write.
 */
#include "opstacking/demoexport.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/path.hpp"
#include "opstacking/demodoc.hpp"
#include "tests/support/log_capture.hpp"

namespace {

typedef std::vector<uint8_t> Bytes;

// Reads the output the way the separate player does: splits the twelve streams and decodes
// values from them in writing order. Every read is bounds-checked; a read past a stream's
// contents (its extra zero byte excluded) sets failed.
struct ScriptReader {
  Bytes streams[12];
  // Next unread byte of each stream. The streams advance independently, so order matters only
  // among values that share a stream.
  size_t pos[12] = {};
  // Once set it stays set. Reads past the end then return zeros, so loops driven by decoded counts
  // test it to stop.
  bool failed = false;

  // False when the framing is wrong: lengths, the extra zero byte of each stream, the final
  // zero byte, or bytes left over.
  bool Parse(const tArray<tU8>& data) {
    size_t p = 0;
    for (int s = 0; s < 12; s++) {
      if (p + 4 > data.count) return false;
      // The length is little-endian and includes the extra zero byte, so even an empty stream has
      // length 1 and 0 is a framing error.
      uint32_t n = uint32_t(data[p]) | uint32_t(data[p + 1]) << 8 | uint32_t(data[p + 2]) << 16 |
                   uint32_t(data[p + 3]) << 24;
      p += 4;
      if (n == 0 || p + n > data.count) return false;
      streams[s].assign(data.Data() + p, data.Data() + p + n);
      if (streams[s].back() != 0) return false;
      // Dropping the extra zero makes the stream sizes equal the written contents, which the tests
      // compare directly.
      streams[s].pop_back();
      p += n;
    }
    // Exactly one byte may remain, and it must be zero.
    return p + 1 == data.count && data[p] == 0;
  }
  uint8_t Byte(int s) {
    if (pos[s] >= streams[s].size()) {
      failed = true;
      return 0;
    }
    return streams[s][pos[s]++];
  }
  // Seven bits per group, lowest first, with group i taken from stream 1 + i; a set top bit
  // announces another group. For 300, stream 1 holds 0xAC, which is 44 plus the continue bit, and
  // stream 2 holds 2: 44 + 2 x 128 = 300.
  uint32_t VarUint() {
    uint32_t v = 0;
    for (int i = 0; i < 5; i++) {
      uint8_t b = Byte(1 + i);
      v |= uint32_t(b & 0x7F) << (7 * i);
      if (!(b & 0x80)) return v;
    }
    // A fifth group that still announces another cannot belong to a 32-bit value.
    failed = true;
    return v;
  }
  float Bits(uint32_t b) {
    float f;
    // Copying the bytes reinterprets them without breaking the aliasing rules a pointer cast would
    // violate.
    memcpy(&f, &b, 4);
    return f;
  }
  float RawFloat() {
    uint32_t b = 0;
    // The four bytes lie in streams 6 to 9, lowest first, so -2.5 (0xC0200000) is spread as 00,
    // 00, 20, C0.
    for (int k = 0; k < 4; k++) b |= uint32_t(Byte(6 + k)) << (8 * k);
    return Bits(b);
  }
  // The first byte selects the form. 0, 254 and 255 stand for 0, 1 and -1; 1 to 8 mean a signed
  // byte divided by a scale; 9 to 16 a 16-bit integer divided by a scale; any other byte is itself
  // the exponent of a 24-bit float. The bytes 6, 25 give 25 / scales[5] = 25 / 100 = 0.25.
  float CompactFloat() {
    static const float scales[8] = {0.001f, 0.01f, 0.1f, 1, 10, 100, 1000, 10000};
    uint8_t c = Byte(0);
    if (c == 0) return 0;
    if (c == 254) return 1;
    if (c == 255) return -1;
    if (c <= 8) return float(int8_t(Byte(0))) / scales[c - 1];
    // Narrowing to 16 bits and then reading them as signed restores negative numbers: 0xFFFF
    // becomes -1.
    if (c <= 16) return float(int16_t(uint16_t(VarUint()))) / scales[c - 9];
    uint32_t w = uint32_t(Byte(7)) | uint32_t(Byte(8)) << 8;
    // Bit 0 of the word is the sign and its upper 15 bits are the top of the mantissa. For 1/3 the
    // exponent byte is 0x7D and the word 0x5554, which rebuild 0x3EAAAA00.
    return Bits(uint32_t(c) << 23 | (w & 0xFFFE) << 7 | (w & 1) << 31);
  }
  std::string String() {
    std::string s;
    // The terminating zero is consumed but not kept, so a null string and an empty one read back
    // alike.
    for (uint8_t c; (c = Byte(10)) != 0 && !failed;) s += char(c);
    return s;
  }
  Bytes Raw(uint32_t n) {
    Bytes b;
    // Testing failed in the loop keeps a wrong length from running through billions of reads.
    for (uint32_t i = 0; i < n && !failed; i++) b.push_back(Byte(11));
    return b;
  }
  // Finds the opposite of failed: bytes that were written but that no read asked for.
  bool AllRead() const {
    for (int s = 0; s < 12; s++) {
      if (pos[s] != streams[s].size()) return false;
    }
    return true;
  }
};

// One operator record as the player rebuilds it.
struct Record {
  int tag = -1;        // 0 reference, 1 none, else typeId + 3
  uint32_t index = 0;  // export index: the reference's, or the record's own position + 1
  std::vector<float> floats;
  std::vector<uint32_t> ints;
  std::vector<std::string> strings;
  // Record is still incomplete here; std::vector has allowed that as an element type since C++17.
  std::vector<Record> links, inputs, scriptRefs;
  std::vector<std::vector<std::pair<float, float>>> pathKeys;  // per channel (time, value)
  uint32_t localCount = 0;
  Bytes code;
};

struct TreeReader : ScriptReader {
  // Counts the full records read so far. References point at these numbers, so the count must
  // advance in the same order as the writer's.
  uint32_t written = 0;

  // Reads one operator with everything below it, recursing for links, inputs and script
  // references. Parameters come grouped by kind, not in declaration order, hence one pass over the
  // descriptor for each kind.
  Record ReadOp() {
    Record r;
    r.tag = Byte(0);
    if (r.tag == tDST_REFERENCE) r.index = VarUint();
    // References and empty slots end here; they have no parameters and take no number.
    if (r.tag < tDST_OP_BASE || failed) return r;
    const tOpDescriptor* d = FindOpDescriptorById(uint32_t(r.tag - tDST_OP_BASE));
    if (!d) {
      // Without a descriptor the parameter layout is unknown, and nothing after this tag could be
      // read in step.
      failed = true;
      return r;
    }
    // The number is taken before the children are read, so a parent comes before its inputs: in a
    // plain stack the top record is 1 and its input 2.
    r.index = ++written;
    tU32 n = GetOpParamCount(*d);
    for (tU32 i = 0; i < n; i++) {
      if (GetParamKind(d->params[i].type) == tParamKind::Float)
        for (tU32 c = 0; c < GetParamComponents(d->params[i].type); c++)
          r.floats.push_back(RawFloat());
    }
    for (tU32 i = 0; i < n; i++) {
      if (GetParamKind(d->params[i].type) == tParamKind::Int)
        for (tU32 c = 0; c < GetParamComponents(d->params[i].type); c++)
          r.ints.push_back(VarUint());
    }
    for (tU32 i = 0; i < n; i++) {
      if (GetParamKind(d->params[i].type) == tParamKind::Color)
        for (int c = 0; c < 4; c++) r.ints.push_back(Byte(0));
    }
    for (tU32 i = 0; i < n; i++) {
      // Selected by storage and not by kind, which brings back both the demo's name and its song
      // path.
      if (GetParamStorage(d->params[i].type) == tParamStorage::String)
        r.strings.push_back(String());
    }
    for (tU32 i = 0; i < n; i++) {
      if (GetParamKind(d->params[i].type) != tParamKind::Path) continue;
      uint8_t channels = Byte(0);
      for (uint8_t c = 0; c < channels && !failed; c++) {
        uint32_t keys = VarUint();
        std::vector<std::pair<float, float>> ch;
        for (uint32_t k = 0; k < keys && !failed; k++) {
          // Consumed but not stored: leaving it unread would shift the values that follow in
          // stream 0.
          Byte(0);  // interpolation
          float t = CompactFloat();
          ch.push_back({t, CompactFloat()});
        }
        r.pathKeys.push_back(ch);
      }
    }
    for (tU32 i = 0; i < n; i++) {
      // Links come before the stacked inputs, which also decides which record gets the lower
      // number.
      if (GetParamKind(d->params[i].type) == tParamKind::Link) r.links.push_back(ReadOp());
    }
    for (;;) {
      if (failed) return r;
      // Inputs have no count, so the next tag is peeked at without consuming it. At the end of the
      // stream the peek gives 0, ReadOp then runs into the failed flag and the loop ends.
      uint8_t next = streams[0].size() > pos[0] ? streams[0][pos[0]] : 0;
      if (next == tDST_END_INPUTS || next == tDST_END_INPUTS_REFS) break;
      r.inputs.push_back(ReadOp());
    }
    // Consumes the end marker. One of its two forms announces a counted list of the operators the
    // script refers to.
    if (Byte(0) == tDST_END_INPUTS_REFS) {
      uint32_t count = VarUint();
      for (uint32_t i = 0; i < count && !failed; i++) r.scriptRefs.push_back(ReadOp());
    }
    // The local count and the code length are both varints and share streams, so these two lines
    // cannot be swapped.
    r.localCount = VarUint();
    r.code = Raw(VarUint());
    return r;
  }
};

uint32_t BitsOf(float f) {
  uint32_t b;
  memcpy(&b, &f, 4);
  return b;
}

// The stream contents one writer call produced (extra zero bytes removed).
template <class Write>
ScriptReader WriteOne(Write write) {
  tDemoScriptWriter w;
  write(w);
  ScriptReader r;
  // EXPECT is used because ASSERT returns without a value and so does not compile in a function
  // that returns one.
  EXPECT_TRUE(r.Parse(w.GetData()));
  return r;
}

// ---------------------------------------------------------------------------------------------
// Value encodings
// ---------------------------------------------------------------------------------------------

TEST(DemoScriptWriter, CompactFloatCodes) {
  struct Case {
    float x;
    // Expected contents of the streams a compact float can start in; s1 and s2 receive the varint
    // of the 16-bit form.
    Bytes s0, s1, s2, s7, s8;
  };
  // The code is the scale's position plus 1 for a one-byte integer or plus 9 for a 16-bit one.
  // 5000 is 5 at scale 0.001, position 0, so it becomes 1, 5. 0.3333 needs 3333 at scale 10000,
  // position 7, so its code is 16.
  const Case cases[] = {
      {0.0f, {0}, {}, {}, {}, {}},
      {1.0f, {254}, {}, {}, {}, {}},
      {-1.0f, {255}, {}, {}, {}, {}},
      {0.25f, {6, 25}, {}, {}, {}, {}},
      {1000.5f, {13}, {0x95}, {0x4E}, {}, {}},  // 10005 at scale 10
      {0.3333f, {16}, {0x85}, {0x1A}, {}, {}},  // 3333 at scale 10000
      {-2.5f, {5, 0xE7}, {}, {}, {}, {}},       // -25 at scale 10
      {5000.0f, {1, 5}, {}, {}, {}, {}},        // the coarsest exact scale wins
      {0.5f, {5, 5}, {}, {}, {}, {}},
      {1.0f / 3.0f, {0x7D}, {}, {}, {0x54}, {0x55}},  // 24-bit form
      {-1.0f / 3.0f, {0x7D}, {}, {}, {0x55}, {0x55}},
      {123.456f, {0x85}, {}, {}, {0xD2}, {0xED}},
      {0.001f, {7, 1}, {}, {}, {}, {}},  // scales that round it to 0 are passed over
      {0.004f, {7, 4}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    ScriptReader r = WriteOne([&](tDemoScriptWriter& w) { w.WriteFloat(c.x); });
    EXPECT_EQ(r.streams[0], c.s0) << c.x;
    EXPECT_EQ(r.streams[1], c.s1) << c.x;
    EXPECT_EQ(r.streams[2], c.s2) << c.x;
    EXPECT_EQ(r.streams[7], c.s7) << c.x;
    EXPECT_EQ(r.streams[8], c.s8) << c.x;
  }
}

TEST(DemoScriptWriter, CompactFloatsReadBackWithinTheirPrecision) {
  // The 24-bit form keeps 15 mantissa bits; the scaled forms are closer still.
  const float mantissas[] = {1.0f, 1.5f, 2.5f, 4.0f, 3.14159f, 7.77f, 9.999f};
  std::vector<float> values = {0.001f, 0.004f, 0.0005f, 1e-5f, 0.007f, 12345.678f, 1.0f / 3.0f};
  // Nineteen powers of ten with seven mantissas and both signs pass through the different forms.
  for (int e = -9; e <= 9; e++) {
    for (float m : mantissas) {
      float x = m * std::pow(10.0f, float(e));
      values.push_back(x);
      values.push_back(-x);
    }
  }
  tDemoScriptWriter w;
  // All the values share one writer, so a single value of the wrong length would spoil those after
  // it.
  for (float x : values) w.WriteFloat(x);
  ScriptReader r;
  ASSERT_TRUE(r.Parse(w.GetData()));
  for (float x : values) {
    float back = r.CompactFloat();
    // Dropping eight mantissa bits loses less than 2^-15 of the value, about 3.05e-5; the limit
    // lies just above that.
    EXPECT_LE(std::fabs(back - x), std::fabs(x) * 3.1e-5f) << x << " came back as " << back;
  }
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(r.AllRead());
}

TEST(DemoScriptWriter, ValuesACodeWouldShadowKeepTheReaderInStep) {
  const float inf = INFINITY;
  struct Case {
    float x;
    float expect;
  };
  // In the 24-bit form the exponent byte doubles as the code, so exponents 0 to 16, 254 and 255
  // would be taken for other forms. Tiny values and NaN become 0, and huge ones are clamped to
  // exponent 253.
  const Case cases[] = {
      {1e-35f, 0.0f},        // exponent byte 11
      {NAN, 0.0f},           // exponent byte 255
      {inf, 1.7014116e38f},  // clamped to the largest 24-bit magnitude
      {-3e38f, -1.7014116e38f},
  };
  for (const Case& c : cases) {
    tDemoScriptWriter w;
    w.WriteFloat(c.x);
    // A known value follows each special one; it reads back correctly only if the first took
    // exactly its own bytes.
    w.WriteFloat(0.25f);
    ScriptReader r;
    ASSERT_TRUE(r.Parse(w.GetData()));
    float back = r.CompactFloat();
    EXPECT_LE(std::fabs(back - c.expect), std::fabs(c.expect) * 3.1e-5f) << c.x;
    EXPECT_EQ(r.CompactFloat(), 0.25f) << "the value after " << c.x;
    EXPECT_TRUE(r.AllRead());
  }
}

TEST(DemoScriptWriter, Float24LayoutDropsTheEightLowestMantissaBits) {
  // None of these has a short scaled form, and their exponents avoid the reserved codes. 3.0e-33
  // has exponent byte 18, close above the last scaled code, 16.
  const float values[] = {1.0f / 3.0f, -1.0f / 3.0f, 123.456f, -7.1e-20f, 6.5e30f, 3.0e-33f};
  for (float x : values) {
    ScriptReader r = WriteOne([&](tDemoScriptWriter& w) { w.WriteFloat(x); });
    uint32_t b = BitsOf(x);
    ASSERT_EQ(r.streams[0].size(), 1u) << x;
    ASSERT_EQ(r.streams[7].size(), 1u) << x;
    ASSERT_EQ(r.streams[8].size(), 1u) << x;
    EXPECT_EQ(r.streams[0][0], (b >> 23) & 0xFF) << x;
    uint32_t word = uint32_t(r.streams[7][0]) | uint32_t(r.streams[8][0]) << 8;
    EXPECT_EQ(word & 1, b >> 31) << x;
    uint32_t rebuilt = uint32_t(r.streams[0][0]) << 23 | (word & 0xFFFE) << 7 | (word & 1) << 31;
    // Comparing with the low byte masked off shows that the mantissa is cut off, not rounded.
    EXPECT_EQ(rebuilt, b & 0xFFFFFF00u) << x;
  }
}

TEST(DemoScriptWriter, VarintGroupsGoToSuccessiveStreams) {
  struct Case {
    uint32_t v;
    std::vector<Bytes> groups;  // streams 1, 2, ...
  };
  // -1 is written as its unsigned bit pattern: four groups of seven ones, then the four bits left
  // over as 0x0F. Negative integers therefore take all five streams.
  const Case cases[] = {
      {0, {{0}}},
      {127, {{127}}},
      {128, {{0x80}, {0x01}}},
      {300, {{0xAC}, {0x02}}},
      {uint32_t(-1), {{0xFF}, {0xFF}, {0xFF}, {0xFF}, {0x0F}}},
  };
  for (const Case& c : cases) {
    ScriptReader r = WriteOne([&](tDemoScriptWriter& w) { w.WriteInt(tI32(c.v)); });
    for (size_t s = 0; s < 5; s++) {
      // Groups the value does not need must leave their streams empty, without padding.
      Bytes expect = s < c.groups.size() ? c.groups[s] : Bytes();
      EXPECT_EQ(r.streams[1 + s], expect) << c.v << " stream " << 1 + s;
    }
    EXPECT_EQ(r.VarUint(), c.v);
  }
}

TEST(DemoScriptWriter, OtherValuesAndTheFraming) {
  tDemoScriptWriter w;
  w.WriteRawFloat(-2.5f);  // 0xC0200000
  w.WriteString("ab");
  w.WriteString(nullptr);
  const uint8_t block[3] = {9, 8, 7};
  w.WriteBytes(block, 3);
  w.WriteU8(200);
  tArray<tU8> data = w.GetData();
  ScriptReader r;
  ASSERT_TRUE(r.Parse(data));
  EXPECT_EQ(r.streams[0], Bytes({200}));
  // The block's length goes out as a varint in stream 1 while its bytes go to stream 11.
  EXPECT_EQ(r.streams[1], Bytes({3}));
  EXPECT_EQ(r.streams[6], Bytes({0x00}));
  EXPECT_EQ(r.streams[7], Bytes({0x00}));
  EXPECT_EQ(r.streams[8], Bytes({0x20}));
  EXPECT_EQ(r.streams[9], Bytes({0xC0}));
  EXPECT_EQ(r.streams[10], Bytes({'a', 'b', 0, 0}));
  EXPECT_EQ(r.streams[11], Bytes({9, 8, 7}));
  // Each stream: length word, contents, extra zero byte; then the final zero byte.
  EXPECT_EQ(data.count, 12u * 5u + 1 + (1 + 1 + 4 + 4 + 3));
  EXPECT_TRUE(data == w.GetData()) << "a second call answers the same bytes";
}

// ---------------------------------------------------------------------------------------------
// Documents
// ---------------------------------------------------------------------------------------------

class DemoExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tDemoDoc::Create();
    page = g_demoDoc->AddPage();
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a literal.
    char tmpl[] = "/tmp/tavrin-export-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    tDemoDoc::Destroy();
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Operators are four cells wide and one high by default, so those at the same x in neighbouring
  // rows stack. An explicit id serves tests that need a particular one.
  tOp* Add(const char* opClass, const char* name, tI32 x, tI32 y, tID id = 0, tI32 width = 4) {
    tOp* op = page->AddOp(opClass, name, tPoint(x, y), tPoint(width, 1), id);
    EXPECT_NE(op, nullptr) << opClass << " " << name;
    return op;
  }
  tArray<tU8> Export(tOp* production, tOp* precalc, tString* defines = nullptr) {
    tDemoScriptWriter w;
    g_demoDoc->ExportScript(production, precalc, w);
    // The export must leave both work lists empty, or the next export would carry on with old
    // numbers and files.
    EXPECT_EQ(g_demoDoc->exportOps.count, 0u);
    EXPECT_EQ(g_demoDoc->exportFiles.count, 0u);
    // Has to come from the writer that did the export, since the defines depend on which types it
    // wrote.
    if (defines) *defines = w.WriteConfigDefines();
    return w.GetData();
  }
  std::string Path(const char* name) const { return dir + "/" + name; }
  // A file that cannot be opened gives an empty string, so tests that need a file to be absent use
  // access() instead.
  static std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
  }

  tOpPage* page = nullptr;
  std::string dir;
};

// A scene operator alone: stream 0 holds its tag, the end of its inputs and "no precalc";
// stream 1 its local count, its empty bytecode block and the empty file section.
const Bytes kSceneOnly = {
    4, 0, 0, 0, 157, 2, 1, 0,  // stream 0
    4, 0, 0, 0, 0,   0, 0, 0,  // stream 1
    1, 0, 0, 0, 0,   1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0,
    1, 0, 0, 0, 0,   1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0,
    0,  // final byte
};

TEST_F(DemoExportTest, HeaderTextOfASmallDocument) {
  tOp* scene = Add("Misc", "Scene", 0, 0);
  tString defines;
  tArray<tU8> data = Export(scene, nullptr, &defines);
  // 8 bytes each for streams 0 and 1, 5 for each of the ten empty ones and the final zero: 16 + 50
  // + 1 = 67.
  ASSERT_EQ(data.count, kSceneOnly.size());
  EXPECT_EQ(Bytes(data.Data(), data.Data() + data.count), kSceneOnly);

  // Every type but the one used, in table order, spelled in upper case with '_' for blanks.
  std::vector<std::string> lines;
  std::stringstream in(defines.c_str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), kOpDescriptorCount - 1);
  EXPECT_EQ(defines[defines.Length() - 1], '\n');
  // The first and last lines fix the table order; the checks below pick names with blanks and
  // digits.
  EXPECT_EQ(lines.front(), "#define tCFG_NO_BITMAP_FILL");
  EXPECT_EQ(lines.back(), "#define tCFG_NO_EFFECT_CLOUDS");
  auto has = [&](const char* l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("#define tCFG_NO_BITMAP_ROTO_ZOOM"));
  EXPECT_TRUE(has("#define tCFG_NO_MESH_TEXT_3D"));
  EXPECT_TRUE(has("#define tCFG_NO_MISC_NOP"));
  EXPECT_TRUE(has("#define tCFG_NO_CITY_LOT_SUBDIVISION"));
  EXPECT_FALSE(has("#define tCFG_NO_MISC_SCENE"));

  std::string expect =
      "#ifndef tDEMO_SCRIPT_OP_DEFS_HPP\n#define tDEMO_SCRIPT_OP_DEFS_HPP\n\n" +
      std::string(defines.c_str()) +
      "\nconst unsigned char tDEMO_SCRIPT[67] =\n{\n"
      "    0x04, 0x00, 0x00, 0x00, 0x9d, 0x02, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, "
      "0x00, 0x00, \n"
      "    0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, "
      "0x00, 0x01, \n"
      "    0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, "
      "0x01, 0x00, \n"
      "    0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, "
      "0x00, 0x00, \n"
      "    0x00, 0x00, 0x00, \n};\n\n#endif";
  EXPECT_EQ(std::string(tMakeDemoScriptHeader(data, defines).c_str()), expect);

  // Written beside the script, byte for byte.
  tString error;
  std::string script = Path("demo.tscr");
  // The scene has no model above it, but ConnectPages has not run and so no error is set. After
  // ConnectPages the same choice is refused, as ExportRefusesBadOperatorChoices shows.
  ASSERT_TRUE(tExportDemoScript(scene, nullptr, script.c_str(), error)) << error.c_str();
  EXPECT_EQ(ReadText(script), std::string(kSceneOnly.begin(), kSceneOnly.end()));
  EXPECT_EQ(ReadText(script + ".hpp"), expect);
}

TEST_F(DemoExportTest, HeaderBreaksAfterEverySixteenthByte) {
  tArray<tU8> data;
  // Multiples of 17 run from 0x00 to 0xff, with both hex digits equal in each. After a full row
  // the break and the indent are written even though no byte follows.
  for (int i = 0; i < 16; i++) data.Append(tU8(i * 17));
  EXPECT_EQ(std::string(tMakeDemoScriptHeader(data, "").c_str()),
            "#ifndef tDEMO_SCRIPT_OP_DEFS_HPP\n#define tDEMO_SCRIPT_OP_DEFS_HPP\n\n"
            "\nconst unsigned char tDEMO_SCRIPT[16] =\n{\n"
            "    0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, "
            "0xdd, 0xee, 0xff, \n    \n};\n\n#endif");
}

// A small demo: cube -> model -> transform (script reads the path "spin") -> scene -> camera
// (linked to a POV) -> sequencer entry -> demo (with an embedded song file).
struct Sample {
  // Plain pointers into the page, which owns the operators; they last as long as the document.
  tOp *cube, *model, *transform, *scene, *camera, *entry, *demo, *pov, *path;
};

// The column at x = 0 forms one stack from the cube down to the demo. The POV and the path stand
// apart at x = 10 and are reached by a link and by the script, so their records prove that those
// routes are exported.
Sample BuildSample(tOpPage* page, const std::string& song) {
  Sample s;
  auto at = [&](const char* c, const char* n, tI32 x, tI32 y) {
    return page->AddOp(c, n, tPoint(x, y), tPoint(4, 1));
  };
  s.cube = at("Mesh", "Cube", 0, 0);
  s.model = at("Model", "Model", 0, 1);
  s.transform = at("Model", "Transform", 0, 2);
  s.scene = at("Misc", "Scene", 0, 3);
  s.camera = at("Effect", "Camera", 0, 4);
  s.entry = at("Sequencer", "Scene", 0, 5);
  s.demo = at("Misc", "Demo", 0, 6);
  s.pov = at("Misc", "POV", 10, 0);
  s.path = at("Misc", "Path", 10, 2);
  // The script looks the path up by this name, so the two spellings must agree.
  s.path->userName = "spin";
  tPath* p = s.path->pathValues[0];
  // Keys go into channel 1 while the other channels stay empty, which shows whether empty channels
  // are written too.
  p->channels[1].AddKey(0.0f, 0.001f, tPATH_LINEAR);
  p->channels[1].AddKey(10.0f, 6.2831853f, tPATH_STEP);
  s.camera->SetLink(0, s.pov->id);
  s.pov->GetFloatBase(4)[0] = 60.0f;
  s.demo->SetString(1, "Sample");
  s.demo->SetString(2, song.c_str());
  g_demoDoc->ConnectPages();
  EXPECT_EQ(s.transform->CompileScript("Rotate = path(\"spin\", time, 0);"), tString(""));
  return s;
}

TEST_F(DemoExportTest, TwoExportsOfOneDocumentAreByteIdentical) {
  WriteText(Path("song.bin"), "SONG");
  Sample s = BuildSample(page, Path("song.bin"));
  tString d1, d2;
  // The cube is the precalc operator and also sits at the bottom of the demo's stack, so it is
  // reached twice in one export.
  tArray<tU8> first = Export(s.demo, s.cube, &d1);
  tArray<tU8> second = Export(s.demo, s.cube, &d2);
  EXPECT_TRUE(first == second);
  EXPECT_EQ(d1, d2);

  // The whole tree reads back in step, with the embedded file at the end.
  TreeReader r;
  ASSERT_TRUE(r.Parse(first));
  // The production tree comes first and the precalc operator second, both from the same streams.
  Record demo = r.ReadOp();
  Record precalc = r.ReadOp();
  EXPECT_EQ(demo.tag, 150 + 3);
  EXPECT_EQ(demo.strings, std::vector<std::string>({"Sample", Path("song.bin")}));
  EXPECT_EQ(precalc.tag, tDST_REFERENCE) << "the cube was written inside the demo";
  // Numbers follow the reading order: demo 1, entry 2, camera 3, its linked POV 4, scene 5,
  // transform 6, model 7, cube 8.
  EXPECT_EQ(precalc.index, 8u);
  // The file section comes after both trees: a count, then the hash of the name, the size and the
  // contents of each file.
  ASSERT_EQ(r.VarUint(), 1u);
  EXPECT_EQ(r.VarUint(), tDemoScriptFileHash(Path("song.bin").c_str()));
  ASSERT_EQ(r.VarUint(), 4u);
  EXPECT_EQ(r.Raw(4), Bytes({'S', 'O', 'N', 'G'}));
  EXPECT_FALSE(r.failed);
  EXPECT_TRUE(r.AllRead());
  EXPECT_NE(d1.c_str(), std::string());
  EXPECT_EQ(std::string(d1.c_str()).find("tCFG_NO_MISC_DEMO"), std::string::npos);
  // The line feed in the search text makes the whole name match, not just the start of a longer
  // one.
  EXPECT_NE(std::string(d1.c_str()).find("tCFG_NO_MISC_STORE\n"), std::string::npos);
}

TEST_F(DemoExportTest, ScriptReferencedOperatorIsWrittenBeforeTheScript) {
  Sample s = BuildSample(page, "");
  ASSERT_EQ(s.transform->script.opRefs.count, 1u);
  tArray<tU8> data = Export(s.demo, nullptr);
  TreeReader r;
  ASSERT_TRUE(r.Parse(data));
  Record demo = r.ReadOp();
  ASSERT_FALSE(r.failed);
  // demo <- entry <- camera <- scene <- transform
  ASSERT_EQ(demo.inputs.size(), 1u);
  // at() throws on a missing input, where operator[] would read past the end of the vector.
  const Record& camera = demo.inputs[0].inputs.at(0);
  ASSERT_EQ(camera.links.size(), 1u);
  EXPECT_EQ(camera.links[0].tag, 153 + 3) << "the POV, through the camera's link";
  const Record& transform = camera.inputs.at(0).inputs.at(0);
  EXPECT_EQ(transform.tag, 71 + 3);
  ASSERT_EQ(transform.scriptRefs.size(), 1u);
  const Record& path = transform.scriptRefs[0];
  EXPECT_EQ(path.tag, 155 + 3);
  // All four channels are present, including those without keys.
  ASSERT_EQ(path.pathKeys.size(), 4u);
  ASSERT_EQ(path.pathKeys[1].size(), 2u);
  EXPECT_FLOAT_EQ(path.pathKeys[1][0].second, 0.001f);
  EXPECT_FLOAT_EQ(path.pathKeys[1][1].first, 10.0f);

  // The path operand names the path's export index; every other byte is the bytecode's own.
  const tArray<tU8>& code = s.transform->script.code;
  ASSERT_EQ(transform.code.size(), code.count);
  int pathOperands = 0;
  // Steps from instruction to instruction, an opcode and then its operand bytes, so that an
  // operand byte equal to tSOP_PATH is not mistaken for an opcode.
  for (tU32 pc = 0; pc < code.count;) {
    tU8 op = code[pc];
    tU32 n = tScriptOperandBytes(op);
    for (tU32 k = 0; k <= n; k++) {
      // Leaves out just the operand bytes of a path instruction; its opcode, at k = 0, is still
      // compared.
      if (op == tSOP_PATH && k > 0) continue;
      EXPECT_EQ(transform.code[pc + k], code[pc + k]) << "byte " << pc + k;
    }
    if (op == tSOP_PATH) {
      uint32_t v = 0;
      for (int k = 0; k < 4; k++) v |= uint32_t(transform.code[pc + 1 + k]) << (8 * k);
      // Here the path is record 9: it is read after the transform's inputs, the model and the
      // cube.
      EXPECT_EQ(v, path.index);
      pathOperands++;
    }
    pc += 1 + n;
  }
  EXPECT_EQ(pathOperands, 1);
  // The precalc tag is still unread in stream 0, but varints start in stream 1, so the file count
  // can be read first.
  EXPECT_EQ(r.VarUint(), 0u) << "no files";  // no precalc: tag 1 first
}

TEST_F(DemoExportTest, OnlyPathOperandsArePatched) {
  // "Scale = 2;" starts with scalar 2.0 (08 80 00 00): give an exported operator that id.
  tOp* probe = Add("Model", "Transform", 40, 0);
  // Compiled once on a spare operator just to learn the bytes that the constant produces.
  ASSERT_EQ(probe->CompileScript("Scale = 2;"), tString(""));
  const tArray<tU8>& probeCode = probe->script.code;
  ASSERT_GE(probeCode.count, 4u);
  // The first four code bytes, read as a little-endian id, are given to the model below. Patching
  // that searched the code for exported ids would then overwrite the constant with the model's
  // index.
  tID collide = tID(probeCode[0]) | tID(probeCode[1]) << 8 | tID(probeCode[2]) << 16 |
                tID(probeCode[3]) << 24;
  page->RemoveOp(probe->id);

  tOp* mesh = Add("Mesh", "Cube", 0, 0);
  tOp* model = Add("Model", "Model", 0, 1, collide);
  ASSERT_NE(model, nullptr);
  tOp* transform = Add("Model", "Transform", 0, 2);
  (void)mesh;
  g_demoDoc->ConnectPages();
  ASSERT_EQ(transform->CompileScript("Scale = 2;"), tString(""));
  TreeReader r;
  ASSERT_TRUE(r.Parse(Export(transform, nullptr)));
  Record t = r.ReadOp();
  EXPECT_EQ(t.inputs.at(0).index, 2u) << "the operator whose id matches the immediate";
  // The code must come through unchanged, although the model with the matching id was exported as
  // record 2.
  EXPECT_EQ(t.code, Bytes(transform->script.code.Data(),
                          transform->script.code.Data() + transform->script.code.count));
  EXPECT_EQ(t.localCount, transform->script.localCount);
}

TEST_F(DemoExportTest, SharedStoredAndMissingOperators) {
  tOp* pov = Add("Misc", "POV", 0, 0);
  tOp* store = Add("Misc", "Store", 0, 1);
  tOp* cam1 = Add("Effect", "Camera", 10, 0);
  tOp* cam2 = Add("Effect", "Camera", 20, 0);
  // 14 cells from x = 10 reach x = 23, so the merge lies under both cameras, which cover 10 to 13
  // and 20 to 23.
  tOp* merge = Add("Effect", "Merge", 10, 1, 0, 14);
  cam1->SetLink(0, store->id);  // through the Store to the POV
  cam2->SetLink(0, pov->id);
  g_demoDoc->ConnectPages();
  ASSERT_EQ(merge->stackedInputs.count, 2u);
  TreeReader r;
  // The Store is the precalc operator too. It stands for the POV, which the first camera has
  // already written, so a reference is enough.
  ASSERT_TRUE(r.Parse(Export(merge, store)));
  Record m = r.ReadOp();
  Record pre = r.ReadOp();
  ASSERT_EQ(m.inputs.size(), 2u);
  EXPECT_EQ(m.inputs[0].links.at(0).tag, 153 + 3) << "the Store writes what it stores";
  EXPECT_EQ(m.inputs[1].links.at(0).tag, tDST_REFERENCE);
  // One camera links through the Store and the other directly, yet both must lead to the same
  // record.
  EXPECT_EQ(m.inputs[1].links.at(0).index, m.inputs[0].links.at(0).index);
  EXPECT_EQ(pre.tag, tDST_REFERENCE);

  // A link to an operator that is gone is "no operator".
  page->RemoveOp(pov->id);
  cam1->SetLink(0, 12345);
  TreeReader r2;
  ASSERT_TRUE(r2.Parse(Export(cam1, nullptr)));
  // The link still takes up one tag, so the number of links read stays the one the descriptor
  // gives.
  EXPECT_EQ(r2.ReadOp().links.at(0).tag, tDST_NO_OP);
}

TEST_F(DemoExportTest, MissingDataFileIsLoggedAndSkipped) {
  tLogCapture log;
  tOp* demo = Add("Misc", "Demo", 0, 0);
  demo->SetString(2, "no-such-song.bin");
  TreeReader r;
  ASSERT_TRUE(r.Parse(Export(demo, nullptr)));
  // Compares the whole log, so a repeated or additional message fails as well.
  EXPECT_EQ(log.lines,
            std::vector<std::string>({"The file 'no-such-song.bin' could not be found!"}));
  Record d = r.ReadOp();
  // Consumes the tag of the absent precalc operator; otherwise AllRead would report a byte left
  // over.
  r.ReadOp();
  // The name stays in the record even though no contents are embedded for it.
  EXPECT_EQ(d.strings.at(1), "no-such-song.bin");
  EXPECT_EQ(r.VarUint(), 0u) << "nothing embedded";
  EXPECT_TRUE(r.AllRead());
}

TEST_F(DemoExportTest, ExportRefusesBadOperatorChoices) {
  tOp* scene = Add("Misc", "Scene", 0, 0);  // needs a model above: erroneous
  tOp* pov = Add("Misc", "POV", 10, 0);
  g_demoDoc->ConnectPages();
  // Without this error the second and third cases would not test a refusal at all.
  ASSERT_NE(scene->error, tOpError::None);
  struct Case {
    tOp* production;
    tOp* precalc;
    const char* message;
  };
  // The last case shows that an error in the precalc stack is enough when the production operator
  // is fine.
  const Case cases[] = {
      {pov, pov, "Production and precalc operators can't be the same!"},
      {scene, nullptr, "The stacks of the selected demo operators are erroneous!"},
      {pov, scene, "The stacks of the selected demo operators are erroneous!"},
  };
  std::string script = Path("refused.tscr");
  for (const Case& c : cases) {
    tString error;
    EXPECT_FALSE(tExportDemoScript(c.production, c.precalc, script.c_str(), error));
    EXPECT_EQ(error, tString(c.message));
    // The refusal has to come before any file is created.
    EXPECT_NE(access(script.c_str(), F_OK), 0) << "nothing written";
  }
}

TEST_F(DemoExportTest, FailedWriteLeavesTheOldFiles) {
  std::string script = Path("demo.tscr");
  tArray<tU8> oldData;
  oldData.Append(1);
  oldData.Append(2);
  tString error;
  ASSERT_TRUE(tWriteDemoScriptFiles(script.c_str(), oldData, "#define tCFG_NO_A\n", error));
  const std::string oldScript = ReadText(script);
  const std::string oldHeader = ReadText(script + ".hpp");
  ASSERT_EQ(oldScript, std::string("\x01\x02", 2));

  struct Case {
    // Each suffix names a temporary file of the script or the header. A directory of that name
    // cannot be opened for writing, so the chosen step fails.
    const char* blocked;  // a directory where a temporary file must go
    std::string message;
  };
  const Case cases[] = {
      {".new.tmp", "Couldn't create binary script file!"},
      {".hpp.new.tmp", "Couldn't create file '" + script + ".hpp'!"},
  };
  tArray<tU8> newData;
  for (int i = 0; i < 100; i++) newData.Append(tU8(i));
  for (const Case& c : cases) {
    std::string blocked = script + c.blocked;
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0);
    // Cleared so that the message compared below must come from this call.
    error = "";
    EXPECT_FALSE(tWriteDemoScriptFiles(script.c_str(), newData, "#define tCFG_NO_B\n", error));
    EXPECT_EQ(std::string(error.c_str()), c.message);
    EXPECT_EQ(ReadText(script), oldScript) << c.blocked;
    EXPECT_EQ(ReadText(script + ".hpp"), oldHeader) << c.blocked;
    // When the header fails, the script has already been staged, so the cleanup must remove files
    // from steps that succeeded.
    EXPECT_NE(access((script + ".new").c_str(), F_OK), 0) << "no staged file left";
    EXPECT_NE(access((script + ".hpp.new").c_str(), F_OK), 0) << "no staged file left";
    // Removes the obstacle so that it affects neither the next case nor the final write.
    ASSERT_EQ(rmdir(blocked.c_str()), 0);
  }
  // The same data goes through once nothing is in the way, so the failures came from the blocked
  // names alone.
  EXPECT_TRUE(tWriteDemoScriptFiles(script.c_str(), newData, "#define tCFG_NO_B\n", error));
  EXPECT_EQ(ReadText(script).size(), 100u);
}

TEST_F(DemoExportTest, FailedRenameKeepsTheOldPair) {
  // A directory in a file's place (holding a file, so nothing can replace it) makes a rename
  // onto that place fail once both new files exist. Whatever fails, the script and the header
  // on disk belong together: both old, or both new.
  struct Case {
    const char* name;
    const char* blocked;  // the directory: script + this suffix
    // Which old files to write beforehand. The flag must be false for the place the directory
    // takes, or mkdir would fail on the existing file.
    bool oldScript, oldHeader;
    // "header" marks the message that contains the header's path, which is known only inside the
    // loop.
    const char* message;  // null: the export succeeds
  };
  const Case cases[] = {
      // the script cannot go in after the header did: the old header comes back
      {"script.tscr", "", false, true, "Couldn't create binary script file!"},
      {"first.tscr", "", false, false, "Couldn't create binary script file!"},
      // the old header cannot be set aside: nothing is replaced
      {"aside.tscr", ".hpp.old", true, true, "header"},
      // what stands in the header's place is set aside whole: the new pair goes in
      {"dirheader.tscr", ".hpp", true, false, nullptr},
  };
  tArray<tU8> newData;
  for (int i = 0; i < 100; i++) newData.Append(tU8(i));
  const std::string newScript(newData.Data(), newData.Data() + newData.count);
  const std::string newHeader = tMakeDemoScriptHeader(newData, "#define tCFG_NO_B\n").c_str();
  for (const Case& c : cases) {
    // Each case has its own file name, so what one leaves on disk cannot influence another.
    const std::string script = Path(c.name), header = script + ".hpp";
    const std::string oldScript = "old script", oldHeader = "old header";
    if (c.oldScript) WriteText(script, oldScript);
    if (c.oldHeader) WriteText(header, oldHeader);
    const std::string blocked = script + c.blocked;
    ASSERT_EQ(mkdir(blocked.c_str(), 0700), 0) << c.name;
    WriteText(blocked + "/keep", "x");

    tString error;
    const bool ok = tWriteDemoScriptFiles(script.c_str(), newData, "#define tCFG_NO_B\n", error);
    EXPECT_EQ(ok, c.message == nullptr) << c.name;
    if (c.message) {
      const std::string expected = std::string(c.message) == "header"
                                       ? "Couldn't create file '" + header + "'!"
                                       : std::string(c.message);
      EXPECT_EQ(std::string(error.c_str()), expected) << c.name;
      if (c.oldScript) {
        EXPECT_EQ(ReadText(script), oldScript) << c.name;
      }
      if (c.oldHeader) {
        EXPECT_EQ(ReadText(header), oldHeader) << c.name;
      } else {
        // With no old header to bring back, the new one must be removed again, or it would stand
        // beside a script that never arrived.
        EXPECT_NE(access(header.c_str(), F_OK), 0) << c.name << ": no new header alone";
      }
    } else {
      EXPECT_EQ(ReadText(script), newScript) << c.name;
      EXPECT_EQ(ReadText(header), newHeader) << c.name;
    }
    for (const std::string& f : {script + ".new", header + ".new"}) {
      // Staged files must be gone after success and failure alike.
      EXPECT_NE(access(f.c_str(), F_OK), 0) << f;
    }
    // An empty suffix means the script's own place was blocked, and there the header set aside
    // must be back under its name. In the "aside" case the .old entry is the directory made above,
    // so it is not checked.
    if (!*c.blocked) {
      EXPECT_NE(access((header + ".old").c_str(), F_OK), 0) << c.name << ": nothing left aside";
    }
  }
}

}  // namespace
