#pragma once
// The run-time records of a derived building: the oriented box of a shape (CgaScope), a shape's
// arguments, the input records the instance command names, the shape tree itself and the
// per-axiom footprint record. Plain data; the shape tree is the only owner of anything.

#include "math/vector.hpp"
#include "modules/city/buildinggen/cgatext.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class tIOpResult;

// Oriented box: it spans position + a*size.x*axisX + b*size.y*axisY + c*size.z*axisZ for a, b, c
// in [0, 1]; axisY is up. Invariant: centre = position + 0.5*(size.x*X + size.y*Y + size.z*Z),
// restored by UpdateCentre after every change. Nothing renormalises the axes.
struct CgaScope {
  // The default scope: unit size at the origin, identity axes.
  CgaScope();
  // The given size and position, identity axes.
  static CgaScope FromBox(const tVector3& size, const tVector3& position);
  void UpdateCentre();
  // False when any of the 18 values is infinite or not a number.
  bool IsFinite() const;
  // 0 when the two boxes overlap (touching counts), 2 when they are apart.
  static tI32 Overlaps(const CgaScope& a, const CgaScope& b);
  // Moves the box by t.x*X + t.y*Y + t.z*Z.
  void Translate(const tVector3& t);
  // Turns the axes by angles.x about X, then angles.y about Y, then angles.z about Z (radians,
  // the axes before the call), one rotation for all three; the position corner stays.
  void Rotate(const tVector3& angles);
  // The zero-depth faces of mode 0 (front, right, left, back) or mode 1 (roof), their third
  // axis pointing into the box; returns how many were written (4 or 1, 0 for other modes).
  tU32 ComponentFaces(tI32 mode, CgaScope (&faces)[4]) const;
  // The eight corners: the bottom four P + s.z*Z, P, P + s.x*X, P + s.x*X + s.z*Z, then the
  // same moved by s.y*Y.
  void Corners(tVector3 (&corners)[8]) const;

  tVector3 size;
  tVector3 position;
  tVector3 axisX, axisY, axisZ;
  tVector3 centre;
};
static_assert(sizeof(CgaScope) == 18 * sizeof(tF32), "a scope is 18 packed floats");

// Separating-axis test of two oriented boxes given by centre, three unit axes and half
// extents; true when no axis separates them. 1e-5 is added to every |R| term, so that parallel
// edges do not separate and boxes touching at a face overlap.
bool CgaObbOverlap(const tVector3& centreA, const tVector3 (&axesA)[3], const tVector3& halfA,
                   const tVector3& centreB, const tVector3 (&axesB)[3], const tVector3& halfB);
// The same test with A's axes the world's: the same answer, without A's dot products.
bool CgaAabbObbOverlap(const tVector3& centreA, const tVector3& halfA, const tVector3& centreB,
                       const tVector3 (&axesB)[3], const tVector3& halfB);

// A shape argument carries a number (name empty) or a symbol name (value 0).
struct CgaShapeArg {
  tF32 value;
  char name[kCgaNameSize];
};

// One input slot of the grammar's operator, named by its slot index ("0", "1", ...). The
// results belong to the input operators; valid until the inputs change, and the grammar is
// recompiled on every run of its operator.
struct CgaInput {
  char name[kCgaNameSize];
  tIOpResult* sceneData;  // the input's result when it resolves to a model, else null
  tIOpResult* editMesh;   // the input's result for every other type, else null
};

// One node of a derived shape tree. Owns its children (destroying a shape destroys its whole
// subtree); refers to its parent and input without owning them.
class CgaShape {
 public:
  // An empty, unexpanded shape without parent, with the default scope as scope and UV scope.
  CgaShape();
  ~CgaShape();
  CgaShape(const CgaShape&) = delete;
  CgaShape& operator=(const CgaShape&) = delete;

  tArray<CgaShape*> children;  // owned, in creation order
  CgaShape* parent;            // null for an axiom shape
  CgaScope scope;
  CgaScope uvScope;  // frame of texture projection; copied from the parent at creation
  CgaInput* input;   // set only on instance shapes; not owned
  tU8 uvRemapFlag;
  tF32 uvRemap[4];                // scale u, scale v, offset u, offset v
  tU8 unexpanded;                 // 1 when made, 0 once a rule ran on it
  tArray<CgaShapeArg> arguments;  // bound to the rule's parameters by position
  char name[kCgaNameSize];        // empty for instance shapes, which no rule matches

  // Adds one for the shape and each shape below it. Iterative: chains may be as deep as the
  // derivation's shape budget.
  static void CountNodes(const CgaShape* shape, tU32& counter);
};

// Calls visit(shape) for the shape and its subtree, depth first, parent before children,
// children in order, without recursion.
template <class F>
void CgaVisitShapes(const CgaShape* root, F visit) {
  tArray<const CgaShape*> stack;
  stack.Append(root);
  while (stack.count) {
    const CgaShape* s = stack[--stack.count];
    visit(s);
    for (tU32 i = s->children.count; i-- > 0;) stack.Append(s->children[i]);
  }
}

// What the city passes per axiom: the scope and its use flag are all the grammar reads.
struct tBuildingFootprintEdge {
  CgaScope scope;
  tU8 use;
};
