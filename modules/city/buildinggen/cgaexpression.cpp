/*
 * Compiles arithmetic text to postfix tokens, runs them on a float stack, and evaluates the
 * grammar's variables, which are built from such expressions. Compile lexes the text, reorders it
 * with a stack of pending operators, checks the cost and calls Decode, which derives an opcode
 * list for the checked run and a shorter program for the fast one. Evaluate picks between the two.
 * Expressions and variables call each other, and a ranged variable advances the grammar's random
 * state, so the order of evaluation is part of the result.
 */
#include "modules/city/buildinggen/cgaexpression.hpp"

#include <cmath>

#include "math/scalar.hpp"
#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "system/cstr.hpp"

namespace {

CgaToken MakeToken(tI32 kind, char op = ' ', tF32 value = 0, tI32 index = -1) {
  CgaToken t;
  t.kind = kind;
  t.op = op;
  t.value = value;
  t.index = index;
  return t;
}

bool IsOperator(const CgaToken* t) { return t && t->kind == kCgaTokOperator; }
bool IsSign(const CgaToken& t) { return t.op == 'N' || t.op == 'P'; }
bool IsProduct(char op) { return op == '*' || op == '/'; }

// Sticks at the top on overflow, so a huge sum cannot wrap round to a value below the cost limit.
tU32 AddCost(tU32 a, tU32 b) { return a + b < a ? 0xFFFFFFFFu : a + b; }

// Opcodes of both runs; the fused ones (an operand and the two-operand operator after it)
// only occur in the program, in the order of the plain operators.
enum : tU8 {
  // Each value is also a position in the handlers table of Evaluate, and Decode relies on the
  // ranges: operands up to kOpVariable, binary operators from kOpAdd to kOpMod, and both fused
  // groups in that same order. A new opcode has to keep all of this.
  kOpNumber,
  kOpParameter,
  kOpVariable,
  kOpAdd,
  kOpSub,
  kOpMul,
  kOpDiv,
  kOpMod,
  kOpNeg,
  kOpPos,
  kOpAddNumber,
  kOpSubNumber,
  kOpMulNumber,
  kOpDivNumber,
  kOpModNumber,
  kOpAddParameter,
  kOpSubParameter,
  kOpMulParameter,
  kOpDivParameter,
  kOpModParameter,
  kOpSize,  // a built-in "S.X", "S.Y" or "S.Z": index is the axis
};

bool IsBinary(tU8 c) { return c >= kOpAdd && c <= kOpMod; }

}  // namespace

CgaExpression::CgaExpression()
    : relative(0), cost(0), maxHeight(0), maxParameter(-1), wellFormed(0) {}

void CgaExpression::Decode() {
  code.Clear();
  program.Clear();
  maxHeight = 0;
  maxParameter = -1;
  wellFormed = 1;
  // Simulates the stack height. With parameters a and b, 'a+2*b' is a 2 b * +, with heights 1 2 3
  // 2 1: maxHeight is 3 and one value is left.
  tU32 h = 0;
  for (const CgaToken& t : tokens) {
    // A relative number also runs as kOpNumber; only the relative flag tells it apart.
    tU8 c = kOpNumber;
    if (t.kind == kCgaTokParameter) {
      c = kOpParameter;
      if (t.index > maxParameter) maxParameter = t.index;
    } else if (t.kind == kCgaTokVariable) {
      c = kOpVariable;
    } else if (t.kind == kCgaTokOperator) {
      switch (t.op) {
        case '+':
          c = kOpAdd;
          break;
        case '-':
          c = kOpSub;
          break;
        case '*':
          c = kOpMul;
          break;
        case '/':
          c = kOpDiv;
          break;
        case '%':
          c = kOpMod;
          break;
        case 'N':
          c = kOpNeg;
          break;
        default:
          c = kOpPos;
          break;
      }
    }
    code.Append(c);
    if (c <= kOpVariable) {
      h++;
    } else if (IsBinary(c)) {
      if (h < 2) wellFormed = 0;
      h = h ? h - 1 : 0;
    } else if (c == kOpNeg && !h) {
      wellFormed = 0;
    }
    if (h > maxHeight) maxHeight = h;
  }
  if (h != 1) wellFormed = 0;

  for (tU32 i = 0; i < tokens.count; i++) {
    // Takes the operand's value and index before i moves on to the operator. A number followed by
    // '*' becomes 10+5-3 = 12, kOpMulNumber; 'a+2*b' shrinks from five tokens to four steps.
    Step step = {code[i], tokens[i].value, tokens[i].index};
    const bool fuse = i + 1 < tokens.count && IsBinary(code[i + 1]);
    if (fuse && code[i] == kOpNumber)
      step.op = tU8(kOpAddNumber + code[++i] - kOpAdd);
    else if (fuse && code[i] == kOpParameter)
      step.op = tU8(kOpAddParameter + code[++i] - kOpAdd);
    program.Append(step);
  }
}

