// The "LSys3" operator.
//
// Index:
//   rules text      tLsys3StripRules, tLsys3Grammar::Load
//   expressions     Evaluate and its lists and weights
//   rewriting       Expand, Rewrite, tLsys3ProductionText
//   turtle          tLsys3Turtle, ComputeSegmentFrames
//   tubes           tLsys3OpResult, BuildTubes
//   exec            tMiscLSys3Op_Exec, RegisterLsys3Ops

#include "modules/tinylsys3/tinylsys3ops.hpp"

#include <cstdarg>

#include "engine/material.hpp"
#include "math/scalar.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

namespace {

// The generator of "#": one sequence for the whole process, never reseeded, so results that
// use it change from one execution to the next.
tRandom& ExpressionRandom() {
  // Each evaluated "#" advances this sequence, in rule weights as well as in successor parameters.
  // Weights are evaluated for every rule of a symbol, so rules that are not chosen draw from it
  // too.
  static tRandom random;
  return random;
}

// Comparisons give 1 or 0, so they work as conditions in a weight and as factors in a parameter. A
// character that is no operator keeps the left value and drops its operand. Division by zero is
// not caught here; Weight and the turtle deal with results that are not finite.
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
  // Rules hold positions, not pointers, so they are valid only with this copy of the text;
  // replacing text without Load would leave them pointing at other characters.
  text = source;
  const char* t = text.c_str();
  const tU32 n = text.Length();
  auto next = [t, n](tU32 from) {
    while (from < n && t[from] != ';') from++;
    return from;
  };
  // For "W;F+W;" the predecessor is at i = 0, j = 1 closes its empty field and k = 5 closes the
  // successor, giving the rule {1, 1, 2, 5} and the next start at 6.
  for (tU32 i = 0; i < n;) {
    const tU32 j = next(i + 1);
    if (j >= n) break;
    const tU32 k = next(j + 1);
    if (k >= n) break;
    // The cast keeps bytes above 127 from becoming a negative index where char is signed.
    rules[tU8(t[i])].Append(Rule{i + 1, j, j + 1, k});
    i = k + 1;
  }
}

// ---- expressions ----------------------------------------------------------------------------

tU32 tLsys3Grammar::Evaluate(tU32 position, tU32 end, const tF32* params, tF32& result) {
  return EvaluateAt(position, end, params, result, 0);
}

// The value lags one operand behind the reading position: an operator first folds the operand
// before it, then waits for its own. "1+2*3" gives value 1 at "+", 3 at "*" and 9 at the end.
tU32 tLsys3Grammar::EvaluateAt(tU32 p, tU32 end, const tF32* params, tF32& result, tU32 depth) {
  const char* t = text.c_str();
  if (end > text.Length()) end = text.Length();
  // Starting from 0 makes a leading minus work: "-2" folds 0, then 0 - 2. After another operator
  // the minus is an operator of its own, so "2*-3" is 2 * 0 - 3 = -3, while "2*(-3)" is -6.
  tF32 value = 0, operand = 0;
  tU32 operators = 0;  // seen so far; the last one waits for its right operand
  char pending = 0;
  // Folds the operand just read into the value, left to right.
  auto fold = [&]() {
    // With no operator seen the operand is the value itself. Past the limit nothing is folded, but
    // reading goes on so that the returned position is still the end of the expression.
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
        // The nested call stops on the ")" without consuming it; left there, it would end this
        // expression as well.
        if (p < end && t[p] == ')') p++;
      } else {
        // Too deep to recurse: the group is skipped whole and reads as 0.
        operand = 0;
        // Counts parentheses from the opening one and leaves p just behind its partner, or at end
        // when there is none.
        tI32 level = 1;
        for (p++; p < end && level > 0; p++) level += t[p] == '(' ? 1 : t[p] == ')' ? -1 : 0;
      }
    } else if (IsDigit(c) || c == '.') {
      // "12.5" reads 1, 12, then adds 5 * 0.1. Operands that follow each other without an operator
      // replace one another, so "2a" reads as a.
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
      // The eight letters match the eight parameters of a symbol. A later letter takes the branch
      // below and counts as an operator that does nothing.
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

// Conditions are weights: "(a>2)" is 1 for a = 3 and 0 for a = 1, which takes the rule out of the
// choice. A field that does not start with "(" counts as 1.
tF32 tLsys3Grammar::Weight(const Rule& r, const tF32* params) {
  if (r.predecessorStart >= r.predecessorEnd || text[r.predecessorStart] != '(') return 1.0f;
  // Full size because EvaluateList may write eight values, though only the first is used.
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
    // With a = 4, "F(1,a/2)W" appends F with parameters 1 and 2 and the rest 1.0, then W with all
    // 1.0. Nothing is inherited from the replaced symbol unless the successor names it.
    if (p + 2 < end && t[p + 1] == '(')
      p = EvaluateList(p + 2, end, params, s->params);
    else
      p++;
  }
  return true;
}

