/*
 * Runs the successor part of a rule. Build and BuildSuccessors turn names and argument texts into
 * symbols once; Execute then works on one shape, and since the scope, UV frame and UV remap it
 * sets stay on that shape, the order of commands decides what later ones see. Children are made
 * through CgaAddChild, which draws on the shape budget. Repeat, subdivision and face splitting
 * hand their successors a local scope and leave the shape's own unchanged.
 */
#include "modules/city/buildinggen/cgacommand.hpp"

#include <cmath>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "system/cstr.hpp"

namespace {

// Truncation toward zero of a count or index the grammar computed: clamped to the i32 range
// first, non-finite values give 0.
tI32 TruncToInt(tF32 v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 2147483520.0f) return 2147483647;  // the largest float below 2^31
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return tI32(v);
}

tF32& Axis(tVector3& v, tI32 axis) { return (&v.x)[axis]; }
const tVector3& AxisVector(const CgaScope& s, tI32 axis) {
  return axis == 0 ? s.axisX : axis == 1 ? s.axisY : s.axisZ;
}

// Appends the piece number the successors' "index" reads, and removes it again.
struct IndexArgument {
  // Going last puts the number where the compiled parameter "index" points only if the shape
  // carries one argument per rule parameter before it.
  IndexArgument(CgaShape* s, tF32 value) : shape(s) {
    CgaShapeArg* a = shape->arguments.Append();
    a->value = value;
    a->name[0] = 0;
  }
  ~IndexArgument() { shape->arguments.count--; }
  CgaShape* shape;
};

}  // namespace

CgaCmdSymbol::CgaCmdSymbol() : parameterIndex(-1) {}

CgaCmdSymbol::~CgaCmdSymbol() {
  for (CgaExpression* e : expressions) delete e;
}

void CgaCmdSymbol::Build(const char* symbolName, const CgaTextParts& args,
                         const tBuildingGrammar& grammar, const CgaTextParts& params) {
  if (!symbolName[0]) CgaRaise("Expected an identifier.");
  char checked[kCgaNameSize];
  CgaCopyName(checked, symbolName);  // the name becomes a shape's name field
  name = checked;
  // No break: with a repeated parameter name the last position wins here, while expressions take
  // the first. For params a,a the symbol a gets parameterIndex 1.
  for (tU32 p = 0; p < params.count; p++)
    if (tStrEqual(params[p].text, checked)) parameterIndex = tI32(p);
  for (const CgaTextPart& a : args) {
    if (!a.text[0]) continue;
    CgaSymbolArg d;
    if (grammar.IsSymbolName(a.text)) {
      d.expression = -1;
      CgaCopyName(d.name, a.text);
    } else {
      CgaExpression* e = new CgaExpression;
      // Appended before compiling, so the destructor frees the expression if Compile raises.
      expressions.Append(e);
      e->Compile(a.text, grammar, params);
      d.expression = tI32(expressions.count - 1);
      d.name[0] = 0;
    }
    arguments.Append(d);
  }
}

void CgaCmdSymbol::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  Execute(grammar, shape, shape->scope);
}

CgaShape* CgaCmdSymbol::Execute(tBuildingGrammar& grammar, CgaShape* shape, const CgaScope& scope) {
  tArray<CgaShapeArg> values;
  for (const CgaSymbolArg& d : arguments) {
    CgaShapeArg* v = values.Append();
    if (d.expression >= 0) {
      // "S.X" read here is the size of the shape, not of the child: inside a repeat it gives the
      // whole length, not the piece.
      v->value = expressions[tU32(d.expression)]->Evaluate(grammar, shape->scope, shape);
      v->name[0] = 0;
    } else {
      v->value = 0;
      tStrCopy(v->name, d.name);
    }
  }
  const char* childName = name.c_str();
  // A successor named like a rule parameter takes the symbol passed in it: with parameter t and
  // argument Wall, the successor t makes a child Wall. If the shape carries too few arguments, the
  // literal name stays.
  if (parameterIndex >= 0 && tU32(parameterIndex) < shape->arguments.count)
    childName = shape->arguments[tU32(parameterIndex)].name;
  return CgaAddChild(grammar, shape, childName, scope, values);
}

CgaCmdWithSuccessors::~CgaCmdWithSuccessors() {
  for (CgaCmdSymbol* s : successors) delete s;
}

void CgaCmdWithSuccessors::BuildSuccessors(const CgaTextParts& texts,
                                           const tBuildingGrammar& grammar,
                                           const CgaTextParts& params) {
  CgaTextParts args;
  for (const CgaTextPart& t : texts) {
    const tI32 open = CgaFind(t.text, "(");
    CgaTextPart name;
    CgaSetPart(name, t.text, open >= 0 ? tU32(open) : tStrLength(t.text));
    args.Clear();
    if (open >= 0) {
      CgaTextPart between;
      CgaTextBetween(t.text, "(", ")", between);
      CgaSplitAtChar(between.text, ',', args);
    }
    CgaCmdSymbol* s = new CgaCmdSymbol;
    successors.Append(s);
    s->Build(name.text, args, grammar, params);
  }
}

void CgaCmdInst::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  const tArray<CgaShapeArg> none;
  CgaShape* child = CgaAddChild(grammar, shape, "", shape->scope, none);
  if (!child) return;
  // Rounds positive values to the nearest: 1.4 gives 1 and 1.5 gives 2. As the cut is toward zero,
  // -2 gives -1.
  const tI32 k = TruncToInt(index.Evaluate(grammar, shape->scope, shape) + 0.5f);
  child->input = grammar.FindInput(tIntToStr(k));
  if (child->input) {
    child->uvRemapFlag = shape->uvRemapFlag;
    for (tU32 i = 0; i < 4; i++) child->uvRemap[i] = shape->uvRemap[i];
  }
}

