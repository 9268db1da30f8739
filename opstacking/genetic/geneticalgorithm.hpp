#pragma once
// An elitist genetic algorithm over text genomes (tGeneticAlgorithm) and its one application,
// GrammarApp, which evolves rewrite-grammar genomes towards a fixed target. A run is
// reproducible from its initial genome: every random state starts at 1. The thread that runs
// it owns everything; the target genome is constant.

#include <vector>

#include "opstacking/genetic/rewritegrammar.hpp"

struct tGeneticIndividual {
  tString genome;  // raw bytes
  tF32 fitness;    // larger is better
};

typedef std::vector<tGeneticIndividual> tGeneticPopulation;

// What the algorithm asks of an application. Not owned by the algorithm; no virtual
// destructor, so an application is destroyed as itself, never through this interface.
class tIGeneticApplication {
 public:
  // Sets child's genome from the two parents.
  virtual void Crossover(const tGeneticIndividual& a, const tGeneticIndividual& b,
                         tGeneticIndividual& child) = 0;
  // Changes the individual's genome in place.
  virtual void Mutate(tGeneticIndividual& individual) = 0;
  virtual tF32 Fitness(const tGeneticIndividual& individual) = 0;
  // Called before each generation's step with the population sorted best first (the first
  // one alone at generation 0); false stops the run.
  virtual bool Report(tU32 generation, const tGeneticPopulation& population) = 0;

 protected:
  ~tIGeneticApplication() = default;
};

class tGeneticAlgorithm {
 public:
  static constexpr tU32 kPopulation = 100;
  static constexpr tU32 kElite = 30;
  static constexpr tU32 kMaxGenerations = 1000;

  explicit tGeneticAlgorithm(tIGeneticApplication* application, tU32 randomState = 1)
      : app(application), random(randomState) {}

  // Evolves from initial until the application's report stops it or kMaxGenerations steps
  // have run (the last population is then reported as that generation); out becomes the
  // genome of the best individual of the last population.
  void Run(const tString& initial, tString& out);
  // next becomes the generation bred from current (sorted best first): the elite copied,
  // the rest children of parents drawn from the front of current, sorted best first.
  void Step(const tGeneticPopulation& current, tGeneticPopulation& next);

  tIGeneticApplication* app;          // not owned
  tU32 random;                        // Park-Miller state of the parent draws
  tGeneticPopulation populations[2];  // the current one and the next; roles swap each step
};

// The target: axiom A, rules A -> A B and B -> B B (symbols 26 and 27), 16 bytes.
const tString& GetGrammarTargetGenome();

class GrammarApp : public tIGeneticApplication {
 public:
  GrammarApp();
  ~GrammarApp();

  void Crossover(const tGeneticIndividual& a, const tGeneticIndividual& b,
                 tGeneticIndividual& child) override;
  void Mutate(tGeneticIndividual& individual) override;
  // +1 per byte equal to the target's at its position, -0.1 per byte past the target's length.
  tF32 Fitness(const tGeneticIndividual& individual) override;
  // Logs "Generation g: [genome]  Fitness: f" of the best; on the target it logs "Target
  // reached in Generation g" and returns false.
  bool Report(tU32 generation, const tGeneticPopulation& population) override;

  // Each position, one past the end included, mutates with a chance of 4 %: a symbol
  // extracted into a new rule (appended to newRules, its symbol added to symbols), a random
  // symbol inserted, the symbol deleted or replaced by a random one.
  void MutateSequence(tArray<tRewriteSymbol>& symbols, tArray<tRewriteSymbol>& sequence,
                      std::vector<tRewriteRule>& newRules);

  tU32 random;                      // Park-Miller state of crossover and mutation
  tArray<tRewriteSymbol> alphabet;  // 31, 39, 49, 44, 38, 29

 private:
  bool Chance();                     // one draw: true with 4 % probability
  tRewriteGrammar m_grammar;         // reused by Mutate
  tArray<tRewriteSymbol> m_symbols;  // reused by Mutate
  std::vector<tRewriteRule> m_newRules;
};