void tLsys3Grammar::Rewrite(const tLsys3Symbol& axiom, tArray<tLsys3Symbol>& output,
                            tU32 iterations, tI32 seed) {
  // Reseeded on each call, so the same rules, axiom and seed choose the same way as long as no
  // expression uses "#".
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
      // A symbol without rules is copied with its parameters and takes no random number, so adding
      // such symbols does not shift the choices of the others.
      if (!list.count) {
        fits = next->count < kLsys3MaxSymbols;
        if (fits) next->Append(x);
        continue;
      }
      // Set even when all weights turn out 0 and the symbol stays, since a weight may differ in
      // the next iteration if it uses "#".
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
      // One draw per symbol with a sum other than 0, even when it has a single rule. For weights 1
      // and 3 and u = 0.5 the limit is 2; the running sums 1 and 4 choose the second rule. The
      // strict comparison keeps a weight of 0 from being chosen at u = 0.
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
      // chosen is still -1 when no running sum passed the limit, as for a single weight of -1 with
      // u = 0.5; the symbol then leaves nothing in the next list.
      if (chosen >= 0) fits = Expand(list[tU32(chosen)], x.params, *next);
    }
    // The lists are not swapped yet, so current is still the complete production of the iteration
    // before and the partial next is dropped.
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

// ---- turtle ---------------------------------------------------------------------------------

namespace {

// The turtle's state is cumulative: one infinity or not-a-number in an offset, length or width
// would spread to every later segment of the branch.
tF32 FiniteOr0(tF32 x) { return tIsFinite(x) ? x : 0.0f; }

// q-bar (v, 0) q: the rotation the segment frames use (the inverse of tQuat::Rotate).
tVector3 RotateBy(const tQuat& q, const tVector3& v) { return q.GetConjugate().Rotate(v); }

// The direction a segment's movement took.
tVector3 Heading(const tQuat& rotation) {
  return RotateBy(rotation.Normalized(), tVector3(0, 0, 1));
}

}  // namespace

tLsys3TurtleState::tLsys3TurtleState()
    : parent(-1),
      offset(0, 0, 0),
      step(1.0f),
      width(1.0f),
      length(0),
      material(0),
      position(0, 0, 0) {
  // The root never gets the parameters of an F, yet BuildTubes reads its params[1] as the starting
  // value of the first tubes' u in texture mode 2.
  for (tF32& p : params) p = 1.0f;
}

// The exec sets angleUnits and decay before each run but leaves stepFactor, so there "<" halves
// the step and ">" doubles it.
tLsys3Turtle::tLsys3Turtle() : angleUnits(1, 1, 1), decay(1.0f), stepFactor(2.0f) {}

// Builds the half-angle quaternion about the axis as the local rotation has already turned it, so
// successive turns are relative to the turtle and not to the world.
void tLsys3Turtle::Turn(tLsys3TurtleState& state, tU32 axis, tF32 angle) {
  if (angle == 0 || !tIsFinite(angle)) return;
  const tVector3 u = state.localRotation.GetAxis(axis);
  const tF32 s = tSin(angle * 0.5f);
  const tQuat r(u.x * s, u.y * s, u.z * s, tCos(angle * 0.5f));
  r.Multiply(state.localRotation, state.localRotation);
}

