#include "modules/city/buildinggen/buildinggrammar.hpp"

#include "opstacking/op.hpp"
#include "opstacking/opresult.hpp"
#include "system/cstr.hpp"

CgaRule::CgaRule() : weight(1.0f), priority(1) { name[0] = 0; }

CgaRule::~CgaRule() {
  for (CgaCommand* c : commands) delete c;
}

void CgaRule::ParseCommands(const char* successors, const tBuildingGrammar& grammar,
                            const CgaTextParts& params) {
  CgaTextParts texts, args;
  CgaSplitAtChar(successors, ';', texts);
  for (const CgaTextPart& t : texts) {
    if (!t.text[0]) continue;
    // Parameters: between the parentheses before the first '{' (of the whole text without).
    const tI32 brace = CgaFind(t.text, "{");
    CgaTextPart head, between;
    CgaSetPart(head, t.text, brace >= 0 ? tU32(brace) : tStrLength(t.text));
    CgaTextBetween(head.text, "(", ")", between);
    CgaSplitAtChar(between.text, ',', args);
    CgaTextPart successorList;  // read so that an unclosed '{' is reported
    CgaTextBetween(t.text, "{", "}", successorList);

    const tI32 open = CgaFind(t.text, "(");
    CgaTextPart symbolName;
    CgaSetPart(symbolName, t.text, open >= 0 ? tU32(open) : tStrLength(t.text));
    CgaCmdSymbol* symbol = new CgaCmdSymbol;
    commands.Append(symbol);
    symbol->Build(symbolName.text, args, grammar, params);
  }
}

tBuildingGrammar::tBuildingGrammar() : randomState(1), lod(0) {}

tBuildingGrammar::~tBuildingGrammar() { Clear(); }

void tBuildingGrammar::Clear() {
  for (CgaRule* r : rules) delete r;
  for (CgaVariable* v : variables) delete v;
  for (CgaInput* i : inputs) delete i;
  rules.Clear();
  variables.Clear();
  inputs.Clear();
}

CgaVariable* tBuildingGrammar::FindVariable(const char* name) const {
  tI32 i = FindVariableIndex(name);
  return i >= 0 ? variables[tU32(i)] : nullptr;
}

tI32 tBuildingGrammar::FindVariableIndex(const char* name) const {
  for (tU32 i = 0; i < variables.count; i++)
    if (tStrEqual(variables[i]->name, name)) return tI32(i);
  return -1;
}

CgaInput* tBuildingGrammar::FindInput(const char* name) const {
  for (CgaInput* i : inputs)
    if (tStrEqual(i->name, name)) return i;
  return nullptr;
}

bool tBuildingGrammar::IsSymbolName(const char* text) const {
  if (!text[0]) return false;
  bool digits = true;
  for (const char* p = text; *p; p++) {
    for (const char* o = "()*/+-%."; *o; o++)
      if (*p == *o) return false;
    digits = digits && tIsDigit(*p);
  }
  if (digits) return false;
  for (const CgaRule* r : rules)
    if (tStrEqual(r->name, text)) return true;
  return FindVariableIndex(text) < 0 && !tStrEqual(text, "index");
}

const tF32* tBuildingGrammar::FindConstant(const CgaVariable* variable) const {
  for (const CgaConstant& c : constantCache)
    if (c.variable == variable) return &c.value;
  return nullptr;
}

void tBuildingGrammar::CacheConstant(const CgaVariable* variable, tF32 value) {
  for (CgaConstant& c : constantCache)
    if (c.variable == variable) {
      c.value = value;
      return;
    }
  CgaConstant* c = constantCache.Append();
  c->variable = variable;
  c->value = value;
}

bool tBuildingGrammar::Compile(const tString& text, tIOpResult* const* inputResults,
                               tU32 inputCount) {
  errors.Clear();
  Clear();
  // The cache is keyed by variable objects, which the compile has just deleted.
  constantCache.Clear();
  static const char* const builtIns[4] = {"S.X", "S.Y", "S.Z", "LOD"};
  for (tI32 b = 0; b < 4; b++) {
    CgaVariable* v = new CgaVariable;
    tStrCopy(v->name, builtIns[b]);
    v->builtIn = b;
    variables.Append(v);
  }
  for (tU32 i = 0; i < inputCount; i++) {
    tIOpResult* result = inputResults[i];
    if (!result) continue;
    CgaInput* input = new CgaInput;
    tStrCopy(input->name, tIntToStr(tI32(i)));
    const bool model = result->op && result->op->GetResultType() == tU16(tOpResultType::Model);
    input->sceneData = model ? result : nullptr;
    input->editMesh = model ? nullptr : result;
    inputs.Append(input);
  }
  occlusionTree.Reset();

  tI32 priority = 1, lineNumber = 1;
  const char* s = text.c_str();
  for (tU32 start = 0, i = 0;; i++) {
    const bool end = !s[i];
    if (!end && s[i] != '\n' && s[i] != '\r') continue;
    if (i > start) {
      tString line(s + start, i - start);
      try {
        CompileLine(line, priority);
      } catch (const CgaCompileFault& fault) {
        CgaGrammarError* e = errors.Append();
        tStrCopy(e->message, fault.message);
        e->line = lineNumber;
        return false;
      }
      lineNumber++;
    }
    if (end) break;
    start = i + 1;
  }
  return true;
}

