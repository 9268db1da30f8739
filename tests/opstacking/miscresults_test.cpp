// The Misc result classes without a device: get or create, construction values, texts.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "opstacking/miscresults.hpp"

namespace {

// Every class through the exec's first step: created once, then the same object; never null.
TEST(MiscResults, GetOrCreateMakesOneObjectAndReusesIt) {
  // Each lambda fixes one result class, so a single loop can put all eight through the same steps.
  struct Case {
    const char* name;
    std::function<tIOpResult*(tIOpResult**)> getOrCreate;
  } cases[] = {
      {"text", [](tIOpResult** s) { return tGetOrCreateOpResult<tTextOpResult>(s, "t", 1); }},
      {"texture 2D",
       [](tIOpResult** s) { return tGetOrCreateOpResult<tTex2dOpResult>(s, "t", 2); }},
      {"texture cube",
       [](tIOpResult** s) { return tGetOrCreateOpResult<tTexCubeOpResult>(s, "t", 3); }},
      {"render target",
       [](tIOpResult** s) { return tGetOrCreateOpResult<tR2tOpResult>(s, "t", 4); }},
      {"point of view",
       [](tIOpResult** s) { return tGetOrCreateOpResult<tPovOpResult>(s, "t", 5); }},
      {"material", [](tIOpResult** s) { return tGetOrCreateOpResult<tMatOpResult>(s, "t", 6); }},
      {"path", [](tIOpResult** s) { return tGetOrCreateOpResult<tPathOpResult>(s, "t", 7); }},
      {"scene", [](tIOpResult** s) { return tGetOrCreateOpResult<tSceneOpResult>(s, "t", 8); }},
  };
  for (const Case& c : cases) {
    tIOpResult* slot = nullptr;
    // Taken before anything is made; the count must be back at this figure once the slot is
    // deleted, which covers whatever the constructor allocated as well.
    const tU64 blocks = tGetAllocatedBlocks();
    tIOpResult* first = c.getOrCreate(&slot);
    ASSERT_NE(first, nullptr) << c.name;
    EXPECT_EQ(slot, first) << c.name;
    EXPECT_GT(tGetAllocatedBlocks(), blocks) << c.name;
    EXPECT_EQ(first->op, nullptr) << c.name;
    EXPECT_EQ(first->repeatCount, 0u) << c.name;
    // Not counted against a budget.
    first->ReleaseData();
    EXPECT_EQ(first->GetByteSize(), 0u) << c.name;
    // A second object left beside the first would raise this count even if the slot looked right.
    const tU64 afterFirst = tGetAllocatedBlocks();
    EXPECT_EQ(c.getOrCreate(&slot), first) << c.name;
    EXPECT_EQ(slot, first) << c.name;
    EXPECT_EQ(tGetAllocatedBlocks(), afterFirst) << c.name << ": nothing new on reuse";
    delete slot;
    EXPECT_EQ(tGetAllocatedBlocks(), blocks) << c.name << ": the destructor freed everything";
  }
}

TEST(MiscResults, ConstructionValues) {
  // These results are made directly, without a slot, so the values come from the constructors
  // alone, and each destructor runs on an object that was never filled.
  tPovOpResult pov;
  EXPECT_EQ(pov.camera.fovY, 45.0f);
  EXPECT_FLOAT_EQ(pov.camera.nearZ, 0.1f);
  EXPECT_EQ(pov.camera.farZ, 1000.0f);
  EXPECT_EQ(pov.viewport.x, 0.0f);
  EXPECT_EQ(pov.viewport.z, 0.0f);
  EXPECT_EQ(pov.viewport.w, 1.0f);

  tPathOpResult path;
  EXPECT_EQ(path.channelCount, 4u);
  for (const tPathChannel& c : path.channels) EXPECT_EQ(c.keys.count, 0u);

  tSceneOpResult scene;
  EXPECT_EQ(scene.root, nullptr);
  EXPECT_EQ(scene.flat.count, 0u);

  tTextOpResult text;
  EXPECT_EQ(text.text, nullptr);
  tTex2dOpResult tex;
  EXPECT_EQ(tex.texture, nullptr);
  EXPECT_EQ(tex.ownsTexture, 0);
  tR2tOpResult targets;
  EXPECT_EQ(targets.colorTarget, nullptr);
  EXPECT_EQ(targets.depthTarget, nullptr);

  // The material part is the engine's default material.
  tMatOpResult material;
  // Comparing with a fresh tMaterial rather than with literals keeps the check valid when the
  // engine's defaults change.
  tMaterial plain;
  EXPECT_EQ(material.cullWord, plain.cullWord);
  EXPECT_EQ(material.colour, plain.colour);
  EXPECT_EQ(static_cast<tMaterial*>(&material)->lighted, true);
}

TEST(MiscResults, TextIsACopyReplacedAndFreed) {
  // Taken outside the inner block, so r's destructor has run before the totals are compared.
  const tU64 bytes = tGetAllocatedBytes();
  {
    tTextOpResult r;
    char source[] = "abc";
    r.SetText(source);
    // Had r kept the caller's pointer, its text would now read "xbc".
    source[0] = 'x';
    ASSERT_NE(r.text, nullptr);
    EXPECT_STREQ(r.text, "abc");
    // Needs more room than the four bytes of "abc"; the old copy must be freed, or the byte total
    // at the end would be too high.
    r.SetText("a longer line of text");
    EXPECT_STREQ(r.text, "a longer line of text");
    // Null clears the text rather than storing an empty string.
    r.SetText(nullptr);
    EXPECT_EQ(r.text, nullptr);
    // Leaves a copy in place, so the destructor has something to free.
    r.SetText("kept until the end");
  }
  EXPECT_EQ(tGetAllocatedBytes(), bytes);
}

}  // namespace