bool tLsys3Turtle::Apply(tI32 character, const tF32* params, tLsys3TurtleState& state) {
  const tF32 p0 = params[0];
  switch (character) {
    case 'F':
    case 'G': {
      // The move uses the step before decay, while the segment records the width after it. With
      // step and width 1 and decay 0.9, the first F moves by 1 and stores a width of 0.9.
      const tF32 d = FiniteOr0(state.step * p0);
      state.offset.z += d;
      state.length = FiniteOr0(state.length + d);
      state.step *= decay;
      state.width = FiniteOr0(state.width * decay);
      // G leaves its move in the offset, so the next F emits one segment spanning both: "GF" with
      // step 1 and decay 1 gives a single tube of length 2. The whole offset is later turned by
      // that segment's final rotation, including turns made after the G.
      if (character == 'G') return false;
      for (tU32 i = 0; i < tLsys3Symbol::kParams; i++) state.params[i] = params[i];
      return true;
    }
    case '+':
    case '-':
    case '^':
    case '&':
    case '/':
    case '\\': {
      // Pairs per axis x, y, z: the first turns by +p0 units, the second by -p0.
      static const char kTurns[] = "+-^&/\\";
      // "&" is at index 3: axis 1, odd, so it turns by -p0 about y. The search has no end check
      // and relies on kTurns holding exactly the characters of the case labels.
      tU32 i = 0;
      while (kTurns[i] != character) i++;
      const tU32 axis = i / 2;
      Turn(state, axis, (i % 2 ? -p0 : p0) * (&angleUnits.x)[axis]);
      break;
    }
    case '<':
      state.step /= stepFactor;
      break;
    case '>':
      state.step *= stepFactor;
      break;
    case '#':
      state.width = FiniteOr0(p0);
      break;
    case '!':
      // Only counts up; a "]" brings back the count saved at its "[". BuildTubes wraps it into the
      // number of sections.
      state.material++;
      break;
    default:
      break;
  }
  return false;
}

void tLsys3Turtle::Run(const tLsys3TurtleState& initial, const tArray<tLsys3Symbol>& production,
                       tArray<tLsys3TurtleState>& segments) {
  // An unclosed "[" of the last run would otherwise stay on the stack.
  branchStack.Clear();
  segments.Clear();
  segments.Append(initial);
  segments[0].parent = -1;
  tLsys3TurtleState state = initial;
  state.parent = 0;
  state.offset = tVector3(0, 0, 0);
  state.localRotation = tQuat();
  for (const tLsys3Symbol& s : production) {
    if (s.character == '[') {
      // The copy includes the parent and any pending offset and turns. In "F[+F]F" both later
      // segments therefore get segment 1 as parent.
      branchStack.Append(state);
    } else if (s.character == ']') {
      // A "]" without an open "[" is ignored.
      if (branchStack.count) state = branchStack[--branchStack.count];
    } else if (Apply(s.character, s.params, state)) {
      segments.Append(state);
      // Later movement is measured from the new segment, while step, width, length and material
      // carry on. Parents thus have lower indices than their children, which ComputeSegmentFrames
      // needs.
      state.parent = tI32(segments.count - 1);
      state.offset = tVector3(0, 0, 0);
      state.localRotation = tQuat();
    }
  }
}

void ComputeSegmentFrames(tArray<tLsys3TurtleState>& segments) {
  for (tU32 i = 0; i < segments.count; i++) {
    tLsys3TurtleState& s = segments[i];
    // One pass is enough because a parent's frame is finished before its children are reached; an
    // index that is not lower would read an unfinished frame and is treated as a root.
    const bool root = s.parent < 0 || tU32(s.parent) >= i;
    const tQuat parentRotation = root ? tQuat() : segments[tU32(s.parent)].rotation;
    const tVector3 parentPosition = root ? tVector3(0, 0, 0) : segments[tU32(s.parent)].position;
    parentRotation.Multiply(s.localRotation, s.rotation);
    s.position = parentPosition + RotateBy(s.rotation.Normalized(), s.offset);
  }
}

