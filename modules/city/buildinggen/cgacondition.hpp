#pragma once
// Rule conditions: "NULL", a comparison of two expressions, an occlusion test against the
// shapes made so far or a visibility test (which always holds).

#include "modules/city/buildinggen/cgaexpression.hpp"
#include "system/string.hpp"

enum CgaConditionKind : tI32 {
  kCgaCondAlways = 0,
  kCgaCondOcclusion = 1,
  kCgaCondVisible = 2,
  kCgaCondCompare = 3,
};

class CgaCondition {
 public:
  CgaCondition();

  // Fills the condition from its text (no blanks) or raises "Unknown occlusion result
  // specified", "Invalid inequality condition" or an expression message.
  void Compile(const char* text, const tBuildingGrammar& grammar, const CgaTextParts& params);
  // Comparisons read the shape's scope and arguments; "!=" and "==" use the tolerance 1e-5.
  bool Evaluate(tBuildingGrammar& grammar, const CgaShape* shape);

  tI32 kind;             // CgaConditionKind
  tI32 wantedOcclusion;  // 0 part, 1 full (never produced), 2 none
  tString targetName;    // stored only
  tU8 parentCheck;       // 1 unless "noparent"
  tU8 rootCheck;         // 1 unless "noroot"
  tU8 hasDistance;       // stored only
  tF32 distance;         // stored only
  CgaExpression left, right;
  char op[4];  // the comparison operator, zero-terminated
};
