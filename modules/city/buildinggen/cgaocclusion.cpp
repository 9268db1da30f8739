/*
 * Finds whether a shape's oriented box overlaps that of another inserted shape, testing only the
 * shapes listed near it. Insert doubles the root box until it touches the shape, then lists the
 * shape in each touching leaf; a full leaf splits and hands its list to its eight children. Query
 * descends by the same Touches test and runs the exact box test in the leaves. A listed shape must
 * therefore stay alive and keep its scope until Reset.
 */
#include "modules/city/buildinggen/cgaocclusion.hpp"

#include "modules/city/buildinggen/cgashape.hpp"

namespace {

void OctantBox(const tVector3& min, const tVector3& max, tU32 octant, tVector3& childMin,
               tVector3& childMax) {
  const tVector3 mid = (min + max) * 0.5f;
  // Bit k of octant picks the upper half on axis k: for a box from -100 to 100, octant 5 gives x
  // and z from 0 to 100 and y from -100 to 0.
  for (tU32 k = 0; k < 3; k++) {
    const bool upper = (octant >> k) & 1;
    childMin[k] = upper ? mid[k] : min[k];
    childMax[k] = upper ? max[k] : mid[k];
  }
}

tF32 LargestComponent(const tVector3& v) {
  tF32 m = v.x > v.y ? v.x : v.y;
  return m > v.z ? m : v.z;
}

bool IsAncestor(const CgaShape* candidate, const CgaShape* shape) {
  for (const CgaShape* p = shape->parent; p; p = p->parent)
    if (p == candidate) return true;
  return false;
}

}  // namespace

CgaOcclusionNode::CgaOcclusionNode(const tVector3& min_, const tVector3& max_)
    : min(min_), max(max_), children{}, splitAt(kCgaLeafSplitCount) {}

CgaOcclusionNode::~CgaOcclusionNode() { DeleteChildren(); }

void CgaOcclusionNode::DeleteChildren() {
  for (CgaOcclusionNode*& c : children) {
    delete c;
    c = nullptr;
  }
}

bool CgaOcclusionNode::Touches(const CgaScope& scope) const {
  const tVector3 centre = (min + max) * 0.5f;
  const tVector3 d = centre - scope.centre;
  // With unit axes, half a box's diagonal is at most 0.87 of its largest side, so this sum is no
  // less than the two bounding radii together and the reject cannot drop an overlapping pair.
  const tF32 t = LargestComponent(max - min) + LargestComponent(scope.size);
  if (d.LengthSqr() > t * t) return false;
  const tVector3 axes[3] = {scope.axisX, scope.axisY, scope.axisZ};
  return CgaAabbObbOverlap(centre, (max - min) * 0.5f, scope.centre, axes, scope.size * 0.5f);
}

tI32 CgaOcclusionNode::Query(const CgaShape* shape, bool parentCheck, bool rootCheck) const {
  // NaN fails every comparison, so such a scope would pass each reject and seem to touch every
  // node; it has to be stopped before the descent.
  if (!shape->scope.IsFinite()) return 2;
  return QueryFinite(shape, parentCheck, rootCheck);
}

tI32 CgaOcclusionNode::QueryFinite(const CgaShape* shape, bool parentCheck, bool rootCheck) const {
  if (!Touches(shape->scope)) return 2;
  if (!IsLeaf()) {
    for (const CgaOcclusionNode* c : children) {
      tI32 r = c->QueryFinite(shape, parentCheck, rootCheck);
      if (r != 2) return r;
    }
    return 2;
  }
  for (const CgaShape* p : shapes) {
    if (p == shape) continue;
    if (!parentCheck && IsAncestor(p, shape)) continue;
    if (!rootCheck && !p->parent) continue;
    if (CgaScope::Overlaps(p->scope, shape->scope) == 0) return 0;
  }
  return 2;
}

