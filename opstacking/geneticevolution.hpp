#pragma once
// The Mesh operator "GeneticEvolution": a test bench for the grammar optimiser. Each exec logs
// the built-in source genome (B0 41, the axiom symbol 26; "InitialGenotype" is not read), its
// decoded readable form and its re-encoding, runs one whole evolution with its generation
// reports in the log, and leaves an empty mesh. GUI thread, inside stack processing.

#include "opstacking/opresult.hpp"

void tMeshGeneticEvolutionOp_Exec(tIOpResult** result, const char* initialGenotype, tU32 count);
