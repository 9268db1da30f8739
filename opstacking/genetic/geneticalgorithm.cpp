/*
 * Evolves strings toward a fixed target string by repeated selection, copying and mutation. The
 * generic loop keeps two population buffers and asks an application object to score, cross, mutate
 * and report individuals, while GrammarApp supplies those operations for genomes that encode a
 * rewrite grammar. A genome is decoded to an axiom and rules, altered symbol by symbol and encoded
 * again, so scoring works on the encoded bytes. The loop and GrammarApp each advance a random
 * state of their own, so the order of draws decides the outcome of a run.
 */
#include "opstacking/genetic/geneticalgorithm.hpp"

#include <algorithm>

#include "system/log.hpp"
#include "system/random.hpp"

namespace {

// 4 % of the draws mutate.
constexpr tU32 kChanceRange = 1000000;
constexpr tU32 kChanceBelow = 40000;

}  // namespace

// Generation 0 is the initial genome alone. Every generation is reported before the limit is
// tested, so the last one made is also reported, and at most kMaxGenerations steps are taken.
void tGeneticAlgorithm::Run(const tString& initial, tString& out) {
  tGeneticPopulation* current = &populations[0];
  tGeneticPopulation* next = &populations[1];
  current->clear();
  current->push_back(tGeneticIndividual{initial, 0});
  current->back().fitness = app->Fitness(current->back());
  for (tU32 g = 0;; g++) {
    const bool goOn = app->Report(g, *current);
    if (!goOn || g == kMaxGenerations) break;
    Step(*current, *next);
    // Swaps only the pointers; the old generation becomes the buffer that the next Step clears and
    // refills.
    std::swap(current, next);
  }
  out = (*current)[0].genome;
}

void tGeneticAlgorithm::Step(const tGeneticPopulation& current, tGeneticPopulation& next) {
  next.clear();
  next.reserve(kPopulation);
  const tU32 n = tU32(current.size());
  const tU32 elite = std::min(n, kElite);
  // The front of the current generation survives unchanged with its stored fitness, and competes
  // with the children in the sort below.
  next.insert(next.end(), current.begin(), current.begin() + elite);
  // Parents come from the front: 71 of a full population, the one individual at first.
  const tU32 parents = std::min(std::max(n > kElite ? n - kElite : 0u, elite) + 1, n);
  while (next.size() < kPopulation) {
    random = tParkMillerStep(random);
    const tGeneticIndividual& a = current[random % parents];
    random = tParkMillerStep(random);
    const tGeneticIndividual& b = current[random % parents];
    next.push_back(tGeneticIndividual{tString(), 0});
    tGeneticIndividual& child = next.back();
    app->Crossover(a, b, child);
    app->Mutate(child);
    // Scored after Mutate, since the fitness must belong to the genome the child finally holds.
    child.fitness = app->Fitness(child);
  }
  // The core's quicksort over pointers: the same order as sorting the individuals themselves,
  // without moving strings as bytes.
  tArray<const tGeneticIndividual*> order;
  order.Reserve(tU32(next.size()));
  for (const tGeneticIndividual& i : next) order.Append(&i);
  order.Sort([](const tGeneticIndividual* a, const tGeneticIndividual* b) {
    return a->fitness < b->fitness;
  });
  tGeneticPopulation sorted;
  sorted.reserve(kPopulation);
  // The pointers in order refer to elements of next, so next must stay untouched until all copies
  // are made.
  for (const tGeneticIndividual* i : order) sorted.push_back(*i);
  next.swap(sorted);
}

const tString& GetGrammarTargetGenome() {
  // The literal is split after each \xB0 because a hex escape takes every hex digit that follows,
  // and A and B are hex digits.
  static const tString target(
      "\xB0"
      "A;\xB0"
      "A\xB0"
      "A\xB0"
      "B;\xB0"
      "B\xB0"
      "B\xB0"
      "B");
  return target;
}

// The fixed seed makes the draws repeat from one object to the next. It must not be 0, a state a
// multiplicative generator never leaves.
GrammarApp::GrammarApp() : random(1) {
  for (tRewriteSymbol s : {31, 39, 49, 44, 38, 29}) alphabet.Append(s);
}

GrammarApp::~GrammarApp() { alphabet.Free(); }

bool GrammarApp::Chance() {
  random = tParkMillerStep(random);
  return random % kChanceRange < kChanceBelow;
}