void CgaCmdScope::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  CgaScope& s = shape->scope;
  if (mode == 0) {
    if (hasAxis) {
      CgaExpression& e = axis == 'x' ? x : axis == 'y' ? y : z;
      Axis(s.size, axis - 'x') = e.Evaluate(grammar, s, shape);
    } else {
      // Each size is written into the scope that the next expression reads: from sizes 2 and 3,
      // 'S(S.Y,S.X,S.Z)' sets x to 3 and then y to 3 as well.
      s.size.x = x.Evaluate(grammar, s, shape);
      s.size.y = y.Evaluate(grammar, s, shape);
      s.size.z = z.Evaluate(grammar, s, shape);
    }
    s.UpdateCentre();
    return;
  }
  tVector3 v;
  // All three are evaluated before the scope changes, z first; the order counts because ranged
  // variables draw from one random state. An empty expression gives 0.
  v.z = z.Evaluate(grammar, s, shape);
  v.y = y.Evaluate(grammar, s, shape);
  v.x = x.Evaluate(grammar, s, shape);
  if (mode == 1)
    s.Rotate(v);
  else
    s.Translate(v);
}

CgaCmdRepeat::~CgaCmdRepeat() { delete size; }

void CgaCmdRepeat::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  const tF32 t = Axis(shape->scope.size, axis);
  const tF32 a = tAbs(size->Evaluate(grammar, shape->scope, shape));
  tF32 n = t / a;
  // On a length of 10, size 3 gives 3 pieces of 3.33 and size 20 gives one of 10. Size 0 gives
  // infinity, which skips the floor and ends in piece 0 and count 0.
  if (n >= -2147483648.0f && n < 2147483648.0f) n = std::floor(n);
  if (!(n >= 1)) n = 1;  // NaN too
  const tF32 piece = t / n;
  const tI32 count = piece > 0 ? TruncToInt(std::floor(t / piece + 0.5f)) : 0;
  CgaScope local = shape->scope;
  Axis(local.size, axis) = piece;
  local.UpdateCentre();
  const tVector3 step = AxisVector(local, axis) * piece;
  for (tI32 i = 0; i < count; i++) {
    CgaShape* child;
    {
      IndexArgument index(shape, tF32(i));
      child = successors[0]->Execute(grammar, shape, local);
    }
    if (!child) return;  // the shape budget is spent
    local.position += step;
    local.centre += step;
  }
}

CgaCmdSubdiv::~CgaCmdSubdiv() {
  for (CgaExpression* e : sizes) delete e;
}

void CgaCmdSubdiv::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  const tF32 t = Axis(shape->scope.size, axis);
  tArray<tF32> values;
  tF32 absolute = 0, relative = 0;
  // Each size is evaluated once and kept, so a random size is the same in the sum and in its
  // piece. On length 10, sizes 2, 1r and 3r give unit 2 and pieces 2, 2 and 6.
  for (CgaExpression* e : sizes) {
    const tF32 v = e->Evaluate(grammar, shape->scope, shape);
    values.Append(v);
    (e->relative ? relative : absolute) += v;
  }
  const tF32 unit = (t - absolute) / relative;
  CgaScope local = shape->scope;
  for (tU32 i = 0; i < successors.count; i++) {
    // Needs at least as many sizes as successors. Without relative sizes unit divides by zero, but
    // then no piece reads it.
    const tF32 piece = sizes[i]->relative ? unit * values[i] : values[i];
    Axis(local.size, axis) = piece;
    local.UpdateCentre();
    IndexArgument index(shape, tF32(i));
    successors[i]->Execute(grammar, shape, local);
    local.position += AxisVector(local, axis) * piece;
  }
}

void CgaCmdComp::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  CgaScope faces[4];
  const tU32 count = shape->scope.ComponentFaces(mode, faces);
  for (tU32 f = 0; f < count; f++)
    for (CgaCmdSymbol* s : successors) {
      IndexArgument index(shape, tF32(f));
      s->Execute(grammar, shape, faces[f]);
    }
}

void CgaCmdRemapUv::Execute(tBuildingGrammar&, CgaShape* shape) {
  // Only the instance command passes the remap on to a child, so this has to run before the 'I' it
  // is meant for.
  shape->uvRemapFlag = 1;
  shape->uvRemap[0] = scaleU;
  shape->uvRemap[1] = scaleV;
  shape->uvRemap[2] = offsetU;
  shape->uvRemap[3] = offsetV;
}

void CgaCmdSetupUv::Execute(tBuildingGrammar&, CgaShape* shape) { shape->uvScope = shape->scope; }

void CgaCmdScopePush::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  // The stack belongs to the grammar, not the shape, so push and pop pair up purely by execution
  // order.
  grammar.scopeStack.Append(shape->scope);
}

void CgaCmdScopePop::Execute(tBuildingGrammar& grammar, CgaShape* shape) {
  if (!grammar.scopeStack.count) return;
  shape->scope = grammar.scopeStack[grammar.scopeStack.count - 1];
  grammar.scopeStack.count--;
}

CgaShape* CgaAddChild(tBuildingGrammar& grammar, CgaShape* parent, const char* name,
                      const CgaScope& scope, const tArray<CgaShapeArg>& arguments) {
  if (!grammar.TakeShape()) return nullptr;
  CgaShape* child = new CgaShape;
  tStrNCopy(child->name, name, kCgaNameSize);  // names were checked against the field on compile
  child->parent = parent;
  child->scope = scope;
  child->uvScope = parent->uvScope;
  child->arguments = arguments;
  parent->children.Append(child);
  // Comes after parent and scope are set, as conditions evaluated later query the tree.
  grammar.occlusionTree.Insert(child);
  return child;
}
