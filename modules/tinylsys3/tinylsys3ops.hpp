#pragma once
// The "LSys3" operator: a stochastic, parametric L-system whose rules text is parsed into rule
// records per predecessor byte and rewritten from the axiom W for a number of iterations into
// a list of symbols (a character with eight parameters); a 3D turtle walks the symbols and
// records a segment at every F, and a ring swept along a Bezier curve from each segment's
// parent to the segment makes one tube mesh in a model. GUI thread only: the "#" operator
// draws from one process-wide generator.
//
// Rules text, after blanks, line feeds and carriage returns are removed: a rule is one
// character, a predecessor field up to ";" (empty, or "(weight, ...)"), and a successor field
// up to ";" whose characters become symbols, each optionally followed by "(p0, p1, ...)".
// Expressions are read strictly from left to right without precedence.

#include "engine/mesh.hpp"
#include "math/quat.hpp"
#include "math/vector.hpp"
#include "opstacking/opresults.hpp"
#include "system/array.hpp"
#include "system/string.hpp"
#include "system/types.hpp"

// One symbol of a production: a character code (0..255 when parsed) and its parameters
// "a" to "h", 1.0 when not given.
struct tLsys3Symbol {
  static constexpr tU32 kParams = 8;
  tLsys3Symbol() : tLsys3Symbol(0) {}
  explicit tLsys3Symbol(tI32 c) : character(c) {
    for (tF32& p : params) p = 1.0f;
  }

  tI32 character;
  tF32 params[kParams];
};

// Longest production a rewrite keeps: the iteration that would pass it is not taken.
constexpr tU32 kLsys3MaxSymbols = 2097152;
// Nesting depth of parentheses an expression evaluates; a deeper group reads as 0.
constexpr tU32 kLsys3MaxDepth = 64;
// Operators that take part in one expression; later ones and their operands are ignored.
constexpr tU32 kLsys3MaxOperators = 9;

class tLsys3Grammar {
 public:
  // Positions in the stripped text; each end is the position of the ";" closing the field.
  struct Rule {
    tU32 predecessorStart, predecessorEnd;
    tU32 successorStart, successorEnd;
  };

  // Empties the rule lists, keeps a copy of text and parses it. A rule whose two ";" are not
  // both there ends the parsing and is not added.
  void Load(const tString& text);
  // Rewrites axiom for the iterations and appends the final production to output. The rule
  // choice draws from a generator seeded with seed (seed + 1, or 1 for -1). Stops early, with
  // one log line, when an iteration would pass kLsys3MaxSymbols.
  void Rewrite(const tLsys3Symbol& axiom, tArray<tLsys3Symbol>& output, tU32 iterations, tI32 seed);
  // Evaluates the expression of the loaded text from position up to end (or a "," or ")"
  // met on the way, left unconsumed) against the symbol parameters params[0..7]; returns the
  // position at which it stopped.
  tU32 Evaluate(tU32 position, tU32 end, const tF32* params, tF32& result);

  tString text;                   // stripped rules text
  tArray<Rule> rules[256];        // by predecessor byte, in text order
  tArray<tF32> weights;           // of the rules being chosen from (working storage)
  tArray<tLsys3Symbol> lists[2];  // current and next production, reused

 private:
  tU32 EvaluateAt(tU32 position, tU32 end, const tF32* params, tF32& result, tU32 depth);
  // A "(" list from position (after the "("): expressions separated by ",", up to ")" or end;
  // the first kParams values go to out. Returns the position after the ")" (or end).
  tU32 EvaluateList(tU32 position, tU32 end, const tF32* params, tF32* out);
  // The weight of rule r for a symbol with params, counted as 0 when not finite.
  tF32 Weight(const Rule& r, const tF32* params);
  // Appends the successor of r evaluated against params to next; false when that would pass
  // kLsys3MaxSymbols.
  bool Expand(const Rule& r, const tF32* params, tArray<tLsys3Symbol>& next);
};

// The rules as Load expects them: rules (null reads as empty) without " ", "\n" and "\r".
void tLsys3StripRules(const char* rules, tString& out);

// The low byte of every symbol's character, in order.
tString tLsys3ProductionText(const tArray<tLsys3Symbol>& production);

