#pragma once
// tBuildingGrammar: a compiled building shape grammar and the state of its derivations.
//
// The text is read line by line (a line ends at LF, CR or the end; lines without any
// character are skipped and not counted). After blanks and comments are removed a line is a
// priority ("priority:N"), a variable ("var:NAME=VALUE;", "constvar:NAME=VALUE;", VALUE being
// 'v', 'v|end' or 'v:end', optionally followed by ':step') or a rule
// ("HEAD:CONDITION->SUCCESSORS" with an optional "~WEIGHT"). The first fault ends the compile
// with one message and its line; what was complete before that line stays.
//
// Ownership: the grammar owns its rules, variables and input records; the inputs' results
// belong to the input operators. One thread at a time (derivation changes the random state,
// constant cache, scope stack and occlusion tree).

#include "modules/city/buildinggen/cgacommand.hpp"
#include "modules/city/buildinggen/cgacondition.hpp"
#include "modules/city/buildinggen/cgaexpression.hpp"
#include "modules/city/buildinggen/cgaocclusion.hpp"
#include "modules/city/buildinggen/cgashape.hpp"
#include "modules/city/buildinggen/cgatext.hpp"
#include "system/array.hpp"
#include "system/string.hpp"

class tIOpResult;

struct CgaGrammarError {
  char message[kCgaPartSize];
  tI32 line;  // counts the non-empty raw lines from 1
};

class CgaRule {
 public:
  CgaRule();
  ~CgaRule();  // deletes the commands
  CgaRule(const CgaRule&) = delete;
  CgaRule& operator=(const CgaRule&) = delete;

  // Appends the commands of the successor text (the part after "->") or raises a message.
  // Command forms are tried in a fixed order (scope, instance, repeat, subdivision, facades,
  // roof, SetupUV, RemapUV, Push, Pop), keywords anywhere in the text; the rest are symbols.
  // Push and Pop must balance over the rule.
  void ParseCommands(const char* successors, const tBuildingGrammar& grammar,
                     const CgaTextParts& params);
  // Runs the commands in order on the shape.
  void Apply(tBuildingGrammar& grammar, CgaShape* shape);

  char name[kCgaNameSize];
  CgaCondition condition;
  tF32 weight;    // 1 unless the line gives one
  tI32 priority;  // in force when the line was read; kept, not consulted by derivation
  tArray<CgaCommand*> commands;  // owned, in text order
};

// One entry of the constant cache: a "constvar:" read during the current derivation.
struct CgaConstant {
  const CgaVariable* variable;  // one of the grammar's variables
  tF32 value;
};

// Shapes one derivation may make, axioms included: ten times a large building's count, so that
// rules which never stop ('A:NULL->A;A') or near-zero repeat sizes end. At the budget no shape
// is made, what is queued stays unexpanded and the derivation logs one line.
constexpr tU32 kCgaShapeBudget = 1u << 20;

class tBuildingGrammar {
 public:
  tBuildingGrammar();
  ~tBuildingGrammar();
  tBuildingGrammar(const tBuildingGrammar&) = delete;
  tBuildingGrammar& operator=(const tBuildingGrammar&) = delete;

  // Replaces rules, variables and inputs by those of text. inputs[i] (null for an empty slot)
  // becomes the input named by the decimal text of i. True when no error was filed; else the
  // error list holds exactly one error.
  bool Compile(const tString& text, tIOpResult* const* inputs, tU32 inputCount);
  // Deletes every rule, variable and input record. Leaves errors, cache, stack and tree.
  void Clear();

  // First exact matches, or null / -1.
  CgaVariable* FindVariable(const char* name) const;
  tI32 FindVariableIndex(const char* name) const;
  CgaInput* FindInput(const char* name) const;
  // Whether an argument text of a successor names a symbol rather than an expression.
  bool IsSymbolName(const char* text) const;

  // Runs the grammar from one "axiom" shape per flagged record of the first footprint list
  // (or one default scope): breadth first per axiom, the axioms in lockstep. Replaces what
  // output holds (its trees are destroyed). Seed -1 starts like seed 0.
  void Derive(tI32 seed, tArray<CgaShape*>& output, tI32 lod,
              const tArray<tArray<tBuildingFootprintEdge*>*>* footprints);
  // One random draw per call; the first rule of the shape's name whose condition holds and
  // whose weight covers the draw, or null.
  CgaRule* ChooseRule(CgaShape* shape);
  // Counts one new shape against the budget; false (and the budget marked as reached) when it
  // is spent.
  bool TakeShape() {
    if (shapesMade >= shapeBudget) return budgetReached = 1, false;
    return ++shapesMade, true;
  }

  const tF32* FindConstant(const CgaVariable* variable) const;
  void CacheConstant(const CgaVariable* variable, tF32 value);
  void ClearConstantCache() { constantCache.Clear(); }

  tArray<CgaGrammarError> errors;
  tArray<CgaRule*> rules;             // owned, in text order
  tArray<CgaVariable*> variables;     // owned; "S.X", "S.Y", "S.Z", "LOD", then the declared ones
  tArray<CgaInput*> inputs;           // owned
  tArray<CgaConstant> constantCache;  // emptied by every compile and derivation
  tU32 randomState;                   // Park-Miller state, 1 after construction
  tArray<CgaScope> scopeStack;
  CgaOcclusionTree occlusionTree;
  tI32 lod;          // level of detail of the current derivation
  tU32 shapeBudget;  // kCgaShapeBudget unless a caller lowers it
  tU32 shapesMade;   // by the current derivation
  tU8 budgetReached;

 private:
  void CompileLine(tString& line, tI32& priority);
  void ParsePriority(const char* line, tI32& priority);
  void ParseVariable(const char* line, bool constant);
  void AddRule(const char* line, tI32 priority);
};
