/*
 * Runs the City operator on bitmaps of one colour and checks the street generator, the texel
 * copies and the log lines it leaves in the result. The fixture opens a headless engine because
 * the input maps are textures; Map makes an input and keeps it for cleanup, and Run hands the
 * fields of a CityArgs to the operator. The result belongs to the test: it passes the same slot
 * again to refill the result and deletes it before the engine goes. Street graphs are compared by
 * EdgeHash, between runs and with a generator stepped by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "modules/city/citygen/citygen.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/modules/city/street_fixture.hpp"

namespace {

struct CityArgs {
  tF32 height = 50, width = 6, length = 100, curbWidth = 3, curbHeight = 0.1f;
  tF32 retraction = 0.5f, control = 0.9f, heightScale = 100;
  tI32 seed = 0, radius = 1000, maxSteps = 0, segments = 6, removeOneWays = 1, water = 16;
};

class CityOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override {
    // The bitmaps go before the engine, since their textures were made with its graphics.
    for (tIOpResult* r : owned) delete r;
    delete engine;
  }
  // A bitmap of w x h whose every texel is packed.
  tBmpOpResult* Map(tU32 w, tU32 h, tU32 packed) {
    // GetOrCreate gets the address of the vector's own last element, so what it stores there is
    // deleted in TearDown. The address must not be kept, because the next push_back may move the
    // elements.
    owned.push_back(nullptr);
    tBmpOpResult* r = tBmpOpResult::GetOrCreate(&owned.back(), w, h);
    std::vector<tU32> texels(size_t(w) * h, packed);
    g_graphics->UpdateTexture2d(r->texture, texels.data());
    return r;
  }
  tCityOpResult* Run(const CityArgs& a, tBmpOpResult* population, tBmpOpResult* height,
                     tIOpResult** slot) {
    // The slot must hold null or the result of an earlier run; in the second case that result is
    // refilled, so pointers to it stay good while its generator is replaced.
    tCityCityOp_Exec(slot, a.height, a.width, a.length, a.curbWidth, a.curbHeight, a.retraction,
                     a.control, a.heightScale, a.seed, a.radius, a.maxSteps, a.segments,
                     a.removeOneWays, a.water, population, height, 0);
    return static_cast<tCityOpResult*>(*slot);
  }
  tEngine* engine = nullptr;
  std::vector<tIOpResult*> owned;
};

TEST_F(CityOpTest, RegistersByName) {
  LogLines log;
  EXPECT_TRUE(RegisterCityOps());
  const tOpDescriptor* d = FindOpDescriptor("City", "City");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetOpExecFunc(d), tOpExecAddress<&tCityCityOp_Exec>());
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(CityOpTest, LogsItsPhasesAndKeepsTheMapsAsRead) {
  // Red is the lowest byte, so this map is 255 everywhere. The two maps differ in size, 16 x 8 =
  // 128 texels against 4 x 4 = 16, so that a mix-up would show in the counts.
  tBmpOpResult* people = Map(16, 8, 0xFF0000FFu);
  tBmpOpResult* ground = Map(4, 4, 0xFF00FF80u);  // red 128: dry at any default level
  tIOpResult* slot = nullptr;
  LogLines log;
  CityArgs a;
  tCityOpResult* r = Run(a, people, ground, &slot);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->populationSize.x, 16);
  EXPECT_EQ(r->populationSize.y, 8);
  EXPECT_EQ(r->heightSize.x, 4);
  ASSERT_EQ(r->populationTexels.count, 128u);
  EXPECT_EQ(r->populationTexels[0], 0xFF0000FFu);
  ASSERT_EQ(r->heightTexels.count, 16u);
  EXPECT_EQ(r->heightTexels[15], 0xFF00FF80u);
  // Seed 0 gives state 1, and so does the seed of -1 in the second run.
  EXPECT_EQ(r->seedState, 1u);
  tStreetGenerator* g = r->generator;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->heightMap->values[0], 128);  // the red byte
  EXPECT_EQ(g->populationMap->width, 16u);
  EXPECT_GT(g->edges.count, 50u);
  EXPECT_GT(g->blocks.count, 0u);
  // Heights from the map: 128 / 255 x 100.
  EXPECT_NEAR(g->nodes[0]->height, 128.0f / 255 * 100, 1e-3);

  std::vector<std::string> phases;
  for (const std::string& l : log.lines)
    if (l.find("milliseconds elapsed") != std::string::npos) phases.push_back(l);
  ASSERT_EQ(phases.size(), 3u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      phases[0], m, std::regex("(\\d+) milliseconds elapsed to create (\\d+) streets\\.")));
  // The first line counts the streets before pruning, so it is at least the final number. The
  // other two lines must carry the final counts exactly.
  EXPECT_GE(std::stoul(m[2]), g->edges.count);
  EXPECT_TRUE(std::regex_match(
      phases[1], std::regex("\\d+ milliseconds elapsed to remove one ways\\. Remaining streets: " +
                            std::to_string(g->edges.count))));
  EXPECT_TRUE(
      std::regex_match(phases[2], std::regex("\\d+ milliseconds elapsed to create " +
                                             std::to_string(g->blocks.count) + " parcels\\.")));

  // A second run refills the same result with a new generator.
  a.seed = -1;
  // From here on g must not be used, as it points to the generator of the first run.
  EXPECT_EQ(Run(a, people, ground, &slot), r);
  EXPECT_EQ(r->populationTexels.count, 128u);
  EXPECT_EQ(r->seedState, 1u);
  delete slot;
}

TEST_F(CityOpTest, OneStepGrowsOneGenerationAndHeightChangesNothing) {
  tBmpOpResult* people = Map(8, 8, 0xFF0000FFu);
  tBmpOpResult* ground = Map(8, 8, 0xFF0000FFu);
  CityArgs a;
  a.maxSteps = 1;
  a.removeOneWays = 0;
  tIOpResult* slot = nullptr;
  tCityOpResult* r = Run(a, people, ground, &slot);
  EXPECT_EQ(r->generator->stepCount, 1);
  // The same as one step by hand: no promotion.
  auto hand = NewStreets(StreetParams{0, 1000});
  // The bitmaps' red byte is 255 as well, so the generator stepped by hand reads the same values
  // as the operator's.
  SetMap(*hand, true, 8, 8, [](tU32, tU32) { return tU8(255); });
  SetMap(*hand, false, 8, 8, [](tU32, tU32) { return tU8(255); });
  // The first street has length 100, the default length in CityArgs.
  hand->Start(tVector2(0, 0), tVector2(0, 100));
  EXPECT_TRUE(hand->Step());
  EXPECT_EQ(EdgeHash(*r->generator), EdgeHash(*hand));

  a.maxSteps = 0;
  const tU64 first = EdgeHash(*Run(a, people, ground, &slot)->generator);
  // The runs refill one result, so r->generator is the newest generator here and again at the last
  // check.
  const tU32 blocks = r->generator->blocks.count;
  a.height = 0;
  EXPECT_EQ(EdgeHash(*Run(a, people, ground, &slot)->generator), first);
  // Close to the largest float: even an extreme height must leave streets and blocks alone.
  a.height = 3.4e38f;
  EXPECT_EQ(EdgeHash(*Run(a, people, ground, &slot)->generator), first);
  EXPECT_EQ(r->generator->blocks.count, blocks);
  delete slot;
}

TEST_F(CityOpTest, WithoutPruningTheSecondLineKeepsTheCount) {
  tBmpOpResult* people = Map(8, 8, 0xFF0000FFu);
  tBmpOpResult* ground = Map(8, 8, 0xFF0000FFu);
  CityArgs a;
  a.removeOneWays = 0;
  tIOpResult* slot = nullptr;
  LogLines log;
  tCityOpResult* r = Run(a, people, ground, &slot);
  // With pruning off, the count before and the count after are the same number, so the first two
  // log lines must both show it.
  const std::string tail = "Remaining streets: " + std::to_string(r->generator->edges.count);
  bool found = false;
  // The size test comes first because the subtraction is unsigned and would wrap for a line
  // shorter than the tail.
  for (const std::string& l : log.lines)
    found = found ||
            (l.size() > tail.size() && l.compare(l.size() - tail.size(), tail.size(), tail) == 0);
  EXPECT_TRUE(found);
  EXPECT_NE(log.lines[0].find(" streets."), std::string::npos);
  EXPECT_NE(log.lines[0].find(std::to_string(r->generator->edges.count)), std::string::npos);
  delete slot;
}

TEST_F(CityOpTest, AllWaterLeavesNoStreet) {
  tBmpOpResult* people = Map(8, 8, 0xFF0000FFu);
  // Red 0 lies below the default water level of 16, so there is no dry ground. The root node is
  // still made, which the last check reads.
  tBmpOpResult* ground = Map(8, 8, 0xFF000000u);
  tIOpResult* slot = nullptr;
  tCityOpResult* r = Run(CityArgs(), people, ground, &slot);
  EXPECT_EQ(r->generator->edges.count, 0u);
  EXPECT_EQ(r->generator->blocks.count, 0u);
  EXPECT_EQ(r->generator->root->y, 100);
  delete slot;
}

TEST_F(CityOpTest, ParametersAtTheirEndsFinish) {
  tBmpOpResult* tiny = Map(1, 1, 0xFFFFFFFFu);
  // The large floats are just under the largest finite one, so a product with them can easily
  // overflow to infinity; none of that may reach the generator's values. One white texel serves as
  // both maps.
  const struct {
    tI32 radius, segments, water;
    tF32 width, length, scale;
  } cases[] = {{32, 1, 0, 0.01f, 0.01f, 0.01f},
               {10000, 32, 255, 3.4e38f, 3.4e38f, 3.4e38f},
               {10000, 6, 0, 6, 3.4e38f, 100},
               {2000, 32, 0, 0.01f, 100, 3.4e38f}};
  for (const auto& c : cases) {
    CityArgs a;
    a.radius = c.radius;
    a.segments = c.segments;
    a.water = c.water;
    a.width = c.width;
    a.length = c.length;
    a.heightScale = c.scale;
    a.curbWidth = c.width;
    tIOpResult* slot = nullptr;
    tCityOpResult* r = Run(a, tiny, tiny, &slot);
    ASSERT_NE(r->generator, nullptr);
    EXPECT_FALSE(AnyNonFinite(*r->generator)) << c.radius << " " << c.width;
    delete slot;
  }
}

}  // namespace