// ---- the operator ---------------------------------------------------------------------------

// The turtle's running state and, once emitted, one segment of the model.
struct tLsys3TurtleState {
  tLsys3TurtleState();  // the initial state: the root at the origin, unit step and width

  tI32 parent;          // index of the parent segment; -1 only for the root
  tVector3 offset;      // movement since the parent, in the local rotation's frame (z only)
  tQuat localRotation;  // rotation since the parent segment
  tF32 step;            // length of a unit move
  tF32 width;           // tube radius before scaling
  tF32 length;          // path length from the start
  tI32 material;        // "!" seen so far; selects the section (modulo their count)
  tF32 params[tLsys3Symbol::kParams];  // of the F that emitted the segment
  tVector3 position;                   // world end of the segment (ComputeSegmentFrames)
  tQuat rotation;                      // world rotation of the segment (ComputeSegmentFrames)
};

// Interprets a production: F and G move along the local z axis, "+ - ^ & / \" turn about the
// local x, y and z axes, "[" and "]" save and restore the state, "< >" scale the step, "#"
// sets the width and "!" the material. Angles, widths and move lengths that are not finite
// count as 0.
class tLsys3Turtle {
 public:
  tLsys3Turtle();

  // Fills segments: the initial state as the root, then one segment per F.
  void Run(const tLsys3TurtleState& initial, const tArray<tLsys3Symbol>& production,
           tArray<tLsys3TurtleState>& segments);
  // Applies one symbol to state; true when it emits a segment (F only).
  bool Apply(tI32 character, const tF32* params, tLsys3TurtleState& state);
  // Turns state's local rotation about its own axis (0 x, 1 y, 2 z) by angle radians.
  void Turn(tLsys3TurtleState& state, tU32 axis, tF32 angle);

  tVector3 angleUnits;  // radians per parameter unit of the x, y and z turns
  tF32 decay;           // factor on step and width per F or G
  tF32 stepFactor;      // of "<" and ">"
  tArray<tLsys3TurtleState> branchStack;
};

// World rotation and end position of every segment, parents first.
void ComputeSegmentFrames(tArray<tLsys3TurtleState>& segments);

// Vertices the tubes of one mesh may have; the segments past it get none.
constexpr tU32 kLsys3MaxVertices = 16777216;

// The model of one "LSys3" operator: its scene data holds one instance of the tube mesh.
class tLsys3OpResult : public tModelOpResult {
 public:
  tLsys3OpResult();
  ~tLsys3OpResult() override;  // the instance first, then the mesh and the lists

  // The slot's result with its scene data cleared, or a new one in an empty slot.
  static tLsys3OpResult* GetOrCreate(tIOpResult** slot);

  // Sweeps a ring along every segment from its parent into mesh and sections (the exec's step
  // after the turtle): dx + 1 rings (dx >= 1) of dy + 1 points (dy >= 1); scaleDecayUV and
  // texMode (0..2) as the operator's parameters. Tubes whose vertices are not finite are
  // left out, and those past kLsys3MaxVertices too (with one log line).
  void BuildTubes(const tF32* scaleDecayUV, tI32 texMode, bool twoSided, tU32 dx, tU32 dy);

  tLsys3Turtle turtle;
  tArray<tLsys3Symbol> production;
  tLsys3Grammar grammar;
  tArray<tLsys3TurtleState> segments;
  tArray<tVector3> ringTable;        // (sin, cos, 0) of the Dy + 1 ring points
  tMesh mesh;                        // the tubes, rebuilt on every exec (dynamic)
  tMeshInst* meshInst;               // owned; null while the mesh is empty
  tArray<tMesh::Section*> sections;  // of mesh, one per input material
};

// The inputs: count Material results (null for an empty slot).
void tMiscLSys3Op_Exec(tIOpResult** result, const tF32* rotationUnits, const tF32* scaleDecayUV,
                       const tF32* axiomParams, tI32 texMode, tI32 showProduction, tI32 twoSided,
                       tPoint iterSeed, tPoint details, const char* rules, tU32 count, ...);

// Registers the exec with the operator table; false (and logged) when it does not match.
bool RegisterLsys3Ops();
