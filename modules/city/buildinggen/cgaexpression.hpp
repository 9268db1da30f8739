#pragma once
// Arithmetic expressions of the building grammar (compiled once to postfix, evaluated many
// times per derivation) and the grammar's variables.
//
// Precedence has two levels, all left-associative: '*' and '/' bind tighter; '+', '-', '%' and
// the signs share the lower level, so 'a%b*c' is a%(b*c) and '-a*b' is -(a*b). '%' is the
// floored remainder (the sign of the right side). Evaluation never fails: a parameter the shape
// does not carry, an operator short of operands or a final stack other than one value gives 0.

#include "modules/city/buildinggen/cgatext.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class tBuildingGrammar;
class CgaShape;
struct CgaScope;

enum CgaTokenKind : tI32 {
  kCgaTokOperator = 0,   // op '+', '-', '*', '/', '%', 'N' (unary minus), 'P' (unary plus)
  kCgaTokVariable = 1,   // index: position in the grammar's variable list
  kCgaTokParameter = 2,  // index: position in the parameter names given to the compiler
  kCgaTokNumber = 3,
  kCgaTokRelative = 4,  // a number with the suffix 'r'
  kCgaTokOpen = 5,      // only while compiling
  kCgaTokClose = 6,     // only while compiling
};

struct CgaToken {
  tI32 kind;  // CgaTokenKind
  char op;    // the operator character, ' ' for other kinds
  tF32 value;
  tI32 index;  // -1 unless a variable or parameter
};

// Reads of an expression, nested variables included, stay below this many token evaluations;
// a declaration beyond it is refused, since doubling chains ('var:b=a+a;' ...) would
// otherwise make a few lines take forever.
constexpr tU32 kCgaMaxExpressionCost = 1u << 20;

class CgaExpression {
 public:
  CgaExpression();

  // Replaces the tokens by the compiled form of text (no blanks) or raises one of the
  // expression messages. Identifiers are looked up among params first, then among the
  // grammar's variables. An empty text compiles to no tokens (value 0).
  void Compile(const char* text, const tBuildingGrammar& grammar, const CgaTextParts& params);
  // scope is what "S.X", "S.Y" and "S.Z" read; shape (may be null) supplies parameter values.
  // Allocates only the first time the stack grows.
  tF32 Evaluate(tBuildingGrammar& grammar, const CgaScope& scope, const CgaShape* shape);
  // The reference run, every token checked; Evaluate gives the same value (bit for bit) and
  // takes this run itself only where a check matters.
  tF32 EvaluateChecked(tBuildingGrammar& grammar, const CgaScope& scope, const CgaShape* shape);

  tArray<CgaToken> tokens;  // postfix order: kinds 0 to 4
  tArray<tF32> stack;       // evaluation stack, reused; capacity = the token count once used
  tU8 relative;             // the whole text was one relative number ('1.5r')
  tU32 cost;                // token evaluations of one read, nested variables included

 private:
  // Decoded once by Compile. An expression whose stack heights are right at every token and
  // which finds all its parameters runs `program`: the same arithmetic in the same order,
  // without per-token checks, an operand and the operator after it taken as one step.
  struct Step {
    tU8 op;
    tF32 value;  // number operands
    tI32 index;  // parameter and variable operands
  };
  tArray<tU8> code;      // one opcode per token, for the checked run
  tArray<Step> program;  // the unchecked run
  tU32 maxHeight;        // highest stack height of a well-formed run
  tI32 maxParameter;     // highest parameter index read, -1 for none
  tU8 wellFormed;        // no operator short of operands, exactly one value at the end

  void Decode();
  void Lex(const char* text, const tBuildingGrammar& grammar, const CgaTextParts& params,
           tArray<CgaToken>& out);
};

class CgaVariable {
 public:
  CgaVariable();

  // The built-ins read the derivation: size of the scope or the grammar's LOD. A constant
  // variable answers from the grammar's cache once it has been read; a ranged one draws one
  // Park-Miller step of the grammar's state after evaluating its end and step.
  tF32 Evaluate(tBuildingGrammar& grammar, const CgaScope& scope);

  char name[kCgaNameSize];
  CgaExpression value, rangeEnd;
  tU8 hasStep, hasRange, constant;
  CgaExpression step;
  tI32 builtIn;  // -1 declared; 0, 1, 2 "S.X", "S.Y", "S.Z"; 3 "LOD"
  tU32 cost;     // token evaluations of one read
};
