// The GeneticEvolution operator: its test lines, the evolution's reports and an empty mesh.

#include "opstacking/geneticevolution.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opstacking/opresults.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// Runs the operator under a log capture and returns the lines it wrote. The test calls it twice on
// the same result slot, first empty and then holding a filled mesh, to show that the log repeats
// and that the result object is reused and emptied.
std::vector<std::string> Exec(tIOpResult** result, const char* initialGenotype) {
  tLogCapture log;
  tMeshGeneticEvolutionOp_Exec(result, initialGenotype, 0);
  return log.lines;
}

TEST(GeneticEvolutionOp, LogsTheTestLinesThenTheSameEvolutionEveryTime) {
  ExpectTableEntry<&tMeshGeneticEvolutionOp_Exec>("Mesh", "GeneticEvolution");
  tIOpResult* result = nullptr;
  const std::vector<std::string> first = Exec(&result, "");
  ASSERT_NE(result, nullptr);
  // Three test lines come first, then at least generations 0 and 1.
  ASSERT_GE(first.size(), 5u);
  EXPECT_EQ(first[0],
            "Test Source: \xB0"
            "A");
  EXPECT_EQ(first[1], "Test EncDec: Axiom: S(26)");
  EXPECT_EQ(first[2],
            "\xB0"
            "A");
  EXPECT_EQ(first[3],
            "Generation 0: [\xB0"
            "A]  Fitness: 2");
  EXPECT_EQ(first[4].rfind("Generation 1: [", 0), 0u) << first[4];
  const std::string& last = first.back();
  EXPECT_TRUE(last.rfind("Target reached in Generation ", 0) == 0 ||
              last.rfind("Generation 1000: [", 0) == 0)
      << last;

  // The text parameter does not change the run; a refill empties the mesh again.
  tMeshOpResult* mesh = static_cast<tMeshOpResult*>(result);
  // One vertex makes the mesh and its box non-empty, so the zero counts below can only come from
  // the second run.
  mesh->positions.Append()->position = tVector3(1, 2, 3);
  mesh->UpdateBoundingBox();
  EXPECT_EQ(Exec(&result,
                 "\xB0"
                 "Z;garbage"),
            first);
  EXPECT_EQ(result, mesh);
  EXPECT_EQ(mesh->positions.count, 0u);
  EXPECT_EQ(mesh->faces.count, 0u);
  EXPECT_EQ(mesh->wedges.count, 0u);
  EXPECT_TRUE(mesh->boundingBox.IsEmpty());
  // A box around that one point would have half size 0; the large negative value marks a box that
  // holds nothing.
  EXPECT_EQ(mesh->boundingBox.halfSize.x, -1e30f);
  delete result;
}

}  // namespace
