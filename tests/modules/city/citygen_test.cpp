/*
 * Checks ReportCloseNodes against a plain comparison of all node pairs, and checks the cap on the
 * number of its lines. Both tests put nodes into a fresh generator and capture the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/city/citygen/citygen.hpp"
#include "system/cstr.hpp"
#include "system/random.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/modules/city/street_fixture.hpp"

namespace {

// The report's lines by comparing every pair, as the close pairs are defined.
std::vector<std::string> AllPairsReport(const tStreetGenerator& g, tF32 minimum) {
  std::vector<std::string> lines;
  tU32 close = 0;
  for (tU32 i = 0; i < g.nodes.count; i++) {
    for (tU32 j = i + 1; j < g.nodes.count; j++) {
      const tStreetNode *a = g.nodes[i], *b = g.nodes[j];
      const tF32 dx = b->x - a->x, dy = b->y - a->y;
      const tF32 d = std::sqrt(dx * dx + dy * dy);
      // A NaN distance fails this test and so counts as close, while an infinite one is skipped.
      // The case with a NaN node depends on that.
      if (d >= minimum) continue;
      // The count goes on past the cap, so that the closing line can tell how many pairs were left
      // out.
      if (close++ >= kCityCloseNodeLines) continue;
      lines.push_back("Nodes " + std::to_string(a->id) + " and " + std::to_string(b->id) +
                      " have too low distance: " + tFloatToStr(d));
    }
  }
  if (close > kCityCloseNodeLines)
    lines.push_back(std::to_string(close - kCityCloseNodeLines) +
                    " more node pairs have too low distance.");
  return lines;
}

TEST(CityNodeReport, FindsThePairsOfTheAllPairsComparisonInItsOrder) {
  // A minimum of 3.4e38 makes each of the 50 x 49 / 2 = 1225 pairs close, far past the cap; a
  // minimum of 0 finds none, as no distance is below it.
  const struct {
    tU32 nodes;
    tF32 spread, minimum;
    bool withNan;
  } cases[] = {{300, 1000, 12, false},
               {400, 100, 6, false},
               {50, 10, 3.4e38f, false},
               {80, 200, 12, true},
               {30, 100, 0, false}};
  for (const auto& c : cases) {
    auto g = NewStreets();
    tRandom random(7);
    for (tU32 i = 0; i < c.nodes; i++)
      Node(*g, random.NextFloat(-c.spread, c.spread), random.NextFloat(-c.spread, c.spread));
    if (c.withNan) {
      g->nodes[5]->x = NAN;
      g->nodes[40]->y = INFINITY;
    }
    const std::vector<std::string> expected = AllPairsReport(*g, c.minimum);
    LogLines log;
    ReportCloseNodes(*g, c.minimum);
    EXPECT_EQ(log.lines, expected) << c.nodes << " " << c.minimum;
  }
}

TEST(CityNodeReport, CapsItsLinesAndCountsTheRest) {
  auto g = NewStreets();
  for (tU32 i = 0; i < 20; i++) Node(*g, tF32(i), 0);  // 190 pairs, all within 100
  LogLines log;
  EXPECT_EQ(ReportCloseNodes(*g, 100), 190u);
  // The cap is 100 lines, and one more line accounts for the other 90 pairs.
  ASSERT_EQ(log.lines.size(), kCityCloseNodeLines + 1);
  EXPECT_EQ(log.lines[0], "Nodes 1 and 2 have too low distance: 1");
  EXPECT_EQ(log.lines.back(), "90 more node pairs have too low distance.");
}

}  // namespace
