/*
 * Decides whether a rule applies to a shape. Compile recognises the form of the text and stores
 * its operands; Evaluate then switches on the stored kind. A condition that was never compiled
 * holds. Compile does not restore the constructor's defaults, so check flags cleared by one text
 * stay cleared if the same object compiles another.
 */
#include "modules/city/buildinggen/cgacondition.hpp"

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "system/cstr.hpp"

CgaCondition::CgaCondition()
    : kind(kCgaCondAlways),
      wantedOcclusion(0),
      parentCheck(1),
      rootCheck(1),
      hasDistance(0),
      distance(0),
      op{0, 0, 0, 0} {}

void CgaCondition::Compile(const char* text, const tBuildingGrammar& grammar,
                           const CgaTextParts& params) {
  if (CgaStartsWith(text, "Shape.Occludes(")) {
    kind = kCgaCondOcclusion;
    CgaTextPart inner;
    CgaTextBetween(text, "(", ")", inner);
    CgaTextParts options;
    CgaSplitAtChar(inner.text, ',', options);
    for (tU32 i = 0; i < options.count; i++) {
      const char* o = options[i].text;
      if (tStrEqual(o, "\"distance\"")) {
        hasDistance = 1;
        // The extra step consumes the number; otherwise the next round would treat it as a target
        // name.
        if (i + 1 < options.count) distance = tString(options[++i].text).ToFloat();
      } else if (tStrEqual(o, "\"noparent\"")) {
        parentCheck = 0;
      } else if (tStrEqual(o, "\"noroot\"")) {
        rootCheck = 0;
      } else {
        tI32 first = CgaFind(o, "\""), last = -1;
        for (tI32 j = 0; o[j]; j++)
          if (o[j] == '"') last = j;
        targetName =
            first >= 0 && last > first ? tString(o + first + 1, tU32(last - first - 1)) : tString();
      }
    }
    // The result starts after the first '=', quotes included: '="none"' gives 2, while an unquoted
    // one raises.
    const tI32 eq = CgaFind(text, "=");
    const char* result = eq >= 0 ? text + eq + 1 : "";
    if (eq >= 0 && tStrEqual(result, "\"full\"")) {
      wantedOcclusion = 1;
    } else if (eq >= 0 && tStrEqual(result, "\"part\"")) {
      wantedOcclusion = 0;
    } else if (eq >= 0 && tStrEqual(result, "\"none\"")) {
      wantedOcclusion = 2;
    } else {
      CgaRaise("Unknown occlusion result specified");
    }
    return;
  }
  if (CgaStartsWith(text, "Shape.Visible(")) {
    kind = kCgaCondVisible;
    return;
  }
  if (tStrEqual(text, "NULL")) {
    kind = kCgaCondAlways;
    return;
  }

  // One comparison operator, searched in this order; an occurrence inside an operator found
  // before (the '<' of "<=") does not count. Two operators are never a valid comparison.
  static const char* const operators[6] = {"<=", "<", ">=", ">", "!=", "=="};
  tI32 foundAt[6];
  tI32 found = -1, count = 0;
  // For 'a<=b' both "<=" and "<" are found at 1 and the second is dropped, leaving one. Only first
  // occurrences are searched, so 'a<b<c' passes here and raises when the right side is lexed.
  for (tI32 o = 0; o < 6; o++) {
    foundAt[o] = CgaFind(text, operators[o]);
    if (foundAt[o] < 0) continue;
    bool inside = false;
    for (tI32 p = 0; p < o; p++)
      if (foundAt[p] >= 0 && foundAt[o] >= foundAt[p] &&
          foundAt[o] < foundAt[p] + tI32(tStrLength(operators[p])))
        inside = true;
    if (inside) {
      foundAt[o] = -1;
      continue;
    }
    found = o;
    count++;
  }
  if (count != 1) CgaRaise("Invalid inequality condition");
  kind = kCgaCondCompare;
  tStrCopy(op, operators[found]);
  CgaTextPart side;
  // An empty side compiles to 0, so '<5' means 0<5.
  CgaSetPart(side, text, tU32(foundAt[found]));
  left.Compile(side.text, grammar, params);
  right.Compile(text + foundAt[found] + tStrLength(op), grammar, params);
}

bool CgaCondition::Evaluate(tBuildingGrammar& grammar, const CgaShape* shape) {
  switch (kind) {
    case kCgaCondOcclusion:
      return grammar.occlusionTree.root->Query(shape, parentCheck != 0, rootCheck != 0) ==
             wantedOcclusion;
    case kCgaCondCompare: {
      // Left is read before right, which fixes the order of random draws.
      const tF32 l = left.Evaluate(grammar, shape->scope, shape);
      const tF32 r = right.Evaluate(grammar, shape->scope, shape);
      if (op[0] == '>') return op[1] ? l >= r : l > r;
      if (op[0] == '<') return op[1] ? l <= r : l < r;
      // A NaN difference fails both tests, so neither "!=" nor "==" holds for NaN or for two equal
      // infinities.
      if (op[0] == '!') return tAbs(l - r) >= 1e-5f;
      return tAbs(l - r) < 1e-5f;
    }
    default:
      return true;
  }
}
