/*
 * Translates a script's text into bytecode in three steps: the text becomes a token list,
 * recursive descent turns one statement at a time into a syntax tree, and the tree is written out
 * as stack instructions, operands before operators. Declarations only add symbols; assignments are
 * what produces code. The parse methods share the token cursor, the symbol table, the node pool
 * and the failed flag, and they return null once an error was reported. An error skips to the next
 * statement, so one compilation can report several, but the script gets new code only when there
 * was none.
 */
#include "opstacking/scriptcompiler.hpp"

#include <cfloat>

#include "system/cstr.hpp"

// Indexed by token kind for the "expected ..." messages, so the order has to follow the kinds.
const char* const g_scriptTokenNames[tSCRIPT_TOKEN_KIND_COUNT] = {
    "=",
    "operator (+, -, *, /)",
    "identifier",
    "number",
    "(",
    "[",
    ")",
    "]",
    ";",
    "\" (quote)",
    ".",
    ",",
    "scalar",
    "vector",
    "end of script",
};

namespace {

// dst needs room for 64 characters; a longer name is cut to 63 and still terminated.
void CopyName(char* dst, const char* src) {
  tU32 i = 0;
  for (; i < 63 && src[i]; i++) dst[i] = src[i];
  dst[i] = 0;
}

// Operator ids use all 32 bits, and the signed FromInt would show large ones as negative. The
// digits are written from the end of the buffer backwards; the longest value, 4294967295, has ten
// and fits before the terminator. The do loop makes 0 come out as "0".
tString UnsignedText(tU32 v) {
  char buf[12];
  tU32 i = 11;
  buf[i] = 0;
  do {
    buf[--i] = char('0' + v % 10);
    v /= 10;
  } while (v);
  return tString(buf + i);
}

// Floats a node leaves on the machine's stack once generated.
tU32 PushedFloats(const tScriptNode* n) {
  // A pair has no type of its own, so its children are added up: in [a, b, c, d] each pair counts
  // 2 floats, while the constructor above them has the vector type and counts 4.
  if (n->kind == tSNK_VECTOR_PAIR) return PushedFloats(n->first) + PushedFloats(n->second);
  return tScriptTypeFloats(n->type);
}

// The vector instructions subv and divv compute right - left and right / left; their operands
// are generated in swapped order so that a script's a - b and a / b mean what they say.
bool SwapsOperands(const tScriptNode* n) {
  return n->kind == tSNK_ARITHMETIC && (n->opcode == tSOP_SUBV || n->opcode == tSOP_DIVV);
}

}  // namespace

void tScriptAppendPredefinedSymbols(tArray<tScriptSymbolDef>& defs) {
  const char* names[2] = {"time", "instance"};
  const tU16 slots[2] = {tSCRIPT_SLOT_TIME, tSCRIPT_SLOT_INSTANCE};
  for (tU32 i = 0; i < 2; i++) {
    tScriptSymbolDef* d = defs.Append();
    tMemSet(d, 0, sizeof(*d));
    CopyName(d->name, names[i]);
    // Marked constant, so ParseAssignment refuses a script that assigns to them.
    d->constant = 1;
    d->type = tST_SCALAR;
    d->minimum = 0.0f;
    d->maximum = FLT_MAX;
    d->slot = slots[i];
  }
}

tScriptSymbolDef tScriptMakeParamSymbol(const char* paramName, bool floatStorage, tU32 components,
                                        tU32 position, tF32 minimum, tF32 maximum) {
  tScriptSymbolDef d;
  tMemSet(&d, 0, sizeof(d));
  tU32 i = 0;
  for (; i < 63 && paramName[i]; i++) {
    char c = paramName[i];
    // Makes the name one the tokenizer can read as a single identifier: "Blur Size" is written
    // Blur_Size in a script.
    d.name[i] = tIsAlphaNumeric(c) ? c : '_';
  }
  d.name[i] = 0;
  d.constant = 0;
  // Parameters of two or three components count as vectors too; the slot keeps the real count.
  d.type = components == 1 ? tST_SCALAR : tST_VECTOR;
  d.minimum = minimum;
  d.maximum = maximum;
  // Float storage, three components and position 5 give ((2 | 20) << 1) | 1 = 45, from which the
  // slot helpers read back position 45 >> 3 = 5 and 3 components.
  d.slot = tScriptMakeSlot(floatStorage, components, position);
  return d;
}