void tBuildingGrammar::CompileLine(tString& line, tI32& priority) {
  CgaStripBlanks(line);
  CgaStripComment(line);
  const char* l = line.c_str();
  const tU32 n = line.Length();
  if (n >= 9 && CgaStartsWith(l, "priority:")) {
    ParsePriority(l, priority);
  } else if (n >= 9 && CgaStartsWith(l, "constvar:")) {
    ParseVariable(l, true);
  } else if (n >= 4 && CgaStartsWith(l, "var:")) {
    ParseVariable(l, false);
  } else if (n) {
    AddRule(l, priority);
  }
}

void tBuildingGrammar::ParsePriority(const char* line, tI32& priority) {
  static const char* const colon[1] = {":"};
  CgaTextParts parts;
  CgaSplitSequential(line, colon, 1, parts, "Bad priority definition");
  if (parts.count != 2) CgaRaise("Bad priority definition");
  const char* p = parts[1].text;
  const bool negative = *p == '-';
  if (negative) p++;
  tI64 value = 0;
  for (; tIsDigit(*p); p++) {
    value = value * 10 + (*p - '0');
    if (value > (negative ? 2147483648ll : 2147483647ll)) CgaRaise("Bad priority definition");
  }
  priority = tI32(negative ? -value : value);
}

void tBuildingGrammar::ParseVariable(const char* line, bool constant) {
  static const char* const structure[3] = {":", "=", ";"};
  static const char* const range[2] = {"|", ":"};
  CgaTextParts parts, values;
  CgaSplitSequential(line, structure, 3, parts, "Bad structure in variable declaration");
  if (parts.count != 4) CgaRaise("Bad structure in variable declaration");
  const char* name = parts[1].text;
  CgaSplitSequential(parts[2].text, range, 2, values, "Invalid random variable declaration");
  if (CgaFind(name, "|") >= 0 && values.count != 2) CgaRaise("Invalid random variable declaration");

  CgaVariable* v = new CgaVariable;
  try {
    const CgaTextParts noParams;
    CgaExpression* expressions[3] = {&v->value, &v->rangeEnd, &v->step};
    v->cost = 1;
    for (tU32 i = 0; i < values.count; i++) {
      expressions[i]->Compile(values[i].text, *this, noParams);
      v->cost += expressions[i]->cost;
    }
    if (v->cost > kCgaMaxExpressionCost)
      CgaRaise("Expression too costly: more than 1048576 steps per evaluation");
    if (FindVariableIndex(name) >= 0) CgaRaise("A variable with the same name already exists");
    if (CgaIsReservedName(name)) CgaRaise("Variable name is reserved:");
    CgaCopyName(v->name, name);
    v->hasRange = values.count >= 2;
    v->hasStep = values.count == 3;
    v->constant = constant;
  } catch (...) {
    delete v;
    throw;
  }
  variables.Append(v);
}

void tBuildingGrammar::AddRule(const char* line, tI32 priority) {
  static const char* const structure[3] = {":", "->", "~"};
  static const char* const head[2] = {"(", ")"};
  CgaTextParts parts, headParts, params;
  CgaSplitSequential(line, structure, 3, parts, "Line incomplete");
  if (parts.count < 3 || CgaFind(line, "->") < 0) CgaRaise("Line incomplete");
  CgaSplitSequential(parts[0].text, head, 2, headParts, "Missing rule name.");
  if (!headParts.count || !headParts[0].text[0]) CgaRaise("Missing rule name.");
  if (CgaFind(parts[0].text, "(") >= 0 && CgaFind(parts[0].text, ")") < 0)
    CgaRaise("No closing ')' for '('");
  if (headParts.count >= 2) {
    CgaSplitAtChar(headParts[1].text, ',', params);
    for (const CgaTextPart& p : params)
      if (CgaIsReservedName(p.text)) CgaRaise("Illegal parameter name: ", p.text);
  }

  CgaRule* rule = new CgaRule;
  try {
    CgaCopyName(rule->name, headParts[0].text);
    rule->priority = priority;
    rule->weight = parts.count == 4 ? tString(parts[3].text).ToFloat() : 1.0f;
    rule->condition.Compile(parts[1].text, *this, params);
    rule->ParseCommands(parts[2].text, *this, params);
  } catch (...) {
    delete rule;
    throw;
  }
  rules.Append(rule);
}