void CgaExpression::Lex(const char* text, const tBuildingGrammar& grammar,
                        const CgaTextParts& params, tArray<CgaToken>& out) {
  out.Clear();
  for (tU32 i = 0; text[i];) {
    const char c = text[i];
    const CgaToken* previous = out.count ? &out[out.count - 1] : nullptr;
    if (tIsAlpha(c)) {
      // Dots belong to the identifier, so 'S.X' is one token.
      tU32 end = i;
      while (tIsAlphaNumeric(text[end]) || text[end] == '.') end++;
      CgaTextPart id;
      CgaSetPart(id, text + i, end - i);
      i = end;
      tI32 found = -1;
      for (tU32 p = 0; p < params.count && found < 0; p++)
        if (tStrEqual(params[p].text, id.text)) found = tI32(p);
      if (found >= 0) {
        out.Append(MakeToken(kCgaTokParameter, ' ', 0, found));
        continue;
      }
      found = grammar.FindVariableIndex(id.text);
      if (found < 0) CgaRaise("Unknown variable '", id.text, "'");
      out.Append(MakeToken(kCgaTokVariable, ' ', 0, found));
    } else if (tIsDigit(c)) {
      tU32 end = i;
      while (tIsDigit(text[end])) end++;
      if (text[end] == '.') {
        end++;
        while (tIsDigit(text[end])) end++;
      }
      CgaTextPart number;
      CgaSetPart(number, text + i, end - i);
      const tF32 v = tString(number.text).ToFloat();
      i = end;
      if (text[i] == 'r') {
        i++;
        out.Append(MakeToken(kCgaTokRelative, ' ', v));
      } else {
        out.Append(MakeToken(kCgaTokNumber, ' ', v));
      }
    } else if (c == '+' || c == '-') {
      // Marks the sign as unary, but Compile still refuses it straight after another operator:
      // '2*-3' raises, '2*(-3)' gives -6.
      const bool sign = !previous || previous->kind == kCgaTokOpen || IsOperator(previous);
      out.Append(MakeToken(kCgaTokOperator, sign ? (c == '-' ? 'N' : 'P') : c));
      i++;
    } else if (c == '*' || c == '/' || c == '%') {
      out.Append(MakeToken(kCgaTokOperator, c));
      i++;
    } else if (c == '(' || c == ')') {
      out.Append(MakeToken(c == '(' ? kCgaTokOpen : kCgaTokClose));
      i++;
    } else {
      CgaRaise("Cannot lex arithmetic expression");
    }
  }
}

void CgaExpression::Compile(const char* text, const tBuildingGrammar& grammar,
                            const CgaTextParts& params) {
  // A failed compile leaves an empty expression (value 0), whatever was compiled before.
  tokens.Clear();
  // Drops the old program too and, with no tokens, leaves wellFormed at 0, so Evaluate takes the
  // checked run and returns 0.
  Decode();
  relative = 0;
  cost = 0;
  tArray<CgaToken> lexed, pending, postfix;
  Lex(text, grammar, params, lexed);
  const CgaToken* previous = nullptr;
  for (const CgaToken& t : lexed) {
    switch (t.kind) {
      case kCgaTokOpen:
        if (previous && (previous->kind == kCgaTokVariable || previous->kind == kCgaTokNumber))
          CgaRaise("Misplaced opening brace in arithmetic expressison");
        pending.Append(t);
        break;
      case kCgaTokClose:
        if (!previous || IsOperator(previous))
          CgaRaise("Misplaced closing brace in arithmetic expression");
        // Moves operators to the output until the matching '(' turns up, which is itself
        // discarded.
        for (;;) {
          if (!pending.count)
            CgaRaise("Mismatch of opening and closing braces in arithmetic expression");
          CgaToken top = pending[pending.count - 1];
          pending.count--;
          if (top.kind == kCgaTokOpen) break;
          postfix.Append(top);
        }
        break;
      case kCgaTokOperator:
        if ((!previous && !IsSign(t)) || IsOperator(previous))
          CgaRaise("Misplaced operator in arithmetic expression");
        // Pops pending operators that bind at least as tightly, which makes equal levels run left
        // to right: '8-2-1' becomes 8 2 - 1 - and gives 5. A product leaves '+', '-', '%' and
        // signs waiting, so '-a*b' becomes a b * N.
        while (pending.count && pending[pending.count - 1].kind == kCgaTokOperator) {
          const CgaToken& top = pending[pending.count - 1];
          if (IsProduct(t.op) && !IsProduct(top.op)) break;
          postfix.Append(top);
          pending.count--;
        }
        pending.Append(t);
        break;
      default:
        postfix.Append(t);
        break;
    }
    previous = &t;
  }
  if (IsOperator(previous)) CgaRaise("Arithmetic expression is incomplete");
  while (pending.count) {
    const CgaToken top = pending[--pending.count];
    if (top.kind == kCgaTokOpen)
      CgaRaise("Mismatch of opening and closing braces in arithmetic expression");
    postfix.Append(top);
  }
  if (postfix.count == 1 && postfix[0].kind == kCgaTokOperator && postfix[0].op == 'N')
    CgaRaise("Misplaced unary operator");

  tU32 steps = 0;
  // A variable counts with its own full cost: if b costs 3, 'b+b' costs 3+3+1 = 7. The member
  // tokens is set only once the limit holds, so a refused text leaves the expression empty.
  for (const CgaToken& t : postfix)
    steps = AddCost(steps, t.kind == kCgaTokVariable ? grammar.variables[t.index]->cost : 1);
  if (steps > kCgaMaxExpressionCost)
    CgaRaise("Expression too costly: more than 1048576 steps per evaluation");
  tokens = postfix;
  // '1.5r' sets the flag; '2*1.5r' does not and is the plain value 3.
  relative = lexed.count == 1 && lexed[0].kind == kCgaTokRelative;
  cost = steps;
  Decode();
  // The scope's sizes are read in place rather than through their variables.
  for (Step& step : program) {
    if (step.op != kOpVariable) continue;
    // Only program is patched; the checked run keeps reading code, where the variable gives the
    // same size. "LOD" has builtIn 3 and keeps its variable step.
    const tI32 axis = grammar.variables[tU32(step.index)]->builtIn;
    if (axis >= 0 && axis < 3) step.op = kOpSize, step.index = axis;
  }
}

