#pragma once
// The city operators' results and execs. "City" grows the street network of its result from
// a population map and a height map, prunes dead ends, builds the junction and street geometry
// and traces the blocks, writing each phase's time to the log. GUI thread.

#include "modules/city/streetgen/streetgen.hpp"
#include "opstacking/opresult.hpp"

class tBmpOpResult;

// Shared by the City and Lot Subdivision operators.
class tCityOpResult : public tIOpResult {
 public:
  tCityOpResult() : generator(nullptr), seedState(1) {}
  ~tCityOpResult() override { delete generator; }

  tStreetGenerator* generator;  // owned; made anew on every run, null before the first
  tVector2 populationSize;      // texels of the population map (as floats)
  tVector2 heightSize;
  tArray<tU32> populationTexels;  // read back, row by row
  tArray<tU32> heightTexels;
  tU32 seedState;  // Seed + 1, or 1 for Seed -1
};

// The node spacing report shows this many close pairs, then one line with the number of the
// others: a dense network would otherwise flood the log.
constexpr tU32 kCityCloseNodeLines = 100;

void tCityCityOp_Exec(tIOpResult** result, tF32 height, tF32 streetWidth, tF32 streetLength,
                      tF32 curbWidth, tF32 curbHeight, tF32 curveRetraction, tF32 curveControl,
                      tF32 heightmapScale, tI32 seed, tI32 radius, tI32 maxSteps,
                      tI32 cornerSegments, tI32 removeOneWays, tI32 waterLevel,
                      tBmpOpResult* populationMap, tBmpOpResult* heightMap, tU32 inputCount);

// Logs every pair of listed nodes (i before j) closer than minimum, as the City operator's
// report does: at most kCityCloseNodeLines lines, then the count left out. Returns the number
// of close pairs.
tU32 ReportCloseNodes(const tStreetGenerator& g, tF32 minimum);

// A phase line of the city operators' logs: ms, text, count, tail.
void LogCityPhase(tI32 ms, const char* text, tU32 count, const char* tail);

// Registers the city execs with the operator table by name; false (and logged) when one does
// not match its table entry.
bool RegisterCityOps();