// ---- tubes ----------------------------------------------------------------------------------

tLsys3OpResult::tLsys3OpResult() : meshInst(nullptr) {}

tLsys3OpResult::~tLsys3OpResult() { delete meshInst; }

tLsys3OpResult* tLsys3OpResult::GetOrCreate(tIOpResult** slot) {
  // The cast is unchecked, so the slot must hold this type. Clearing the scene data drops the
  // entry for meshInst before the exec deletes that instance.
  if (*slot) {
    tLsys3OpResult* r = static_cast<tLsys3OpResult*>(*slot);
    r->tSceneData::Clear();
    return r;
  }
  return tGetOrCreateOpResult<tLsys3OpResult>(slot, "tinylsys3ops", __LINE__);
}

void tLsys3OpResult::BuildTubes(const tF32* scaleDecayUV, tI32 texMode, bool twoSided, tU32 dx,
                                tU32 dy) {
  const tF32 scale = scaleDecayUV[0];
  const tF32 uScale = scaleDecayUV[2];
  const tF32 vScale = 0.01f * scaleDecayUV[3];
  // Point dy repeats the position of point 0 with its own u, so a texture can close around the
  // tube. For dx = 2 and dy = 4 a tube has 3 * 5 = 15 vertices and 16 triangles, or 32 when
  // two-sided.
  const tU32 ringVertices = dy + 1;
  const tU32 perSegment = (dx + 1) * ringVertices;
  const tU32 perTriangles = dx * dy * (twoSided ? 4 : 2);

  ringTable.Clear();
  const tF32 dTheta = 1.0f / tF32(dy);
  for (tU32 k = 0; k <= dy; k++) {
    const tF32 theta = tF32(k) * dTheta * 6.2831855f;
    ringTable.Append(tVector3(tSin(theta), tCos(theta), 0));
  }
  if (segments.count < 2 || sections.count == 0) return;
  // The root still has the initial width of 1; without this the first tube would taper from a
  // width the rules never set.
  segments[0].width = segments[1].width;

  // The segments that fit, and the triangles each section will hold, reserved once.
  tU32 tubes = segments.count - 1;
  const tU32 fit = kLsys3MaxVertices / perSegment;
  if (tubes > fit) {
    tWriteLog((tString("LSys3: ") + tString::FromInt(tI32(tubes - fit)) + " of " +
               tString::FromInt(tI32(tubes)) + " tubes left out: the mesh would pass " +
               tString::FromInt(tI32(kLsys3MaxVertices)) + " vertices")
                  .c_str());
    tubes = fit;
  }
  // Happens when a single tube is over the limit: with both details at 10000 it needs 10001 *
  // 10001 vertices, so fit is 0.
  if (!tubes) return;
  mesh.Reserve(tubes * perSegment);
  {
    tArray<tU32> perSection;
    perSection.Resize(sections.count);
    tMemSet(perSection.Data(), 0, perSection.count * sizeof(tU32));
    // The section index must be formed as in the triangle step below, which writes through a raw
    // pointer into what is reserved here. Tubes dropped later for not being finite are counted
    // too, so the reservation can only be too large.
    for (tU32 i = 1; i <= tubes; i++) perSection[tU32(segments[i].material) % sections.count]++;
    for (tU32 s = 0; s < sections.count; s++)
      if (perSection[s])
        sections[s]->primitives.Reserve(sections[s]->primitives.count +
                                        perSection[s] * perTriangles);
  }

  const tF32 tStep = 1.0f / tF32(dx);
  // Mode 1 runs u from -1 to 1 around the ring, mode 2 keeps it constant around the ring and
  // varies it along the tube, and mode 0 runs it from 0 to 1.
  const tF32 du = texMode == 1 ? 2.0f / tF32(dy) : texMode == 2 ? 0.0f : 1.0f / tF32(dy);
  for (tU32 i = 1; i <= tubes; i++) {
    const tLsys3TurtleState& seg = segments[i];
    const tLsys3TurtleState& par = segments[tU32(seg.parent)];
    const tVector3 p0 = par.position * scale;
    const tVector3 p3 = seg.position * scale;
    // Inner control points a third of the chord away make the curve leave along the parent's
    // heading and arrive along the segment's. On a straight tube they fall at about one and two
    // thirds, so the rings are evenly spaced.
    const tF32 l = (p3 - p0).Length() * 0.333333f;
    const tVector3 p1 = p0 + Heading(par.rotation) * l;
    const tVector3 p2 = p3 - Heading(seg.rotation) * l;
    // The increments are per ring: widths 1 and 0.5 with dx = 2 give radii 1, 0.75 and 0.5. Radius
    // and v at the last ring equal those at the first ring of a child, so consecutive tubes join.
    const tF32 w0 = scale * par.width, dw = (scale * seg.width - w0) * tStep;
    const tF32 v0 = vScale * par.length, dv = (vScale * seg.length - v0) * tStep;
    const tF32 f0 = uScale * par.params[1], df = (uScale * seg.params[1] - f0) * tStep;

    const tU32 base = mesh.vertices.count;
    tMesh::Vertex* out = mesh.vertices.Data() + base;
    bool finite = true;
    for (tU32 j = 0; j <= dx; j++) {
      const tF32 t = tF32(j) * tStep, s = 1.0f - t;
      const tVector3 b =
          p0 * (s * s * s) + p1 * (3.0f * s * s * t) + p2 * (3.0f * s * t * t) + p3 * (t * t * t);
      const tQuat q = par.rotation.Slerp(t, seg.rotation).Normalized();
      const tF32 radius = w0 + dw * tF32(j);
      const tF32 v = FiniteOr0(v0 + dv * tF32(j));
      const tF32 u0 = texMode == 1 ? -1.0f : texMode == 2 ? FiniteOr0(f0 + df * tF32(j)) : 0.0f;
      // The ring's axes turned by q once per ring: a point's offset o = radius (sin ex + cos
      // ey), its normal o / |o| = sign(radius) (sin ex + cos ey), or 0 for a radius of 0.
      const tVector3 ex = RotateBy(q, tVector3(1, 0, 0));
      const tVector3 ey = RotateBy(q, tVector3(0, 1, 0));
      const tF32 side = radius > 0 ? 1.0f : radius < 0 ? -1.0f : 0.0f;
      for (tU32 k = 0; k <= dy; k++, out++) {
        const tVector3& c = ringTable[k];
        const tVector3 d = ex * c.x + ey * c.y;
        const tVector3 point = b + d * radius;
        const tVector3 n = d * side;
        // Turns the turtle's z axis into the mesh's y axis. It is a rotation, not a mirroring, so
        // the normal takes the same swap and the winding is unaffected.
        out->position = tVector3(point.x, point.z, -point.y);
        out->id = 1.0f;
        out->normal = tVector3(n.x, n.z, -n.y);
        out->u = u0 + tF32(k) * du;
        out->v = v;
        out->colour = tColor(255, 255, 255, 255);
        out->faceNormal = out->normal;
        finite = finite && tIsFinite(point.x) && tIsFinite(point.y) && tIsFinite(point.z);
      }
    }
    // An end or radius past the float range would put not-a-number into the vertex buffer.
    if (!finite) continue;
    // Only a kept tube advances the count; the next one overwrites the vertices of a skipped tube.
    mesh.vertices.count += perSegment;
    tArray<tMesh::Primitive>& prims = sections[tU32(seg.material) % sections.count]->primitives;
    tMesh::Primitive* p = prims.Data() + prims.count;  // reserved above
    for (tU32 j = 0; j < dx; j++) {
      for (tU32 k = 0; k < dy; k++) {
        // T lies on ring j and N at the same place on ring j + 1. k + 1 is at most dy, so the
        // duplicated last point makes a wrap unnecessary.
        const tU32 T = base + j * ringVertices + k, N = T + ringVertices;
        *p++ = tMesh::Primitive{{N, N + 1, T}};
        *p++ = tMesh::Primitive{{N + 1, T + 1, T}};
        // The same corners in reverse winding; both sides share vertices and therefore normals.
        if (twoSided) {
          *p++ = tMesh::Primitive{{T, N + 1, N}};
          *p++ = tMesh::Primitive{{T, T + 1, N + 1}};
        }
      }
    }
    prims.count += perTriangles;
  }
}

