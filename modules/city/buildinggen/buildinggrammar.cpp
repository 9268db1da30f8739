/*
 * Compiles the text of a building shape grammar into rules, variables and input records, then
 * derives trees of shapes from it. Compile cuts the text into lines and turns the first raised
 * fault into the one error entry. A rule line ends up as a list of command objects, and Derive
 * runs those lists on queued shapes, whose new children are queued in turn. Both stages work on
 * state held in the grammar: the variable list, the constant cache, the random state, the
 * occlusion tree and the shape budget. Compile must run before Derive for there to be rules to
 * apply.
 */
#include "modules/city/buildinggen/buildinggrammar.hpp"

#include "opstacking/op.hpp"
#include "opstacking/opresult.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

CgaRule::CgaRule() : weight(1.0f), priority(1) { name[0] = 0; }

// The command array holds bare pointers, so this loop is what frees them, including those of a
// rule whose parsing stopped halfway.
CgaRule::~CgaRule() {
  for (CgaCommand* c : commands) delete c;
}

namespace {

// Works on a copy so that the caller's parameter list stays without "index". Repeat, subdivision
// and component commands compile with the extended list, the other commands with the plain one.
CgaTextParts WithIndex(const CgaTextParts& params) {
  CgaTextParts p = params;
  CgaSetPart(*p.Append(), "index", 5);
  return p;
}

bool Contains(const char* text, const char* keyword) { return CgaFind(text, keyword) >= 0; }

// The axis of "RepeatX(" style keywords, or -1.
tI32 KeywordAxis(const char* text, const char* keyword) {
  char k[16];
  // Axes are tried in the order X, Y, Z, whatever their position in the text: with both "RepeatZ("
  // and "RepeatX(" present the result is 0.
  for (tI32 a = 0; a < 3; a++) {
    tStrCopy(k, keyword);
    const tU32 n = tStrLength(k);
    k[n] = char('X' + a);
    k[n + 1] = '(';
    k[n + 2] = 0;
    if (Contains(text, k)) return a;
  }
  return -1;
}

// Builds a scale, rotate or translate command. The caller has checked that text[1] is '(' or an
// axis letter. "Sx(2)" takes one argument and compiles it into x, while "S(1,2,3)" takes three,
// one per axis.
CgaCommand* BuildScope(const char* text, const CgaTextParts& args, const tBuildingGrammar& grammar,
                       const CgaTextParts& params) {
  CgaCmdScope* c = new CgaCmdScope;
  try {
    c->hasAxis = text[1] != '(';
    c->axis = text[1];
    c->mode = text[0] == 'S' ? 0 : text[0] == 'R' ? 1 : 2;
    if (args.count != (c->hasAxis ? 1u : 3u)) CgaRaise("Invalid number of parameters.");
    for (const CgaTextPart& a : args)
      if (!a.text[0]) CgaRaise("Empty parameter, arithmetic expression expected");
    if (c->hasAxis) {
      CgaExpression& e = c->axis == 'x' ? c->x : c->axis == 'y' ? c->y : c->z;
      e.Compile(args[0].text, grammar, params);
    } else {
      c->x.Compile(args[0].text, grammar, params);
      c->y.Compile(args[1].text, grammar, params);
      c->z.Compile(args[2].text, grammar, params);
    }
  } catch (...) {
    // The command is not in a rule's list yet, so no destructor would free it when a check or a
    // compile raises.
    delete c;
    throw;
  }
  return c;
}

}  // namespace

