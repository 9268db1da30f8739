// The elitist genetic algorithm (over a scripted application) and the grammar application.

#include "opstacking/genetic/geneticalgorithm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/log_capture.hpp"

namespace {

// Tests the evolution loop in two halves. The first tests drive tGeneticAlgorithm over
// ScriptedApp, which records the calls it gets and whose mutation and fitness can be predicted by
// hand, so population sizes, elite and parent draws can be read off afterwards. The GrammarApp
// tests then call Fitness, Report, Crossover and Mutate directly. The last test joins both
// classes: Evolve makes a full run twice from fresh objects, and the captured log lines are
// compared and parsed.
std::string Bytes(const tString& s) { return std::string(s.c_str(), s.Length()); }

// The fitness is set by hand and need not agree with the app's Fitness; the Step tests use that
// difference to tell a kept individual from a newly bred one.
tGeneticIndividual Individual(const std::string& genome, tF32 fitness = 0) {
  return tGeneticIndividual{tString(genome.data(), tU32(genome.size())), fitness};
}

// Children are "<parent a>+<parent b>" marks; the fitness is read from the genome's length so
// that the sort is visible; Report stops at stopAt.
struct ScriptedApp : tIGeneticApplication {
  void Crossover(const tGeneticIndividual& a, const tGeneticIndividual& b,
                 tGeneticIndividual& child) override {
    parents.push_back(Bytes(a.genome));
    parents.push_back(Bytes(b.genome));
    // Parent b is recorded but adds nothing to the child, so under this app genomes grow only
    // through Mutate.
    child.genome = a.genome;
  }
  void Mutate(tGeneticIndividual& individual) override {
    // The count is read before it goes up: the first call adds nothing, the second one m, the
    // third two, and the fourth nothing again.
    for (tU32 i = 0; i < mutations % 3; i++) individual.genome.AppendChar('m');
    mutations++;
  }
  tF32 Fitness(const tGeneticIndividual& individual) override {
    return tF32(individual.genome.Length());
  }
  bool Report(tU32 generation, const tGeneticPopulation& population) override {
    reports.push_back(generation);
    sizes.push_back(tU32(population.size()));
    return generation != stopAt;
  }
  // The default is a generation number the run never gets to, so Report then returns true every
  // time.
  tU32 stopAt = ~0u;
  tU32 mutations = 0;
  std::vector<std::string> parents;
  std::vector<tU32> reports, sizes;
};

TEST(GeneticAlgorithm, RunReportsEveryGenerationUntilStoppedOrTheLast) {
  for (tU32 stopAt : {0u, 3u, ~0u}) {
    ScriptedApp app;
    app.stopAt = stopAt;
    tGeneticAlgorithm ga(&app);
    tString best("unchanged");
    ga.Run("seed", best);
    // Generation 0 is reported too: stopping at 3 gives four reports, 0 to 3, and an unstopped run
    // gives 1001.
    const tU32 last = stopAt == ~0u ? 1000 : stopAt;
    ASSERT_EQ(app.reports.size(), size_t(last + 1)) << stopAt;
    for (tU32 g = 0; g <= last; g++) EXPECT_EQ(app.reports[g], g);
    EXPECT_EQ(app.sizes[0], 1u);
    if (last > 0) {
      EXPECT_EQ(app.sizes[1], 100u);
    }
    // The best of the last population: the longest genome of both (the elite keeps it).
    size_t longest = 0;
    // Fitness is the length here, so the fittest genome is also the longest. Looking through both
    // populations shows that the last step lost nothing better from the one before.
    for (const tGeneticPopulation& p : ga.populations)
      for (const tGeneticIndividual& i : p) longest = std::max(longest, size_t(i.genome.Length()));
    EXPECT_EQ(Bytes(best).size(), longest) << stopAt;
    EXPECT_EQ(Bytes(best).substr(0, 4), "seed");
    if (last == 0) {
      EXPECT_EQ(Bytes(best), "seed");
    } else {
      EXPECT_GT(longest, 4u);
    }
  }
}

TEST(GeneticAlgorithm, TheFirstStepBreedsFromTheOneIndividual) {
  ScriptedApp app;
  tGeneticAlgorithm ga(&app);
  // The leftover in next has the highest fitness of all; if Step did not clear next, it would turn
  // up first in the sorted result.
  tGeneticPopulation current{Individual("a", 5)}, next{Individual("stale", 99)};
  ga.Step(current, next);
  ASSERT_EQ(next.size(), 100u);
  // The single individual fills one place as elite, which leaves 99 children with two recorded
  // parents each.
  EXPECT_EQ(app.parents.size(), 2u * 99);
  for (const std::string& p : app.parents) EXPECT_EQ(p, "a");
  // Sorted best first; the elite "a" keeps its fitness of 5.
  for (size_t i = 1; i < next.size(); i++) EXPECT_GE(next[i - 1].fitness, next[i].fitness);
  int elite = 0;
  // Every third child gets no m and also reads "a", but Fitness gives it 1. Only the elite
  // combines that genome with the handmade 5.
  for (const tGeneticIndividual& i : next) elite += Bytes(i.genome) == "a" && i.fitness == 5;
  EXPECT_EQ(elite, 1);
  EXPECT_EQ(Bytes(next[0].genome), "a");
  // The best a child can reach is "a" plus two m's, with fitness 3, which puts it right behind the
  // elite's 5.
  EXPECT_EQ(Bytes(next[1].genome), "amm");
}

TEST(GeneticAlgorithm, AFullStepKeepsThirtyAndDrawsParentsFromTheFirst71) {
  ScriptedApp app;
  tGeneticAlgorithm ga(&app);
  tGeneticPopulation current, next;
  // Each genome spells its own index, so a recorded parent can be turned back into its position.
  // Fitness falls from 200 to 101, which makes the input sorted best first.
  for (int i = 0; i < 100; i++) current.push_back(Individual(std::to_string(i), tF32(200 - i)));
  ga.Step(current, next);
  ASSERT_EQ(next.size(), 100u);
  // The elite: individuals 0..29 unchanged, first, since their fitness beats every child's.
  for (int i = 0; i < 30; i++) {
    // The weakest elite has 200 - 29 = 171, while a child has at most two digits and two m's, so a
    // fitness of 4.
    EXPECT_EQ(Bytes(next[size_t(i)].genome), std::to_string(i));
    EXPECT_EQ(next[size_t(i)].fitness, tF32(200 - i));
  }
  ASSERT_EQ(app.parents.size(), 2u * 70);
  int highest = 0;
  for (const std::string& p : app.parents) highest = std::max(highest, std::stoi(p));
  EXPECT_LE(highest, 70);
  EXPECT_GE(highest, 60);  // the draws do reach the back of the range
}

TEST(GrammarApp, FitnessCountsMatchingBytesAndPunishesLength) {
  GrammarApp app;
  const std::string target = Bytes(GetGrammarTargetGenome());
  // Every byte past the sixteenth costs 0.1, so three extra give 15.7. The literals are split
  // after \xB0 because a hex escape would otherwise swallow the A or B as further digits.
  const struct {
    std::string genome;
    tF32 fitness;
  } cases[] = {
      {target, 16},
      {target + "x", 15.9f},
      {target + "xyz", 15.7f},
      {"", 0},
      {"\xB0"
       "A",
       2},
      {"\xB0"
       "B;",
       2},  // the B misses, the ';' is in the wrong place
      {std::string(16, 'x'), 0},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(app.Fitness(Individual(c.genome)), c.fitness);
}

TEST(GrammarApp, ReportLogsTheBestAndStopsOnTheTarget) {
  GrammarApp app;
  tLogCapture log;
  const tGeneticPopulation some{Individual("\xB0"
                                           "A",
                                           2),
                                Individual("x", 0)};
  EXPECT_TRUE(app.Report(7, some));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0],
            "Generation 7: [\xB0"
            "A]  Fitness: 2");
  const tGeneticPopulation reached{Individual(Bytes(GetGrammarTargetGenome()), 16)};
  EXPECT_FALSE(app.Report(12, reached));
  // The count includes the line of generation 7: reaching the target adds two lines, the usual
  // report and then the notice.
  ASSERT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(log.lines[1], "Generation 12: [" + Bytes(GetGrammarTargetGenome()) + "]  Fitness: 16");
  EXPECT_EQ(log.lines[2], "Target reached in Generation 12");
  // A longer genome starting with the target is not the target.
  EXPECT_TRUE(app.Report(13, {Individual(Bytes(GetGrammarTargetGenome()) + "\xB0", 15.9f)}));
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_EQ(log.lines[3],
            "Generation 13: [" + Bytes(GetGrammarTargetGenome()) + "\xB0]  Fitness: 15.9");
}

