/*
 * Round-trips a fixed one-symbol genome through the grammar codec, logging each form, then runs
 * one evolution from that same genome.
 */
#include "opstacking/geneticevolution.hpp"

#include "opstacking/genetic/geneticalgorithm.hpp"
#include "opstacking/opresults.hpp"
#include "system/log.hpp"

void tMeshGeneticEvolutionOp_Exec(tIOpResult** result, const char*, tU32) {
  // The result first: nothing below can leave the slot empty.
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  // Two literals because A is a hex digit: joined, it would be read as part of the escape.
  const tString source(
      "\xB0"
      "A");
  tWriteLog((tString("Test Source: ") + source).c_str());
  tRewriteGrammar grammar;
  // A copy, because Decode empties its argument and Run still needs source.
  tString text(source);
  grammar.Decode(text);
  tWriteLog((tString("Test EncDec: ") + grammar.ToString(text)).c_str());
  grammar.Encode(text);
  tWriteLog(text.c_str());

  GrammarApp app;
  tGeneticAlgorithm evolution(&app, 1);
  tString best;
  evolution.Run(source, best);
  mesh->UpdateBoundingBox();
}