// Each non-empty piece between semicolons becomes one command. Outside BuildScope a command is
// appended before its parts are compiled, so that a raised message leaves it owned by the rule,
// which AddRule then deletes.
void CgaRule::ParseCommands(const char* successors, const tBuildingGrammar& grammar,
                            const CgaTextParts& params) {
  const CgaTextParts indexed = WithIndex(params);
  CgaTextParts texts, args, successorTexts;
  CgaSplitAtChar(successors, ';', texts);
  tI32 balance = 0;
  for (const CgaTextPart& t : texts) {
    const char* text = t.text;
    if (!text[0]) continue;
    // Parameters: between the parentheses before the first '{' (of the whole text without).
    const tI32 brace = CgaFind(text, "{");
    CgaTextPart head, between, successorList;
    // Cutting at the brace keeps the parentheses of successors out of the arguments. In
    // "RepeatX(2){A(1)}" the brace is at 10, the head is "RepeatX(2)" and the argument is "2".
    CgaSetPart(head, text, brace >= 0 ? tU32(brace) : tStrLength(text));
    CgaTextBetween(head.text, "(", ")", between);
    CgaSplitAtChar(between.text, ',', args);
    CgaTextBetween(text, "{", "}", successorList);
    CgaSplitSuccessors(successorList.text, successorTexts);

    const tU32 n = tStrLength(text);
    const char c0 = text[0], c1 = n >= 2 ? text[1] : 0, c2 = n >= 3 ? text[2] : 0;
    tI32 axis;
    // The parenthesis must follow the letter or its axis directly, so "Tower(2)" falls through to
    // the later forms, while a symbol called S, R or T with arguments cannot be written.
    if (n >= 2 && (c0 == 'S' || c0 == 'R' || c0 == 'T') &&
        (c1 == '(' || ((c1 == 'x' || c1 == 'y' || c1 == 'z') && c2 == '('))) {
      commands.Append(BuildScope(text, args, grammar, params));
    } else if (n >= 2 && c0 == 'I' && c1 == '(') {
      if (args.count != 1 || !args[0].text[0]) CgaRaise("Parameter expected.");
      CgaCmdInst* c = new CgaCmdInst;
      commands.Append(c);
      c->index.Compile(args[0].text, grammar, params);
    } else if ((axis = KeywordAxis(text, "Repeat")) >= 0) {
      CgaCmdRepeat* c = new CgaCmdRepeat;
      commands.Append(c);
      c->axis = axis;
      // Successors compile with the extended parameter list, so their arguments may use "index".
      c->BuildSuccessors(successorTexts, grammar, indexed);
      if (args.count != 1) CgaRaise("Wrong number of parameters, expected one.");
      if (!c->successors.count) CgaRaise("No successor rule specified");
      c->size = new CgaExpression;
      c->size->Compile(args[0].text, grammar, indexed);
    } else if ((axis = KeywordAxis(text, "Subdiv")) >= 0) {
      CgaCmdSubdiv* c = new CgaCmdSubdiv;
      commands.Append(c);
      c->axis = axis;
      c->BuildSuccessors(successorTexts, grammar, indexed);
      if (!args.count) CgaRaise("Expected at least one parameter");
      for (const CgaTextPart& a : args) {
        CgaExpression* e = new CgaExpression;
        // Handed to the command before compiling, so that a fault in this size does not leak the
        // expression.
        c->sizes.Append(e);
        e->Compile(a.text, grammar, indexed);
      }
      // Sizes and successors are paired by position: "SubdivY(3,4)" needs exactly two successors.
      if (c->sizes.count != c->successors.count)
        CgaRaise("Number of sizes different from number of successors");
    } else if (Contains(text, "ExtractFacades(") || Contains(text, "ExtractRoof(")) {
      CgaCmdComp* c = new CgaCmdComp;
      commands.Append(c);
      // Facades win if both keywords occur in the text.
      c->mode = Contains(text, "ExtractFacades(") ? 0 : 1;
      c->BuildSuccessors(successorTexts, grammar, indexed);
      if (args.count) CgaRaise("Expected zero parameters for component split");
      if (!successorTexts.count) CgaRaise("Expected at least one successor for component split");
    } else if (Contains(text, "SetupUV(")) {
      commands.Append(new CgaCmdSetupUv);
    } else if (Contains(text, "RemapUV(")) {
      CgaCmdRemapUv* c = new CgaCmdRemapUv;
      commands.Append(c);
      tF32* values[4] = {&c->scaleU, &c->scaleV, &c->offsetU, &c->offsetV};
      // The values are read as plain numbers, not compiled as expressions. "RemapUV(2,3)" sets the
      // two scales and leaves the offsets as constructed; arguments after the fourth are ignored.
      for (tU32 i = 0; i < args.count && i < 4; i++) *values[i] = tString(args[i].text).ToFloat();
    } else if (tStrEqual(text, "Push")) {
      commands.Append(new CgaCmdScopePush);
      // The balance is pushes minus pops over the whole rule: "Push;Push;Pop" ends at 1 and raises
      // the message about a missing Pop.
      balance++;
    } else if (tStrEqual(text, "Pop")) {
      commands.Append(new CgaCmdScopePop);
      balance--;
    } else {
      const tI32 open = CgaFind(text, "(");
      CgaTextPart symbolName;
      // "Wall(2,3)" gives the name "Wall" with the arguments 2 and 3; without a parenthesis the
      // whole text is the name.
      CgaSetPart(symbolName, text, open >= 0 ? tU32(open) : n);
      CgaCmdSymbol* symbol = new CgaCmdSymbol;
      commands.Append(symbol);
      symbol->Build(symbolName.text, args, grammar, params);
    }
  }
  if (balance > 0) CgaRaise("No matching \"Pop\" found");
  if (balance < 0) CgaRaise("No matching \"Push\" found");
}

