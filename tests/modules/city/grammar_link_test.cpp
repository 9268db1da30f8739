// The compile called from a program of its own, the way a tool that links only the grammar
// library calls it. Optimisers that inline the compile into the caller have read the digits of
// a priority line from the wrong position; a table shared with the library's other tests would
// not be inlined the same way.

#include <gtest/gtest.h>

#include "modules/city/buildinggen/buildinggrammar.hpp"

namespace {

TEST(CompileLinked, PriorityLinesGiveTheirValues) {
  const struct {
    const char* text;
    tI32 priorities[2];
    tU32 rules;
  } cases[] = {
      {"priority:7x\nA:NULL->B", {7}, 1},
      {"priority:-3\nA:NULL->B", {-3}, 1},
      {"A:NULL->B\npriority:3\nC:NULL->D", {1, 3}, 2},
  };
  for (const auto& c : cases) {
    tBuildingGrammar g;
    ASSERT_TRUE(g.Compile(tString(c.text), nullptr, 0)) << c.text;
    ASSERT_EQ(g.rules.count, c.rules) << c.text;
    for (tU32 i = 0; i < c.rules; i++) EXPECT_EQ(g.rules[i]->priority, c.priorities[i]) << c.text;
  }
}

}  // namespace