tScriptCompiler::tScriptCompiler()
    : cursor(0), code(nullptr), localCounter(0), nesting(0), failed(false), finder(nullptr) {}

tScriptCompiler::~tScriptCompiler() {}

// ---------------------------------------------------------------------------------------------
// Compile

bool tScriptCompiler::Compile(const tString& source, tCompiledScript& script,
                              const tArray<tScriptSymbolDef>& defs, tIScriptOpFinder* opFinder) {
  refOps.Clear();
  refIds.Clear();
  symbols.Clear();
  nodes.Clear();
  // Reserved up front because nodes refer to each other by address; NewNode refuses to go beyond
  // this size.
  nodes.Reserve(tSCRIPT_NODE_POOL_SIZE);
  finder = opFinder;

  Tokenize(source);
  cursor = 0;
  localCounter = 0;
  errors = "";
  script.source = source;

  for (const tScriptSymbolDef& d : defs) {
    tScriptSymbol* s = symbols.Append();
    tMemSet(s, 0, sizeof(*s));
    CopyName(s->name, d.name);
    s->type = d.type;
    s->external = 1;
    s->constant = d.constant;
    s->slot = d.slot;
    // Points into the caller's defs, which therefore must not change during the call; Generate
    // reads the limits through it.
    s->definition = &d;
  }

  // Each statement is generated as soon as it parsed, so the pool holds one statement's tree
  // at a time; the bytecode is kept only when the whole script compiled.
  tArray<tU8> newCode;
  code = &newCode;
  while (Current().kind != tSTK_END) {
    nodes.Clear();
    nesting = 0;
    failed = false;
    tScriptNode* statement = ParseStatement();
    // Error has already moved the cursor past this statement, so the loop goes on with the next
    // one and cannot stall.
    if (failed) continue;
    // After the first error the remaining statements are still parsed for their messages, but no
    // code is generated for them.
    if (statement && errors.Length() == 0) Generate(statement);
  }
  code = nullptr;
  nodes.Clear();

  bool ok = errors.Length() == 0;
  // On failure the script keeps its earlier code, locals and operator ids; only its source and
  // errors are replaced.
  if (ok) {
    script.opRefs = refIds;
    script.code = newCode;
    // The addresses belong to the new declarations now, so values stored under the old layout are
    // dropped.
    script.locals.Clear();
    script.localCount = localCounter;
    // Must follow the assignments to code and localCount, since the check records both.
    tScriptCheck(script);
  }
  script.errors = errors;
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Lexer

void tScriptCompiler::Tokenize(const tString& source) {
  tokens.Clear();
  const char* s = source.c_str();
  tU32 n = source.Length();
  // Typical scripts hold about one token per four characters; reserving avoids regrowing.
  tokens.Reserve(n / 4 + 16);
  tU32 line = 1;
  tU32 i = 0;
  while (i < n) {
    char c = s[i];
    if (c == '\n') {
      line++;
      i++;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      i++;
      continue;
    }
    // Tested before the operators, or the slashes would become two divisions. The newline is left
    // for the next round, which counts it.
    if (c == '/' && i + 1 < n && s[i + 1] == '/') {
      while (i < n && s[i] != '\n') i++;
      continue;
    }
    tScriptToken t;
    tMemSet(&t, 0, sizeof(t));
    t.line = line;
    bool known = true;
    switch (c) {
      case '=':
        t.kind = tSTK_ASSIGN;
        break;
      case ';':
        t.kind = tSTK_SEMICOLON;
        break;
      case ',':
        t.kind = tSTK_COMMA;
        break;
      case '.':
        t.kind = tSTK_DOT;
        break;
      case '+':
      case '-':
      case '*':
      case '/':
        t.kind = tSTK_OPERATOR;
        t.op = c;
        break;
      case '"':
        t.kind = tSTK_QUOTE;
        break;
      case '(':
        t.kind = tSTK_LPAREN;
        break;
      case ')':
        t.kind = tSTK_RPAREN;
        break;
      case '[':
        t.kind = tSTK_LBRACKET;
        break;
      case ']':
        t.kind = tSTK_RBRACKET;
        break;
      default:
        known = false;
    }
    if (known) {
      i++;
    } else if (tIsDigit(c)) {
      // A number starts with a digit and has no sign or exponent: -2 is a negation of 2, .5 is a
      // dot followed by a number, and 2. is accepted.
      tU32 start = i;
      while (i < n && tIsDigit(s[i])) i++;
      if (i < n && s[i] == '.') {
        i++;
        while (i < n && tIsDigit(s[i])) i++;
      }
      t.kind = tSTK_NUMBER;
      t.number = tString(s + start, i - start).ToFloat();
    } else if (tIsAlpha(c) || c == '_') {
      tU32 start = i;
      while (i < n && (tIsAlphaNumeric(s[i]) || s[i] == '_')) i++;
      tU32 len = i - start;
      // An overlong name keeps 63 characters and a flag. TakeIdentifier turns the flag into an
      // error, so two long names that start alike are not taken for the same symbol.
      tU32 kept = len < 63 ? len : 63;
      tMemCopy(t.text, s + start, kept);
      t.text[kept] = 0;
      t.tooLong = len > 63;
      if (t.tooLong)
        t.kind = tSTK_IDENTIFIER;
      else if (tStrCompare(t.text, "scalar") == 0)
        t.kind = tSTK_SCALAR;
      else if (tStrCompare(t.text, "vector") == 0)
        t.kind = tSTK_VECTOR;
      else
        t.kind = tSTK_IDENTIFIER;
    } else {
      i++;  // unknown characters are dropped without a message
      continue;
    }
    tokens.Append(t);
  }
  // The parser's loops stop at this token, so it is appended even for an empty source. It carries
  // the last line number for errors at the end of the text.
  tScriptToken end;
  tMemSet(&end, 0, sizeof(end));
  end.kind = tSTK_END;
  end.line = line;
  tokens.Append(end);
}

// ---------------------------------------------------------------------------------------------
// Parser

namespace {
// Counts one level of nesting for the statement being parsed, for every way out of the level.
struct tNestGuard {
  explicit tNestGuard(tU32& n) : level(n) { level++; }
  ~tNestGuard() { level--; }
  tU32& level;
};
}  // namespace

bool tScriptCompiler::EnterNesting() {
  // The guard has counted the current level already, so tSCRIPT_MAX_NESTING levels pass and the
  // next one fails. Parentheses, brackets, negations and call arguments all recurse through
  // ParsePrimary, which makes this one test bound the parser's recursion.
  if (nesting <= tSCRIPT_MAX_NESTING) return true;
  Error(tString("expression nested too deeply (more than ") +
        tString::FromInt(tI32(tSCRIPT_MAX_NESTING)) + " levels)");
  return false;
}

// Null stands for a declaration, which needs no code, as well as for an error; Compile tells them
// apart by the failed flag.
tScriptNode* tScriptCompiler::ParseStatement() {
  tU32 k = Current().kind;
  if (k == tSTK_SCALAR || k == tSTK_VECTOR) {
    ParseDeclaration(k == tSTK_SCALAR ? tST_SCALAR : tST_VECTOR);
    return nullptr;
  }
  return ParseAssignment();
}

void tScriptCompiler::ParseDeclaration(tU32 type) {
  Advance();  // the keyword
  for (;;) {
    const tScriptToken& t = Current();
    // External symbols are in the table before any local, so a local cannot hide one: with the
    // predefined symbols among defs, "scalar time;" ends here.
    if (t.kind == tSTK_IDENTIFIER && !t.tooLong && FindSymbol(t.text)) {
      Error(tString("symbol '") + t.text + "' already declared");
      return;
    }
    char name[64];
    if (!TakeIdentifier(name) || !DeclareSymbol(name, type)) return;
    if (Current().kind != tSTK_COMMA) break;
    Advance();
  }
  // Declarations take no initial value: "scalar a = 1;" fails at the "=".
  Expect(tSTK_SEMICOLON);
}

tScriptNode* tScriptCompiler::ParseAssignment() {
  // The target is parsed as a whole expression and then narrowed to a variable node. So v.x and
  // (a) are accepted, since parentheses leave no node, while a + b is refused.
  tScriptNode* target = ParseExpression();
  if (failed) return nullptr;
  if (target->kind != tSNK_VARIABLE) return Fail("l-value required");
  if (target->symbol->constant)
    return Fail(tString("'") + target->symbol->name + "' is a constant");
  if (!Expect(tSTK_ASSIGN)) return nullptr;
  tScriptNode* value = ParseExpression();
  if (failed) return nullptr;
  // A scalar is not spread over a vector: for a vector v, "v = 1;" fails and "v = [1, 1, 1, 1];"
  // compiles.
  if (target->type != value->type) return Fail("type mismatch");
  // Without this test tScriptCheck would end the runnable code before the instruction that
  // overflows, and the user would see no message.
  if (StackNeed(value) > tSCRIPT_STACK_SIZE)
    return Fail("statement needs more than 512 values on the stack");
  tScriptNode* node = NewNode(tSNK_ASSIGN, target, value);
  if (!node || !Expect(tSTK_SEMICOLON)) return nullptr;
  return node;
}

namespace {
// The callers pass one of the four operator characters, so the default is the division.
tU32 ArithmeticOpcode(char op, bool vector) {
  switch (op) {
    case '+':
      return vector ? tSOP_ADDV : tSOP_ADDS;
    case '-':
      return vector ? tSOP_SUBV : tSOP_SUBS;
    case '*':
      return vector ? tSOP_MULV : tSOP_MULS;
    default:
      return vector ? tSOP_DIVV : tSOP_DIVS;
  }
}
}  // namespace

// The tree built so far becomes the next left operand, so a - b - c means (a - b) - c. ParseTerm
// returns null only with failed set, which is why the operands get no null test of their own.
tScriptNode* tScriptCompiler::ParseExpression() {
  tScriptNode* left = ParseTerm();
  while (!failed && Current().kind == tSTK_OPERATOR &&
         (Current().op == '+' || Current().op == '-')) {
    char op = Current().op;
    Advance();
    tScriptNode* right = ParseTerm();
    if (failed) return nullptr;
    left = MakeArithmetic(op, left, right);
  }
  return failed ? nullptr : left;
}

// Both operands scalars or both vectors; the node takes the left operand's type.
tScriptNode* tScriptCompiler::MakeArithmetic(char op, tScriptNode* left, tScriptNode* right) {
  bool scalars = left->type == tST_SCALAR && right->type == tST_SCALAR;
  bool vectors = left->type == tST_VECTOR && right->type == tST_VECTOR;
  // Mixed operands end here too: there is no scalar times vector, so 2 * v has to be written [2,
  // 2, 2, 2] * v.
  if (!scalars && !vectors) return Fail("type mismatch");
  tScriptNode* n = NewNode(tSNK_ARITHMETIC, left, right);
  if (!n) return nullptr;
  n->opcode = ArithmeticOpcode(op, vectors);
  n->type = left->type;
  return n;
}

tScriptNode* tScriptCompiler::ParseTerm() {
  tScriptNode* left = ParsePrimary();
  if (failed) return nullptr;
  // ParsePrimary returns null without an error when the token cannot start an expression; it has
  // consumed nothing then, and the message is left to the caller.
  if (!left) return Fail("syntax error");
  while (Current().kind == tSTK_OPERATOR && (Current().op == '*' || Current().op == '/')) {
    char op = Current().op;
    Advance();
    tScriptNode* right = ParsePrimary();
    if (failed) return nullptr;
    if (!right) return Fail("syntax error");
    left = MakeArithmetic(op, left, right);
    if (failed) return nullptr;
  }
  return left;
}

tScriptNode* tScriptCompiler::ParsePrimary() {
  // Declared before the test so that the level is taken back on each return below, failures
  // included.
  tNestGuard guard(nesting);
  if (!EnterNesting()) return nullptr;
  const tScriptToken& t = Current();
  switch (t.kind) {
    case tSTK_LPAREN: {
      Advance();
      tScriptNode* e = ParseExpression();
      if (failed || !Expect(tSTK_RPAREN)) return nullptr;
      return e;
    }
    case tSTK_LBRACKET: {
      Advance();
      tScriptNode* e[4];
      for (tU32 i = 0; i < 4; i++) {
        e[i] = ParseExpression();
        if (failed) return nullptr;
        // A vector element would push more than four floats and unbalance the stack.
        if (e[i]->type != tST_SCALAR) return Fail("vector elements must be scalars");
        if (!Expect(i < 3 ? tSTK_COMMA : tSTK_RBRACKET)) return nullptr;
      }
      // The pairs only hang four children on nodes with three links. Neither they nor the
      // constructor emit code: the elements are pushed from x to w and already form the vector on
      // the stack.
      tScriptNode* a = NewNode(tSNK_VECTOR_PAIR, e[0], e[1]);
      tScriptNode* b = a ? NewNode(tSNK_VECTOR_PAIR, e[2], e[3]) : nullptr;
      tScriptNode* n = b ? NewNode(tSNK_VECTOR_CTOR, a, b) : nullptr;
      if (!n) return nullptr;
      n->type = tST_VECTOR;
      return n;
    }
    case tSTK_QUOTE: {
      Advance();
      char name[64];
      // Text in quotes is tokenized like the rest, so the name has to be one identifier: "my path"
      // fails where the closing quote is expected.
      if (!TakeIdentifier(name) || !Expect(tSTK_QUOTE)) return nullptr;
      tScriptNode* n = NewNode(tSNK_STRING, nullptr, nullptr);
      if (!n) return nullptr;
      tMemCopy(n->text, name, 64);
      n->type = tST_OPREF;
      return n;
    }
    case tSTK_OPERATOR: {
      if (t.op != '-') return nullptr;
      Advance();
      // The minus takes a single primary, so it binds tighter than the operators: -a * b is (-a) *
      // b.
      tScriptNode* operand = ParsePrimary();
      if (failed) return nullptr;
      if (!operand) return Fail("expression expected");
      tScriptNode* n = NewNode(tSNK_NEGATE, operand, nullptr);
      if (!n) return nullptr;
      n->type = operand->type;
      return n;
    }
    case tSTK_NUMBER: {
      tF32 value = t.number;
      Advance();
      tScriptNode* n = NewNode(tSNK_NUMBER, nullptr, nullptr);
      if (!n) return nullptr;
      n->number = value;
      n->type = tST_SCALAR;
      return n;
    }
    case tSTK_IDENTIFIER:
      return ParseIdentifier();
    default:
      return nullptr;
  }
}

tScriptNode* tScriptCompiler::ParseIdentifier() {
  char name[64];
  if (!TakeIdentifier(name)) return nullptr;
  // The parenthesis alone decides between call and variable, so a local named sin and the function
  // sin can be used side by side.
  if (Current().kind == tSTK_LPAREN) return ParseCall(name);
  tScriptSymbol* sym = FindSymbol(name);
  if (!sym) return Fail(tString("undefined symbol '") + name + "'");
  tScriptNode* n = NewNode(tSNK_VARIABLE, nullptr, nullptr);
  if (!n) return nullptr;
  // The address stays good while the tree is in use: symbols grows only in declarations, and those
  // build no tree.
  n->symbol = sym;
  n->type = sym->type;
  if (Current().kind == tSTK_DOT) {
    if (sym->type == tST_SCALAR) return Fail("swizzling only allowed on array types");
    Advance();
    const tScriptSwizzle* swizzle = nullptr;
    if (Current().kind == tSTK_IDENTIFIER) {
      // Exactly one component can be picked; v.xy arrives as the identifier "xy" and matches no
      // entry.
      for (const tScriptSwizzle& s : g_scriptSwizzles)
        if (tStrCompare(Current().text, s.name) == 0) swizzle = &s;
    }
    if (!swizzle) return Fail("only 'x', 'y', 'z', 'w' allowed as swizzle");
    Advance();
    n->swizzle = swizzle;
    n->type = tST_SCALAR;
  }
  return n;
}

tScriptNode* tScriptCompiler::ParseCall(const char* name) {
  const tScriptOpInfo* intrinsic = tScriptFindIntrinsic(name);

  if (!Expect(tSTK_LPAREN)) return nullptr;
  tScriptNode* args[3] = {nullptr, nullptr, nullptr};
  tU32 argc = 0;
  // With optional commas an argument ends where its expression does: min(a b) has two, but min(a
  // -b) reads as the single a - b and lacks one.
  while (Current().kind != tSTK_RPAREN && Current().kind != tSTK_END) {
    tScriptNode* e = ParseExpression();
    if (failed) return nullptr;
    // Arguments past the third are parsed and counted but not kept, so that the count test below
    // can report them.
    if (argc < 3) args[argc] = e;
    argc++;
    if (Current().kind == tSTK_COMMA) Advance();  // commas between arguments are optional
  }
  if (!Expect(tSTK_RPAREN)) return nullptr;

  if (!intrinsic) return Fail(tString("intrinsic '") + name + "' is unknown");
  if (argc < intrinsic->count) return Fail(tString("not enough parameters for '") + name + "'");
  if (argc > intrinsic->count) return Fail(tString("too many parameters for '") + name + "'");
  for (tU32 i = 0; i < argc; i++)
    if (args[i]->type != intrinsic->argTypes[i]) return Fail("wrong parameter type");
  // A negated quoted name also has type tST_OPREF but is a negation node without the name in its
  // text, so the type test above is not enough for path.
  bool isPath = intrinsic->operands == tSOK_OP_ID;
  // The operator's name is read from the quoted-name node itself.
  if (isPath && args[0]->kind != tSNK_STRING) return Fail("wrong parameter type");

  tScriptNode* n = NewNode(tSNK_CALL, args[0], args[1]);
  if (!n) return nullptr;
  // NewNode links two children only. The third is attached by hand, and Generate visits it last,
  // which keeps the arguments on the stack in source order.
  n->third = args[2];
  if (args[2]) args[2]->parent = n;
  n->intrinsic = intrinsic;
  n->type = intrinsic->resultType;

  if (isPath) {
    // Two entries are enough to tell a unique name from an ambiguous one.
    tIScriptOpFinder::tMatch matches[2];
    tU32 found = finder ? finder->FindOpsByUserName(args[0]->text, matches, 2) : 0;
    if (found == 0) return Fail("path operator not found");
    if (found > 1)
      return Fail("more than one operator with the same name exist. don't know which to pick");
    if (matches[0].resultType != tSCRIPT_PATH_RESULT_TYPE)
      return Fail("referenced operator has wrong class");
    n->opId = matches[0].id;
    // Appended once per call, so an operator named twice is listed twice.
    refOps.Append(matches[0].op);
    refIds.Append(matches[0].id);
  }
  return n;
}

// The first match wins; of two external symbols with the same name, the one earlier in defs is
// found.
tScriptSymbol* tScriptCompiler::FindSymbol(const char* name) {
  for (tScriptSymbol& s : symbols)
    if (tStrCompare(s.name, name) == 0) return &s;
  return nullptr;
}

bool tScriptCompiler::DeclareSymbol(const char* name, tU32 type) {
  tU32 size = tScriptTypeFloats(type);
  // Keeps each address within the u16 operand of the local instructions.
  if (localCounter + size > tSCRIPT_MAX_LOCAL_FLOATS) {
    Error("too many locals (at most 65536 floats)");
    return false;
  }
  tScriptSymbol* s = symbols.Append();
  tMemSet(s, 0, sizeof(*s));
  CopyName(s->name, name);
  s->type = type;
  // Locals are packed in order of declaration: "scalar a; vector v; scalar b;" gives the addresses
  // 0, 1 and 5 and a count of 6.
  s->localAddress = localCounter;
  localCounter += size;
  return true;
}

tScriptNode* tScriptCompiler::NewNode(tU32 kind, tScriptNode* first, tScriptNode* second) {
  // The pool was reserved once: growing it would move nodes that point at each other.
  if (nodes.count >= tSCRIPT_NODE_POOL_SIZE)
    return Fail("statement too long (more than 1000 syntax-tree nodes)");
  tScriptNode* n = nodes.Append();
  // The type stays tST_NONE until the caller sets it, which pairs and assignments never get.
  tMemSet(n, 0, sizeof(*n));
  n->kind = kind;
  n->first = first;
  n->second = second;
  if (first) first->parent = n;
  if (second) second->parent = n;
  return n;
}

// out must hold 64 characters. The keywords scalar and vector have token kinds of their own and
// are refused as names.
bool tScriptCompiler::TakeIdentifier(char* out) {
  const tScriptToken& t = Current();
  if (t.kind != tSTK_IDENTIFIER) {
    Error(tString("expected ") + g_scriptTokenNames[tSTK_IDENTIFIER]);
    return false;
  }
  if (t.tooLong) {
    Error("identifier too long (at most 63 characters)");
    return false;
  }
  tMemCopy(out, t.text, 64);
  Advance();
  return true;
}

// After false the cursor is already in the next statement, so the caller has to return at once
// without reading more tokens.
bool tScriptCompiler::Expect(tU32 kind) {
  if (Current().kind == kind) {
    Advance();
    return true;
  }
  Error(tString("expected ") + g_scriptTokenNames[kind]);
  return false;
}

void tScriptCompiler::Error(const tString& message) {
  failed = true;
  if (errors.Length() > 0) errors += '\n';
  errors += tString::FromInt(tI32(Current().line));
  errors += ": ";
  errors += message;
  // Skip the rest of the statement, its ";" included.
  while (Current().kind != tSTK_END) {
    bool semicolon = Current().kind == tSTK_SEMICOLON;
    Advance();
    if (semicolon) break;
  }
}

tScriptNode* tScriptCompiler::Fail(const tString& message) {
  Error(message);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Code generation

tU32 tScriptCompiler::StackNeed(const tScriptNode* n) {
  // The target of an assignment is not pushed, so only the value counts.
  if (n->kind == tSNK_ASSIGN) return StackNeed(n->second);
  const tScriptNode* children[3] = {n->first, n->second, n->third};
  // The peak depends on the order, so this has to mirror Generate. For vectors p - (q + r), the
  // sum goes first and peaks at 8 floats, and p on top of its result makes 8 again; unswapped it
  // would be 4 + 8 = 12.
  if (SwapsOperands(n)) {
    children[0] = n->second;
    children[1] = n->first;
  }
  tU32 need = 0, pushed = 0;
  for (const tScriptNode* c : children) {
    if (!c) continue;
    // Each child runs on top of what its earlier siblings left. For scalars a + b * c, a needs 1
    // and the product 1 + 2, so the peak is 3.
    tU32 cn = pushed + StackNeed(c);
    if (cn > need) need = cn;
    pushed += PushedFloats(c);
  }
  // The result can be larger than the operands: path takes two floats and leaves four.
  tU32 own = PushedFloats(n);
  return own > need ? own : need;
}

// code is set only while Compile runs its statement loop, so the Emit methods must not be called
// outside it.
void tScriptCompiler::EmitByte(tU8 b) { code->Append(b); }
void tScriptCompiler::EmitU16(tU16 v) {
  // Low byte first, as tScriptReadU16 and tScriptReadU32 expect.
  EmitByte(tU8(v));
  EmitByte(tU8(v >> 8));
}
void tScriptCompiler::EmitU32(tU32 v) {
  EmitU16(tU16(v));
  EmitU16(tU16(v >> 16));
}
void tScriptCompiler::EmitFloat24(tF32 v) {
  tU8 b[3];
  tEncodeFloat24(v, b);
  EmitBytes(b, 3);
}
void tScriptCompiler::EmitBytes(const void* bytes, tU32 n) {
  const tU8* p = static_cast<const tU8*>(bytes);
  for (tU32 i = 0; i < n; i++) EmitByte(p[i]);
}

// Writes the operands before the instruction that uses them. With a at address 0 and b at 1, "b =
// a + 2;" becomes pushs 0, scalar 2, adds, pops 1: 3 + 4 + 1 + 3 = 11 bytes.
void tScriptCompiler::Generate(tScriptNode* n) {
  if (n->kind == tSNK_ASSIGN) {
    // Only the value is generated; visiting the target as well would push its old content and
    // leave it on the stack.
    Generate(n->second);
  } else if (SwapsOperands(n)) {
    Generate(n->second);
    Generate(n->first);
  } else {
    if (n->first) Generate(n->first);
    if (n->second) Generate(n->second);
    if (n->third) Generate(n->third);
  }

  // The operands written below must add up to the operandBytes of the opcode's row, because the
  // check and the listing step by that number.
  switch (n->kind) {
    case tSNK_ASSIGN: {
      const tScriptNode* target = n->first;
      const tScriptSymbol* s = target->symbol;
      tU32 component = target->swizzle ? target->swizzle->component : 0;
      bool scalar = target->type == tST_SCALAR;
      if (s->external) {
        EmitByte(scalar ? tSOP_EPOPS : tSOP_EPOPV);
        EmitU16(tU16(s->slot));
        EmitByte(tU8(component));
        // The limits are copied into the instruction, in 24 bits each, so running it needs no
        // symbol table. Locals have no limits.
        EmitFloat24(s->definition->minimum);
        EmitFloat24(s->definition->maximum);
      } else {
        EmitByte(scalar ? tSOP_POPS : tSOP_POPV);
        // The component is folded into the address: with v at 1, v.z is the local float 3.
        // External variables keep it as a separate byte instead.
        EmitU16(tU16(s->localAddress + component));
      }
      break;
    }
    case tSNK_VARIABLE: {
      const tScriptSymbol* s = n->symbol;
      tU32 component = n->swizzle ? n->swizzle->component : 0;
      bool scalar = n->type == tST_SCALAR;
      if (s->external) {
        EmitByte(scalar ? tSOP_EPUSHS : tSOP_EPUSHV);
        EmitU16(tU16(s->slot));
        EmitByte(tU8(component));
      } else {
        EmitByte(scalar ? tSOP_PUSHS : tSOP_PUSHV);
        EmitU16(tU16(s->localAddress + component));
      }
      break;
    }
    case tSNK_ARITHMETIC:
      EmitByte(tU8(n->opcode));
      break;
    case tSNK_NEGATE:
      EmitByte(n->type == tST_VECTOR ? tSOP_NEGV : tSOP_NEGS);
      break;
    case tSNK_NUMBER:
      EmitByte(tSOP_SCALAR);
      EmitFloat24(n->number);
      break;
    case tSNK_CALL:
      EmitByte(tU8(n->intrinsic->opcode));
      // path is the only call with operands; its first argument left nothing on the stack, and the
      // id stands in for it here.
      if (n->intrinsic->operands == tSOK_OP_ID) EmitU32(n->opId);
      break;
    default:  // vector constructors and quoted names have no code of their own
      break;
  }
}

// ---------------------------------------------------------------------------------------------
// Listing

tString tScriptCompiler::GetAssemblerText(const tArray<tU8>& bytes) {
  tString out;
  const tU8* p = bytes.Data();
  tU32 n = bytes.count;
  tU32 i = 0;
  while (i < n) {
    const tScriptOpInfo* info = tScriptFindOpcode(p[i]);
    if (!info) {
      // Never produced by the compiler; the machine skips such a byte.
      out += "unknown\t";
      out += tString::FromInt(p[i]);
      out += '\n';
      i++;
      continue;
    }
    // An instruction cut off by the end of the code ends the listing without a line of its own.
    if (i + 1 + info->operandBytes > n) break;
    const tU8* a = p + i + 1;
    out += info->name;
    out += '\t';
    switch (info->operands) {
      case tSOK_LOCAL:
      case tSOK_SLOT:
      case tSOK_SLOT_CLAMP:
        // Locals and external slots share the prefix; the mnemonic tells them apart. The component
        // and the limits of external variables are not listed, so v.x and v.y of a parameter look
        // the same.
        out += 'm';
        out += tString::FromInt(tI32(tScriptReadU16(a)));
        break;
      case tSOK_FLOAT24:
        out += tString::FromFloat(tDecodeFloat24(a));
        break;
      case tSOK_OP_ID:
        out += "id=";
        out += UnsignedText(tScriptReadU32(a));
        break;
      default:
        break;
    }
    out += '\n';
    i += 1 + info->operandBytes;
  }
  return out;
}