TEST(GrammarApp, CrossoverTakesOneParentByTheDrawsLowBit) {
  GrammarApp app;
  const tGeneticIndividual a = Individual("a"), b = Individual("b");
  tGeneticIndividual child = Individual("");
  tU32 state = 1;
  for (int i = 0; i < 20; i++) {
    app.Crossover(a, b, child);
    // Replays the app's generator beside it from the same starting state of 1; an odd state picks
    // b, an even one a.
    state = tParkMillerStep(state);
    EXPECT_EQ(Bytes(child.genome), (state & 1) ? "b" : "a");
  }
  // Equal states after 20 calls show that each crossover draws exactly once.
  EXPECT_EQ(app.random, state);
}

TEST(GrammarApp, MutationsKeepEverySymbolNamedAndInTheList) {
  GrammarApp app;
  EXPECT_EQ(std::vector<tI32>(app.alphabet.begin(), app.alphabet.end()),
            (std::vector<tI32>{31, 39, 49, 44, 38, 29}));
  tLogCapture log;
  tGeneticIndividual individual = Individual(Bytes(GetGrammarTargetGenome()));
  bool changed = false, grewRules = false;
  for (int i = 0; i < 20000; i++) {
    const std::string before = Bytes(individual.genome);
    tRewriteGrammar start;
    // Decode is handed a copy, so the genome under test stays as it is.
    tString copy(individual.genome);
    start.Decode(copy);
    tArray<tRewriteSymbol> allowed;
    start.CollectSymbols(app.alphabet, allowed);

    app.Mutate(individual);
    changed |= Bytes(individual.genome) != before;
    tRewriteGrammar after;
    copy = individual.genome;
    after.Decode(copy);
    grewRules |= after.rules.size() > start.rules.size();
    // Every symbol is one the list held or a new rule's symbol, which is named.
    tArray<tRewriteSymbol> seen;
    // With an empty alphabet the list holds only symbols that occur in the mutated grammar itself.
    after.CollectSymbols(tArray<tRewriteSymbol>(), seen);
    for (tRewriteSymbol s : seen) {
      ASSERT_TRUE(tRewriteGrammar::HasName(s)) << s << " after " << i;
      bool isNewRule = false;
      for (const tRewriteRule& r : after.rules) isNewRule |= r.left == s;
      ASSERT_TRUE(allowed.Find(s) >= 0 || isNewRule) << s << " after " << i;
    }
    // Keep the genome short so that the walk stays near the target's size.
    if (individual.genome.Length() > 64) individual = Individual(Bytes(GetGrammarTargetGenome()));
  }
  // Without these two checks a Mutate that did nothing would pass the whole loop.
  EXPECT_TRUE(changed);
  EXPECT_TRUE(grewRules);
  EXPECT_FALSE(log.Contains("has no name")) << log.Text();
}