CgaOcclusionTree::CgaOcclusionTree()
    : initialMin(-100, -100, -100),
      initialMax(100, 100, 100),
      root(new CgaOcclusionNode(initialMin, initialMax)),
      nodeCount(1),
      growthCount(0) {}

CgaOcclusionTree::~CgaOcclusionTree() { delete root; }

void CgaOcclusionTree::Reset() {
  root->DeleteChildren();
  root->shapes.Clear();
  root->min = initialMin;
  root->max = initialMax;
  nodeCount = 1;
  growthCount = 0;
}

bool CgaOcclusionTree::Insert(CgaShape* shape) {
  if (!shape->scope.IsFinite()) return false;
  while (!root->Touches(shape->scope)) {
    if (growthCount >= kCgaMaxRootGrowth) return false;
    Grow(shape->scope.centre);
  }
  InsertInto(root, shape, 0);
  return true;
}

void CgaOcclusionTree::Grow(const tVector3& towards) {
  CgaOcclusionNode* old = root;
  tVector3 min = old->min, max = old->max;
  tU32 oldOctant = 0;
  // Each axis doubles towards the target, or downwards where the target is not above the box. From
  // -100..100 towards (250, 0, -300) the new box runs from (-100, -300, -300) to (300, 100, 100),
  // with the old one in octant 6.
  for (tU32 k = 0; k < 3; k++) {
    const tF32 width = old->max[k] - old->min[k];
    if (old->max[k] < towards[k]) {
      max[k] += width;
    } else {
      min[k] -= width;
      oldOctant |= 1u << k;  // the old box is the upper half
    }
  }
  // The old root is placed by the direction of growth rather than by comparing bounds, so
  // rounding of large boxes can never orphan it.
  root = new CgaOcclusionNode(min, max);
  for (tU32 i = 0; i < 8; i++) {
    if (i == oldOctant) {
      root->children[i] = old;
      continue;
    }
    tVector3 cmin, cmax;
    OctantBox(min, max, i, cmin, cmax);
    root->children[i] = new CgaOcclusionNode(cmin, cmax);
  }
  // Seven new siblings and the new root; the old root was already counted.
  nodeCount += 8;
  growthCount++;
}

void CgaOcclusionTree::InsertInto(CgaOcclusionNode* node, CgaShape* shape, tI32 depth) {
  if (node->IsLeaf()) {
    node->shapes.Append(shape);
    if (node->shapes.count >= node->splitAt && depth <= kCgaMaxSplitDepth &&
        nodeCount + 8 <= kCgaOcclusionNodeBudget)
      Split(node, depth);
    return;
  }
  for (CgaOcclusionNode* c : node->children)
    if (c->Touches(shape->scope)) InsertInto(c, shape, depth + 1);
}

void CgaOcclusionTree::Split(CgaOcclusionNode* node, tI32 depth) {
  for (tU32 i = 0; i < 8; i++) {
    tVector3 cmin, cmax;
    OctantBox(node->min, node->max, i, cmin, cmax);
    node->children[i] = new CgaOcclusionNode(cmin, cmax);
  }
  bool separates = false;
  for (tU32 k = 0; k < node->shapes.count && !separates; k++)
    for (const CgaOcclusionNode* c : node->children)
      if (!c->Touches(node->shapes[k]->scope)) {
        separates = true;
        break;
      }
  // nodeCount has not been raised yet, so dropping the trial children needs no correction. A leaf
  // refused at 151 shapes tries again at 302.
  if (!separates) {
    node->DeleteChildren();
    node->splitAt = node->shapes.count * 2;
    return;
  }
  // Counted before the shapes are handed down, because InsertInto may split a child at once and
  // checks the budget against this number.
  nodeCount += 8;
  // The list moves out first: the children's own splits must not see it.
  tArray<CgaShape*> listed(node->shapes);
  node->shapes.Free();
  for (CgaShape* s : listed)
    for (CgaOcclusionNode* c : node->children)
      if (c->Touches(s->scope)) InsertInto(c, s, depth + 1);
}