tF32 CgaExpression::Evaluate(tBuildingGrammar& grammar, const CgaScope& scope,
                             const CgaShape* shape) {
  // Compile lets some texts through that cannot run fully: '(2)(3)' leaves two values and '(*3)'
  // gives '*' one operand. They end in 0 in the checked run, as does a missing parameter.
  if (!wellFormed ||
      (maxParameter >= 0 && (!shape || shape->arguments.count <= tU32(maxParameter))))
    return EvaluateChecked(grammar, scope, shape);
  // The two top values of the stack stay in registers, so that a chain of operations never
  // waits for a value to go through memory; the array holds what lies below them (with unused
  // entries at the bottom from the first pushes).
  if (stack.capacity < maxHeight) stack.Reserve(maxHeight);
  // '8-6/2' runs as 8, 6, /2, -: top goes 8, 6, 3 and then 8-3 = 5, with second refilled from s.
  // The stack belongs to the expression, so two threads must not evaluate the same object at once.
  tF32* s = stack.Data();
  tF32 top = 0, second = 0;
  tU32 h = 0;
  const Step* p = program.Data();
  const Step* const end = p + program.count;
  const CgaShapeArg* args = shape ? shape->arguments.Data() : nullptr;
  // Direct threading: every step jumps to the next one itself, so that each handler has its
  // own branch history instead of all sharing one dispatch jump.
  static void* const handlers[] = {&&number, &&parameter, &&variable, &&add,    &&sub,    &&mul,
                                   &&div,    &&mod,       &&neg,      &&pos,    &&addNum, &&subNum,
                                   &&mulNum, &&divNum,    &&modNum,   &&addPar, &&subPar, &&mulPar,
                                   &&divPar, &&modPar,    &&size};
#define CGA_NEXT()              \
  do {                          \
    if (++p == end) return top; \
    goto* handlers[p->op];      \
  } while (0)
  goto* handlers[p->op];  // a well-formed expression has at least one step
number:
  s[h++] = second, second = top, top = p->value;
  CGA_NEXT();
parameter:
  s[h++] = second, second = top, top = args[p->index].value;
  CGA_NEXT();
variable : {
  const tF32 v = grammar.variables[tU32(p->index)]->Evaluate(grammar, scope);
  s[h++] = second, second = top, top = v;
  CGA_NEXT();
}
add:
  top = second + top, second = s[--h];
  CGA_NEXT();
sub:
  top = second - top, second = s[--h];
  CGA_NEXT();
mul:
  top = second * top, second = s[--h];
  CGA_NEXT();
div:
  top = second / top, second = s[--h];
  CGA_NEXT();
mod : {
  // Flooring the quotient makes '-7%3' come out as -7 - (-3)*3 = 2, where a truncating remainder
  // would give -1.
  top = second - tFloor(second / top) * top, second = s[--h];
  CGA_NEXT();
}
size:
  s[h++] = second, second = top, top = scope.size[tU32(p->index)];
  CGA_NEXT();
neg:
  top = -top;
  CGA_NEXT();
pos:
  CGA_NEXT();
addNum:
  top = top + p->value;
  CGA_NEXT();
subNum:
  top = top - p->value;
  CGA_NEXT();
mulNum:
  top = top * p->value;
  CGA_NEXT();
divNum:
  top = top / p->value;
  CGA_NEXT();
modNum:
  top = top - tFloor(top / p->value) * p->value;
  CGA_NEXT();
addPar:
  top = top + args[p->index].value;
  CGA_NEXT();
subPar:
  top = top - args[p->index].value;
  CGA_NEXT();
mulPar:
  top = top * args[p->index].value;
  CGA_NEXT();
divPar:
  top = top / args[p->index].value;
  CGA_NEXT();
modPar : {
  const tF32 r = args[p->index].value;
  top = top - tFloor(top / r) * r;
  CGA_NEXT();
}
#undef CGA_NEXT
}

