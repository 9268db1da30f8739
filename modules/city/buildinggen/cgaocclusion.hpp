#pragma once
// The occlusion octree of a derivation: every shape is listed in each leaf its scope touches,
// so an occlusion condition only tests the shapes near its own.
//
// Memory policy: nodes are single heap objects owned by their parent (the tree owns the root);
// a leaf's list grows with tArray's doubling. The tree refers to shapes but never owns them.
// Splitting stops at a node budget, since shapes that cover a node touch every child of it at
// every level; past the budget leaves just grow. Answers never depend on where splitting
// stopped: each leaf lists every shape that touches it.

#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class CgaShape;
struct CgaScope;

constexpr tU32 kCgaLeafSplitCount = 151;  // a leaf splits when its list reaches this
constexpr tI32 kCgaMaxSplitDepth = 14;    // leaves deeper than this below the root never split
// Nodes a tree may hold before leaves stop splitting (root growth is not refused by it).
constexpr tU32 kCgaOcclusionNodeBudget = 4096;
// Doublings of the root after a reset; a shape that would need more is not inserted.
constexpr tU32 kCgaMaxRootGrowth = 32;

class CgaOcclusionNode {
 public:
  CgaOcclusionNode(const tVector3& min, const tVector3& max);
  ~CgaOcclusionNode();  // deletes the subtree
  CgaOcclusionNode(const CgaOcclusionNode&) = delete;
  CgaOcclusionNode& operator=(const CgaOcclusionNode&) = delete;

  bool IsLeaf() const { return children[0] == nullptr; }
  void DeleteChildren();
  // Quick sphere reject, then the box test against the node's axis-aligned box.
  bool Touches(const CgaScope& scope) const;
  // 0 when a listed shape other than the shape itself (and, with a check off, its ancestors or
  // the axiom shapes) overlaps its scope, else 2. A scope that is not finite answers 2 at once.
  tI32 Query(const CgaShape* shape, bool parentCheck, bool rootCheck) const;

  tVector3 min, max;
  CgaOcclusionNode* children[8];  // all null in a leaf; octant i is upper in x (bit 0), y, z
  tArray<CgaShape*> shapes;       // only leaves list shapes; not owned
  // A leaf tries to split when it lists this many shapes. A split that would copy every shape
  // into all eight children separates nothing and is not made; the leaf retries at twice its
  // count (shapes stacked in one place would otherwise fill the node budget and make every
  // insert visit it all).
  tU32 splitAt;

 private:
  tI32 QueryFinite(const CgaShape* shape, bool parentCheck, bool rootCheck) const;
};

class CgaOcclusionTree {
 public:
  CgaOcclusionTree();
  ~CgaOcclusionTree();
  CgaOcclusionTree(const CgaOcclusionTree&) = delete;
  CgaOcclusionTree& operator=(const CgaOcclusionTree&) = delete;

  // Deletes the root's children, empties its list and gives it the initial box; the root
  // object stays (it may be one that growth made).
  void Reset();
  // Lists the shape in every leaf its scope touches, growing the root until it touches.
  // Returns false, listing nothing, for a scope that is not finite or lies beyond the growth
  // bound.
  bool Insert(CgaShape* shape);

  tVector3 initialMin, initialMax;  // -100 and 100 on every axis
  CgaOcclusionNode* root;           // owned, never null
  tU32 nodeCount;                   // nodes of the tree, root included
  tU32 growthCount;                 // doublings of the root since the last reset

 private:
  void Grow(const tVector3& towards);
  void InsertInto(CgaOcclusionNode* node, CgaShape* shape, tI32 depth);
  void Split(CgaOcclusionNode* node, tI32 depth);
};