// No splicing: the child takes one parent's whole genome, so new material comes from Mutate alone.
void GrammarApp::Crossover(const tGeneticIndividual& a, const tGeneticIndividual& b,
                           tGeneticIndividual& child) {
  random = tParkMillerStep(random);
  child.genome = (random & 1) ? b.genome : a.genome;
}

void GrammarApp::MutateSequence(tArray<tRewriteSymbol>& symbols, tArray<tRewriteSymbol>& sequence,
                                std::vector<tRewriteRule>& newRules) {
  // The bound includes the slot past the last symbol, so an insertion there appends and an empty
  // sequence can grow.
  for (tU32 i = 0; i <= sequence.count;) {
    if (!Chance()) {
      i++;
      continue;
    }
    random = tParkMillerStep(random);
    const bool inside = i < sequence.count;
    switch (random & 3) {
      case 0:
        if (inside) {
          // Moves the symbol into a new rule u -> symbol and leaves u in its place. Adding u to
          // symbols lets later draws pick it too.
          const tRewriteSymbol u = tRewriteGrammar::NewSymbol(symbols);
          tRewriteGrammar::AddSymbol(symbols, u);
          newRules.emplace_back();
          newRules.back().left = u;
          newRules.back().right.Append(sequence[i]);
          sequence[i] = u;
        }
        i++;
        break;
      case 1:
        if (symbols.count) {
          sequence.Insert(i, tRewriteGrammar::RandomSymbol(symbols, random));
          i++;  // past the inserted symbol; the one after it waits for the next pass
        }
        i++;
        break;
      case 2:
        if (inside)
          sequence.RemoveAt(i);  // the symbol moving into i comes next
        else
          i++;
        break;
      default:
        if (inside) sequence[i] = tRewriteGrammar::RandomSymbol(symbols, random);
        i++;
        break;
    }
  }
}

void GrammarApp::Mutate(tGeneticIndividual& individual) {
  tString genome(individual.genome);
  m_grammar.rules.clear();
  m_grammar.Decode(genome);
  m_grammar.CollectSymbols(alphabet, m_symbols);
  m_newRules.clear();
  MutateSequence(m_symbols, m_grammar.axiom, m_newRules);
  std::vector<tRewriteRule>& rules = m_grammar.rules;
  // A rule is drawn with a 4 % chance, then half of those are erased and half get another left
  // side. Erasing leaves r alone because the next rule moves into its place.
  for (tU32 r = 0; r < rules.size();) {
    if (Chance()) {
      random = tParkMillerStep(random);
      if (!(random & 1)) {
        rules.erase(rules.begin() + r);
        continue;
      }
      rules[r].left = tRewriteGrammar::RandomSymbol(m_symbols, random);
    }
    MutateSequence(m_symbols, rules[r].right, m_newRules);
    r++;
  }
  // Appended only now, so the new rules are not mutated in the pass that made them and rules does
  // not grow while one of its sequences is being edited.
  rules.insert(rules.end(), m_newRules.begin(), m_newRules.end());
  m_grammar.Encode(individual.genome);
}

tF32 GrammarApp::Fitness(const tGeneticIndividual& individual) {
  const tString& target = GetGrammarTargetGenome();
  const tU32 n = individual.genome.Length(), t = target.Length();
  tF32 fitness = 0;
  for (tU32 i = 0; i < n; i++) {
    if (i >= t)
      fitness -= 0.1f;
    else if (individual.genome[i] == target[i])
      fitness += 1;
  }
  return fitness;
}

bool GrammarApp::Report(tU32 generation, const tGeneticPopulation& population) {
  if (population.empty()) return false;
  const tGeneticIndividual& best = population[0];
  const tString g = tString::FromInt(tI32(generation));
  tWriteLog((tString("Generation ") + g + tString(": [") + best.genome + tString("]  Fitness: ") +
             tString::FromFloat(best.fitness))
                .c_str());
  const tString& target = GetGrammarTargetGenome();
  // The lengths are compared first, so a genome that merely starts with the target does not end
  // the run and the byte comparison stays within both strings.
  if (best.genome.Length() == target.Length() &&
      tMemEqual(best.genome.c_str(), target.c_str(), target.Length())) {
    tWriteLog((tString("Target reached in Generation ") + g).c_str());
    return false;
  }
  return true;
}