void CgaRule::Apply(tBuildingGrammar& grammar, CgaShape* shape) {
  for (CgaCommand* c : commands) c->Execute(grammar, shape);
}

tBuildingGrammar::tBuildingGrammar()
    : randomState(1), lod(0), shapeBudget(kCgaShapeBudget), shapesMade(0), budgetReached(0) {}

tBuildingGrammar::~tBuildingGrammar() { Clear(); }

// Emptying the arrays after the deletes lets Clear run again, as it does in the destructor. Cached
// constants point at the deleted variables, so a caller must also drop the cache before it is
// searched again.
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

// An unknown name counts as a symbol, which lets a successor refer to a rule on a later line.
// "Wall" is a symbol, but "42", "2.5", "a+b" and the name of a declared variable are not. The
// answer depends on the lines read so far.
bool tBuildingGrammar::IsSymbolName(const char* text) const {
  if (!text[0]) return false;
  bool digits = true;
  for (const char* p = text; *p; p++) {
    for (const char* o = "()*/+-%."; *o; o++)
      if (*p == *o) return false;
    digits = digits && tIsDigit(*p);
  }
  if (digits) return false;
  // Rules are checked before variables, so a name used for both counts as a symbol.
  for (const CgaRule* r : rules)
    if (tStrEqual(r->name, text)) return true;
  return FindVariableIndex(text) < 0 && !tStrEqual(text, "index");
}

// The pointer leads into the cache array, so use it before the cache is appended to or cleared.
const tF32* tBuildingGrammar::FindConstant(const CgaVariable* variable) const {
  for (const CgaConstant& c : constantCache)
    if (c.variable == variable) return &c.value;
  return nullptr;
}

// Overwrites an existing entry, which keeps at most one value per variable.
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
  // Declaring the built-ins first gives them the indices 0 to 3 and makes a line such as
  // "var:LOD=1;" fail as a duplicate name.
  for (tI32 b = 0; b < 4; b++) {
    CgaVariable* v = new CgaVariable;
    tStrCopy(v->name, builtIns[b]);
    v->builtIn = b;
    variables.Append(v);
  }
  for (tU32 i = 0; i < inputCount; i++) {
    tIOpResult* result = inputResults[i];
    // An empty slot still uses up its number: a result, a null and a result give the inputs "0"
    // and "2".
    if (!result) continue;
    CgaInput* input = new CgaInput;
    tStrCopy(input->name, tIntToStr(tI32(i)));
    const bool model = result->op && result->op->GetResultType() == tU16(tOpResultType::Model);
    input->sceneData = model ? result : nullptr;
    input->editMesh = model ? nullptr : result;
    inputs.Append(input);
  }
  occlusionTree.Reset();

  // The priority outlives the line that sets it and applies to the rules after it until another
  // priority line changes it.
  tI32 priority = 1, lineNumber = 1;
  const char* s = text.c_str();
  for (tU32 start = 0, i = 0;; i++) {
    const bool end = !s[i];
    if (!end && s[i] != '\n' && s[i] != '\r') continue;
    // In a CR LF pair the CR ends the line and the LF finds i equal to start, so the pair counts
    // as one line end. Blank lines are likewise not counted.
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

// A line holding just a comment is empty after stripping and does nothing, but it has been
// counted. The keyword prefixes are tested first, since such lines also look like a rule head
// before a colon; a rule therefore cannot be named "var" without parameters.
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
    // Checking after each digit keeps the 64-bit value far from overflow. 2147483648 is accepted
    // just with a minus sign. Reading stops at the first character that is no digit, and no digits
    // give 0.
    if (value > (negative ? 2147483648ll : 2147483647ll)) CgaRaise("Bad priority definition");
  }
  priority = tI32(negative ? -value : value);
}

// "var:h=2|5:1;" splits into "var", "h", "2|5:1" and an empty rest, hence the count of four. The
// value then splits into 2, 5 and 1: start, range end and step.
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
      // The cost adds up the start, end and step expressions plus one for the variable itself, and
      // the limit applies to that sum.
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
  // Appended last, so its own expressions could not find it while compiling: a variable can build
  // on earlier declarations but not on itself.
  variables.Append(v);
}