// The run ends with 0 where a parameter is missing or an operator is short of operands;
// variables read before that point still draw.
tF32 CgaExpression::EvaluateChecked(tBuildingGrammar& grammar, const CgaScope& scope,
                                    const CgaShape* shape) {
  // A run cannot push more values than it has tokens, so n entries are enough.
  const tU32 n = tokens.count;
  if (stack.capacity < n) stack.Reserve(n);
  tF32* s = stack.Data();
  tU32 h = 0;
  const CgaToken* t = tokens.Data();
  for (tU32 i = 0; i < n; i++) {
    switch (code[i]) {
      case kOpNumber:
        s[h++] = t[i].value;
        break;
      case kOpParameter:
        if (!shape || tU32(t[i].index) >= shape->arguments.count) return 0;
        s[h++] = shape->arguments[tU32(t[i].index)].value;
        break;
      case kOpVariable:
        s[h++] = grammar.variables[tU32(t[i].index)]->Evaluate(grammar, scope);
        break;
      case kOpNeg:
        if (!h) return 0;
        s[h - 1] = -s[h - 1];
        break;
      case kOpPos:
        break;
      default: {
        if (h < 2) return 0;
        // The right operand is popped first and the result overwrites the left in place. These
        // formulas must stay equal to the handlers in Evaluate.
        const tF32 r = s[--h];
        tF32& l = s[h - 1];
        switch (code[i]) {
          case kOpAdd:
            l = l + r;
            break;
          case kOpSub:
            l = l - r;
            break;
          case kOpMul:
            l = l * r;
            break;
          case kOpDiv:
            l = l / r;
            break;
          default:
            l = l - tFloor(l / r) * r;
            break;
        }
      }
    }
  }
  return h == 1 ? s[0] : 0.0f;
}

CgaVariable::CgaVariable() : hasStep(0), hasRange(0), constant(0), builtIn(-1), cost(1) {
  name[0] = 0;
}

tF32 CgaVariable::Evaluate(tBuildingGrammar& grammar, const CgaScope& scope) {
  if (builtIn >= 0) return builtIn == 3 ? tF32(grammar.lod) : scope.size[tU32(builtIn)];
  // The first read fixes the value while it is cached: a constant built on "S.X" keeps the size of
  // the scope that read it first, and one with a range draws once.
  if (constant) {
    const tF32* cached = grammar.FindConstant(this);
    if (cached) return *cached;
  }
  // Passing no shape makes a parameter read give 0, so a variable cannot depend on the arguments
  // of the shape being expanded.
  tF32 v = value.Evaluate(grammar, scope, nullptr);
  if (hasRange) {
    const tF32 b = rangeEnd.Evaluate(grammar, scope, nullptr);
    const tF32 s = hasStep ? step.Evaluate(grammar, scope, nullptr) : 0.0f;
    grammar.randomState = tParkMillerStep(grammar.randomState);
    const tF32 u = tF32(grammar.randomState) * 4.656613e-10f;
    // The ends may come in either order: 5 and 2 give lo 2 and hi 5.
    const tF32 lo = v < b ? v : b, hi = v < b ? b : v;
    v = lo + u * (hi - lo);
    if (hasStep) {
      // Steps count from 0, not from lo, and the clamp brings strays back: with lo 1, hi 3 and
      // step 2, 2.7 becomes 2, while 1.5 becomes 0 and then 1.
      v = std::trunc(v / s) * s;
      v = v < lo ? lo : (v > hi ? hi : v);
    }
  }
  if (constant) grammar.CacheConstant(this, v);
  return v;
}
