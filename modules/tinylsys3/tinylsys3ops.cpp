// The L-system grammar: rules text, expressions, rewriting and the production's text.

#include "modules/tinylsys3/tinylsys3ops.hpp"

#include "math/scalar.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

namespace {

// The generator of "#": one sequence for the whole process, never reseeded, so results that
// use it change from one execution to the next.
tRandom& ExpressionRandom() {
  static tRandom random;
  return random;
}

tF32 Apply(char op, tF32 value, tF32 operand) {
  switch (op) {
    case '+':
      return value + operand;
    case '-':
      return value - operand;
    case '*':
      return value * operand;
    case '/':
      return value / operand;
    case '^':
      return tPow(value, operand);
    case '<':
      return value < operand ? 1.0f : 0.0f;
    case '>':
      return value > operand ? 1.0f : 0.0f;
    case '=':
      return value == operand ? 1.0f : 0.0f;
    case '_':
      return value <= operand ? 1.0f : 0.0f;
    case '~':
      return value * tSin(operand);
    case '#':
      return value + ExpressionRandom().NextFloat() * operand;
    default:
      return value;
  }
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- rules text -----------------------------------------------------------------------------

void tLsys3StripRules(const char* rules, tString& out) {
  out = "";
  if (!rules) return;
  for (const char* c = rules; *c; c++)
    if (*c != ' ' && *c != '\n' && *c != '\r') out.AppendChar(*c);
}

void tLsys3Grammar::Load(const tString& source) {
  for (tArray<Rule>& list : rules) list.Clear();
  text = source;
  const char* t = text.c_str();
  const tU32 n = text.Length();
  auto next = [t, n](tU32 from) {
    while (from < n && t[from] != ';') from++;
    return from;
  };
  for (tU32 i = 0; i < n;) {
    const tU32 j = next(i + 1);
    if (j >= n) break;
    const tU32 k = next(j + 1);
    if (k >= n) break;
    rules[tU8(t[i])].Append(Rule{i + 1, j, j + 1, k});
    i = k + 1;
  }
}

// ---- expressions ----------------------------------------------------------------------------

tU32 tLsys3Grammar::Evaluate(tU32 position, tU32 end, const tF32* params, tF32& result) {
  return EvaluateAt(position, end, params, result, 0);
}

tU32 tLsys3Grammar::EvaluateAt(tU32 p, tU32 end, const tF32* params, tF32& result, tU32 depth) {
  const char* t = text.c_str();
  if (end > text.Length()) end = text.Length();
  tF32 value = 0, operand = 0;
  tU32 operators = 0;  // seen so far; the last one waits for its right operand
  char pending = 0;
  // Folds the operand just read into the value, left to right.
  auto fold = [&]() {
    if (operators == 0)
      value = operand;
    else if (operators <= kLsys3MaxOperators)
      value = Apply(pending, value, operand);
  };
  while (p < end && t[p] != ',' && t[p] != ')') {
    const char c = t[p];
    if (c == '(') {
      if (depth < kLsys3MaxDepth) {
        p = EvaluateAt(p + 1, end, params, operand, depth + 1);
        if (p < end && t[p] == ')') p++;
      } else {
        // Too deep to recurse: the group is skipped whole and reads as 0.
        operand = 0;
        tI32 level = 1;
        for (p++; p < end && level > 0; p++) level += t[p] == '(' ? 1 : t[p] == ')' ? -1 : 0;
      }
    } else if (IsDigit(c) || c == '.') {
      operand = 0;
      tF32 scale = 0;  // 0 while reading the integer part
      for (; p < end && (IsDigit(t[p]) || t[p] == '.'); p++) {
        if (t[p] == '.') {
          scale = 0.1f;
        } else if (scale == 0) {
          operand = operand * 10 + tF32(t[p] - '0');
        } else {
          operand += tF32(t[p] - '0') * scale;
          scale *= 0.1f;
        }
      }
    } else if (c >= 'a' && c <= 'h') {
      operand = params[c - 'a'];
      p++;
    } else {
      fold();
      operators++;
      pending = c;
      operand = 0;
      p++;
    }
  }
  fold();
  result = value;
  return p;
}

tU32 tLsys3Grammar::EvaluateList(tU32 p, tU32 end, const tF32* params, tF32* out) {
  const char* t = text.c_str();
  tU32 n = 0;
  while (p < end && t[p] != ')') {
    if (t[p] == ',') {
      p++;
      continue;
    }
    tF32 value;
    p = Evaluate(p, end, params, value);
    if (n < tLsys3Symbol::kParams) out[n] = value;
    n++;
  }
  return p < end ? p + 1 : p;
}

tF32 tLsys3Grammar::Weight(const Rule& r, const tF32* params) {
  if (r.predecessorStart >= r.predecessorEnd || text[r.predecessorStart] != '(') return 1.0f;
  tF32 values[tLsys3Symbol::kParams];
  values[0] = 1.0f;  // "()" gives no expression
  EvaluateList(r.predecessorStart + 1, r.predecessorEnd, params, values);
  return tIsFinite(values[0]) ? values[0] : 0.0f;
}

// ---- rewriting ------------------------------------------------------------------------------

bool tLsys3Grammar::Expand(const Rule& r, const tF32* params, tArray<tLsys3Symbol>& next) {
  const char* t = text.c_str();
  const tU32 end = r.successorEnd;
  for (tU32 p = r.successorStart; p < end;) {
    if (next.count >= kLsys3MaxSymbols) return false;
    tLsys3Symbol* s = next.Append();
    *s = tLsys3Symbol(tU8(t[p]));
    if (p + 2 < end && t[p + 1] == '(')
      p = EvaluateList(p + 2, end, params, s->params);
    else
      p++;
  }
  return true;
}

void tLsys3Grammar::Rewrite(const tLsys3Symbol& axiom, tArray<tLsys3Symbol>& output,
                            tU32 iterations, tI32 seed) {
  tRandom random{tU32(seed)};
  tArray<tLsys3Symbol>* current = &lists[0];
  tArray<tLsys3Symbol>* next = &lists[1];
  current->Clear();
  current->Append(axiom);
  for (tU32 iteration = 1; iteration <= iterations; iteration++) {
    next->Clear();
    bool rewritten = false, fits = true;
    for (tU32 i = 0; i < current->count && fits; i++) {
      const tLsys3Symbol& x = (*current)[i];
      const tArray<Rule>& list = rules[tU8(x.character)];
      if (!list.count) {
        fits = next->count < kLsys3MaxSymbols;
        if (fits) next->Append(x);
        continue;
      }
      rewritten = true;
      weights.Clear();
      tF32 sum = 0;
      for (const Rule& r : list) {
        weights.Append(Weight(r, x.params));
        sum += weights[weights.count - 1];
      }
      if (sum == 0) {
        fits = next->count < kLsys3MaxSymbols;
        if (fits) next->Append(x);
        continue;
      }
      const tF32 u = random.NextFloat();
      tI32 chosen = -1;
      if (tIsFinite(sum)) {
        const tF32 limit = u * sum;
        tF32 running = 0;
        for (tU32 k = 0; k < weights.count && chosen < 0; k++)
          if ((running += weights[k]) > limit) chosen = tI32(k);
      } else {
        // Finite weights whose float sum overflowed: the same choice in double precision,
        // so that large weights do not delete the symbol.
        tF64 total = 0, running = 0;
        for (tF32 w : weights) total += w;
        const tF64 limit = tF64(u) * total;
        for (tU32 k = 0; k < weights.count && chosen < 0; k++)
          if ((running += weights[k]) > limit) chosen = tI32(k);
      }
      if (chosen >= 0) fits = Expand(list[tU32(chosen)], x.params, *next);
    }
    if (!fits) {
      tWriteLog((tString("LSys3: iteration ") + tString::FromInt(tI32(iteration)) + " would pass " +
                 tString::FromInt(tI32(kLsys3MaxSymbols)) +
                 " symbols; the production of the one before is kept")
                    .c_str());
      break;
    }
    tArray<tLsys3Symbol>* swap = current;
    current = next;
    next = swap;
    // Nothing had a rule: every further iteration would copy the same list.
    if (!rewritten) break;
  }
  const tU32 first = output.count;
  output.Resize(first + current->count);
  tMemCopy(output.Data() + first, current->Data(), current->count * sizeof(tLsys3Symbol));
}

tString tLsys3ProductionText(const tArray<tLsys3Symbol>& production) {
  tString s;
  s.Resize(production.count + 1);
  for (tU32 i = 0; i < production.count; i++) s[i] = char(tU8(production[i].character));
  s[production.count] = 0;
  return s;
}