// "Wall(h):h>2->Roof~0.5" splits into the head "Wall(h)", the condition "h>2", the successors
// "Roof" and the weight 0.5. The parameter h is known to both the condition and the commands.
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
  // The rule joins the list after its successors are parsed, so a rule that names itself relies on
  // IsSymbolName accepting unknown names.
  rules.Append(rule);
}

void tBuildingGrammar::Derive(tI32 seed, tArray<CgaShape*>& output, tI32 lodLevel,
                              const tArray<tArray<tBuildingFootprintEdge*>*>* footprints) {
  lod = lodLevel;
  ClearConstantCache();
  tArray<CgaScope> axioms;
  if (footprints && footprints->count && (*footprints)[0])
    for (const tBuildingFootprintEdge* e : *(*footprints)[0])
      if (e && e->use) axioms.Append(e->scope);
  if (!axioms.count) axioms.Append(CgaScope());
  for (CgaShape* s : output) delete s;
  output.Clear();
  occlusionTree.Reset();
  // Seed -1 would wrap to state 0, and a Park-Miller generator stays at 0 once there. Seed 41
  // starts from state 42.
  randomState = seed == -1 ? 1u : tU32(seed) + 1u;
  shapesMade = 0;
  budgetReached = 0;

  tArray<tArray<CgaShape*>*> queues;  // owned; tArray runs no element destructors
  tArray<tU32> fronts;                // position of each queue's front; shapes before it are done
  for (CgaScope& scope : axioms) {
    if (!TakeShape()) break;
    scope.UpdateCentre();
    CgaShape* axiom = new CgaShape;
    tStrCopy(axiom->name, "axiom");
    axiom->scope = scope;
    axiom->uvScope = scope;
    output.Append(axiom);
    occlusionTree.Insert(axiom);
    tArray<CgaShape*>* queue = new tArray<CgaShape*>;
    queue->Append(axiom);
    queues.Append(queue);
    fronts.Append(0);
  }
  // Each pass takes one shape from every unfinished queue. With axioms P and Q the order is P, Q,
  // first child of P, first child of Q. All queues share one random state, so this order decides
  // which draw a shape gets.
  for (bool any = true; any && !budgetReached;) {
    any = false;
    for (tU32 q = 0; q < queues.count && !budgetReached; q++) {
      tArray<CgaShape*>& queue = *queues[q];
      // A finished queue cannot fill again, because children go to the queue of their own parent.
      // The outer loop ends after a pass that finds no waiting shape.
      if (fronts[q] >= queue.count) continue;
      any = true;
      CgaShape* shape = queue[fronts[q]];
      // A shape without a chosen rule stays as a leaf of the tree; it has still used up a random
      // draw.
      if (CgaRule* rule = ChooseRule(shape)) {
        rule->Apply(*this, shape);
        shape->unexpanded = 0;
        // Adding children at the back makes the walk breadth first.
        for (CgaShape* child : shape->children) queue.Append(child);
      }
      fronts[q]++;
    }
  }
  // Frees the queues but not the shapes, which stay in the trees under output.
  for (tArray<CgaShape*>* queue : queues) delete queue;
  if (budgetReached) {
    tString line("Building grammar: the derivation stopped at its budget of ");
    line += tIntToStr(tI32(shapeBudget));
    line += " shapes; the shapes left in the queues stay unexpanded";
    tWriteLog(line.c_str());
  }
}

// Weights are shares of 1, used up in text order. With weights 0.3 and 0.7 a draw of 45 leaves 15
// after the first rule and -55 after the second, which is chosen.
CgaRule* tBuildingGrammar::ChooseRule(CgaShape* shape) {
  randomState = tParkMillerStep(randomState);
  tF32 x = tF32(randomState) * (1.0f / 2147483648.0f) * 100.0f;
  // States from 2^31 - 64 up round to exactly 100 in single precision; the draw stays below.
  if (x >= 100.0f) x = 99.99999f;
  for (CgaRule* r : rules) {
    // A rule whose condition fails takes nothing off the draw, and the other weights are not
    // rescaled.
    if (!tStrEqual(r->name, shape->name) || !r->condition.Evaluate(*this, shape)) continue;
    x -= r->weight * 100.0f;
    if (x < 0) return r;
  }
  // Reached when the weights of the matching rules do not cover the draw: a lone rule of weight
  // 0.3 yields null for a draw of 45.
  return nullptr;
}