// The whole evolution from B0 41: reproducible, one line per generation in order, ending on
// the target or at generation 1000.
std::vector<std::string> Evolve(std::string& best) {
  tLogCapture log;
  // App and algorithm are built anew for each call, so no generator state carries over from one
  // run to the next.
  GrammarApp app;
  tGeneticAlgorithm ga(&app, 1);
  tString out;
  ga.Run(
      "\xB0"
      "A",
      out);
  best = Bytes(out);
  return log.lines;
}

TEST(GrammarApp, TwoRunsFromTheSameGenomeLogTheSameLines) {
  std::string best1, best2;
  const std::vector<std::string> first = Evolve(best1), second = Evolve(best2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(best1, best2);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0],
            "Generation 0: [\xB0"
            "A]  Fitness: 2");
  const std::string target = Bytes(GetGrammarTargetGenome());
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  const bool reached = first.back().rfind("Target reached in Generation ", 0) == 0;
  // The target notice is an extra line: a hit in generation 5 logs 7 lines, of which 6 are
  // generations, the last being 6 - 1 = 5.
  const size_t generations = first.size() - (reached ? 1 : 0);
  for (size_t g = 0; g < generations; g++)
    ASSERT_EQ(first[g].rfind("Generation " + std::to_string(g) + ": [", 0), 0u) << first[g];
  if (reached) {
    EXPECT_EQ(first.back(), "Target reached in Generation " + std::to_string(generations - 1));
    EXPECT_EQ(first[generations - 1],
              "Generation " + std::to_string(generations - 1) + ": [" + target + "]  Fitness: 16");
    EXPECT_EQ(best1, target);
  } else {
    EXPECT_EQ(generations, 1001u);
  }
  // The elite never loses its best: the reported fitness never falls.
  tF32 previous = -1e30f;
  for (size_t g = 0; g < generations; g++) {
    // The 9 skips the length of "Fitness: "; taking the last match keeps genome bytes earlier in
    // the line from being read as the number.
    const tF32 f = std::stof(first[g].substr(first[g].rfind("Fitness: ") + 9));
    EXPECT_GE(f, previous) << g;
    previous = f;
  }
}

}  // namespace