// ---- exec -----------------------------------------------------------------------------------

void tMiscLSys3Op_Exec(tIOpResult** result, const tF32* rotationUnits, const tF32* scaleDecayUV,
                       const tF32* axiomParams, tI32 texMode, tI32 showProduction, tI32 twoSided,
                       tPoint iterSeed, tPoint details, const char* rules, tU32 count, ...) {
  tLsys3OpResult* r = tLsys3OpResult::GetOrCreate(result);
  r->mesh.Clear();
  // The section pointers come from the mesh, so they are dropped together with its old contents
  // and fetched again in input order.
  r->sections.Clear();
  if (count > kOpMaxInputs) count = kOpMaxInputs;
  va_list inputs;
  va_start(inputs, count);
  for (tU32 i = 0; i < count; i++) {
    // An empty slot gets the default material instead of being left out, so the number of "!"
    // still matches the input's position.
    tMatOpResult* m = static_cast<tMatOpResult*>(va_arg(inputs, tIOpResult*));
    r->sections.Append(
        r->mesh.GetSection(m ? static_cast<tMaterial*>(m) : &g_defaultMaterial, tMesh::kTriangles));
  }
  va_end(inputs);
  if (!count) r->sections.Append(r->mesh.GetSection(&g_defaultMaterial, tMesh::kTriangles));

  tString text;
  tLsys3StripRules(rules, text);
  r->grammar.Load(text);

  tLsys3Symbol axiom('W');
  for (tU32 i = 0; i < 4; i++) axiom.params[i] = axiomParams[i];
  r->production.Clear();
  // At least one iteration, so that W is replaced when it has a rule.
  const tI32 iterations = iterSeed.x < 1 ? 1 : iterSeed.x > 10000 ? 10000 : iterSeed.x;
  r->grammar.Rewrite(axiom, r->production, tU32(iterations), iterSeed.y);
  if (showProduction)
    tWriteLog((tString("Result: ") + tString::FromInt(tI32(r->production.count)) +
               " symbols : " + tLsys3ProductionText(r->production))
                  .c_str());

  // The units are multiples of half a turn: 0.5 makes "+" without a parameter turn by 90 degrees.
  r->turtle.angleUnits =
      tVector3(rotationUnits[0], rotationUnits[1], rotationUnits[2]) * 3.1415927f;
  r->turtle.decay = scaleDecayUV[1];
  r->turtle.Run(tLsys3TurtleState(), r->production, r->segments);
  ComputeSegmentFrames(r->segments);

  auto detail = [](tI32 v) { return tU32(v < 1 ? 1 : v > 10000 ? 10000 : v); };
  r->BuildTubes(scaleDecayUV, tOpEnumIndex(texMode, 3, 0), twoSided != 0, detail(details.x),
                detail(details.y));
  r->mesh.FinishLoading(tMesh::kDynamic, true);

  // The instance is made anew on every exec. With an empty mesh it stays null and the model has no
  // entry.
  delete r->meshInst;
  r->meshInst = nullptr;
  if (r->mesh.vertices.count) {
    r->meshInst = new ("tinylsys3ops", __LINE__) tMeshInst(&r->mesh, false, true, nullptr);
    r->AddRenderable(r->meshInst, tMatrix4x4());
    r->raytraceData.BuildFromScene(r->entries, true, GoodKd);
  }
}

bool RegisterLsys3Ops() { return tRegisterOpExec<&tMiscLSys3Op_Exec>("tMiscLSys3Op_Exec"); }
