// Random text compiled as a building grammar. A failed compile must hold exactly one error on
// one of the counted lines; whatever compiled (also before a failing line) has its variables
// read, its conditions evaluated and its commands executed on shapes with random scopes,
// which all enter the occlusion tree; then the grammar is derived from its axiom and converted over
// a cube input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "modules/city/buildingops/buildingops.hpp"
#include "opstacking/opresult.hpp"
#include "system/random.hpp"
#include "tests/fuzz/grammar_fuzz_scopes.hpp"

namespace {

// Lines the compiler counts: runs of characters between LF and CR, up to the first zero.
tI32 CountedLines(const char* s) {
  tI32 lines = 0;
  for (tU32 i = 0, start = 0;; i++) {
    const bool end = !s[i];
    if (end || s[i] == '\n' || s[i] == '\r') {
      lines += i > start;
      start = i + 1;
    }
    if (end) return lines;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const tString text(reinterpret_cast<const char*>(data), tU32(size));
  // Slot 0: a unit cube about the origin, which the conversion instances.
  tMeshOpResult mesh;
  for (tF32 y : {-0.5f, 0.5f}) {
    tU32 w[4];
    const tF32 c[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    for (tU32 i = 0; i < 4; i++)
      w[i] = mesh.AddVertex(tVector3(c[i][0], y, c[i][1]), tVector3(0, y, 0), tVector2(0, 0),
                            tColor());
    mesh.AddQuad(w[0], w[1], w[2], w[3], nullptr);
  }
  tIOpResult model;
  tIOpResult* slots[3] = {&mesh, nullptr, &model};
  tBuildingGrammar g;
  g.shapeBudget = 1 << 14;  // keeps every input fast; the budget's handling is the same
  const bool ok = g.Compile(text, slots, 3);
  if (ok != (g.errors.count == 0)) abort();
  if (!ok) {
    if (g.errors.count != 1) abort();
    const tI32 line = g.errors[0].line;
    if (line < 1 || line > CountedLines(text.c_str())) abort();
  }
  if (g.inputs.count != 2) abort();

  tRandom r(tHashStr(text.c_str()));
  g.randomState = r.Next();
  for (CgaVariable* v : g.variables) {
    const CgaScope s = FuzzScope(r);
    v->Evaluate(g, s);
  }
  CgaShape axiom;
  tStrCopy(axiom.name, "axiom");
  axiom.scope = FuzzScope(r);
  g.occlusionTree.Insert(&axiom);
  // A few generations of children; the arguments come from the symbols.
  tArray<CgaShape*> front, next;
  front.Append(&axiom);
  for (int generation = 0; generation < 3 && front.count; generation++) {
    next.Clear();
    for (CgaShape* shape : front) {
      for (CgaRule* rule : g.rules) {
        rule->condition.Evaluate(g, shape);
        const tU32 before = shape->children.count;
        for (CgaCommand* c : rule->commands) {
          if (shape->children.count > 64) break;
          c->Execute(g, shape);
        }
        for (tU32 i = before; i < shape->children.count; i++) {
          shape->children[i]->scope = FuzzScope(r);
          next.Append(shape->children[i]);
        }
      }
    }
    front = next;
    if (front.count > 256) front.count = 256;
  }
  if (g.occlusionTree.nodeCount > kCgaOcclusionNodeBudget + 8 * kCgaMaxRootGrowth) abort();
  // Then a whole derivation of what compiled, which must end within the budget.
  tArray<CgaShape*> shapes;
  g.Derive(tI32(r.Next() & 0xFFFF), shapes, 0, nullptr);
  tU32 nodes = 0;
  for (CgaShape* s : shapes) CgaShape::CountNodes(s, nodes);
  if (shapes.count != 1 || nodes > g.shapeBudget || nodes != g.shapesMade) abort();
  tSceneData scene;
  tEditMesh converted;
  AddShapeToScene(scene, converted, shapes[0]);
  for (CgaShape* s : shapes) delete s;
  return 0;
}
