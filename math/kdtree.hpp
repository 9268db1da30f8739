#pragma once
// tKdTree: kd-tree over axis-aligned primitive boxes in the unit cube, quantised to 14 bits per
// axis (grid 0..16383). Everything stored is integer so a built tree uploads to the GPU with
// little conversion: a primitive box packs two bounds per 32-bit word, a node is one 64-bit
// word, and each leaf carries its cell and six ropes (the neighbouring subtree across each face).
//
// Node word. Leaf (bit 0 = 1): bits 1-20 primitive count, 21-41 leaf record, 42-63 first entry
// in leafPrims. Interior (bit 0 = 0): bits 1-2 axis, 3-18 split position, 22-42 left child
// (always the next node), 43-63 right child. Node 0 is never a child, so rope 0 = no neighbour.
//
// Limits of the encodings: 1,048,575 primitives per leaf, 2,097,151 nodes and leaves,
// 4,194,303 leafPrims entries. AddLeaf and the builders check them: a build that would exceed
// one logs, empties the tree and reports failure instead of writing corrupt words.
// One thread at a time; nothing is locked (the surface-area builder's own threads only read
// the primitives and write the nodes in turn).

#include "math/math.hpp"
#include "system/array.hpp"

// Quantised box: per axis the lower bound in bits 0-15 and the upper bound in bits 16-31.
struct tKdPrimitive {
  tU32 x, y, z;
  tF32 weight;  // relative cost, read only by the surface-area builder
  tU32 Lo(tU32 axis) const { return (&x)[axis] & 0xFFFF; }
  tU32 Hi(tU32 axis) const { return (&x)[axis] >> 16; }
};

typedef tU64 tKdNode;

struct tKdLeaf {
  tU32 ropes[6];  // faces -x, +x, -y, +y, -z, +z; 0 on the root's boundary
  tI32 cellMin[3];
  tI32 cellMax[3];
};

struct tKdNeighbour {
  tU64 dist2;  // squared distance on the grid
  tU64 prim;
};

struct tKdNodeOffset {
  tU32 offset;        // byte offset of the node in the flattened layout
  tU32 parentOffset;  // 0xFFFFFFFF for the root
};

// Grid rules shared by the tree and its builders.
tU32 tKdQuantizeLower(tF32 v);  // truncated toward zero
tU32 tKdQuantizeUpper(tF32 v);  // rounded up; a value on a grid step keeps that step
tF32 tKdGridToUnit(tI32 q);     // q / 16383 clamped to [0, 1]

class tKdTree {
 public:
  static constexpr tU32 kGridMax = 16383;
  static constexpr tU32 kMaxLeafPrims = (1u << 20) - 1;
  static constexpr tU32 kMaxNodes = (1u << 21) - 1;
  static constexpr tU32 kMaxLeaves = (1u << 21) - 1;
  static constexpr tU32 kMaxLeafPrimEntries = (1u << 22) - 1;
  // Deepest root-to-leaf path the queries handle; the builders refuse deeper trees.
  static constexpr tU32 kMaxDepth = 255;

  tKdTree();

  void Reset(tU32 count);
  void SetPrimitive(tU32 index, const tVector3& lo, const tVector3& hi, tF32 weight);
  // Appends a leaf node and its record (zero ropes); returns the node index, or 0 with the
  // overflow flag set when an encoding limit would be exceeded.
  tU32 AddLeaf(const tVector3i& cellMin, const tVector3i& cellMax, const tU32* primList,
               tU32 count);
  // Appends an interior node; its children are written with SetChildren. 0 on overflow.
  tU32 AddInterior(tU32 axis, tU32 split);
  void SetChildren(tU32 node, tU32 left, tU32 right);
  void ComputeRopes(tU32 node, const tU32 ropes[6], const tVector3i& cellMin,
                    const tVector3i& cellMax);
  // The trivial build: one leaf with every primitive.
  void Build();
  // Sets cellSlack from the leaves; the builders call it last.
  void MeasureCellSlack();
  // Up to k nearest primitives, nearest first; empty for k = 0 or a tree without nodes.
  void FindNearest(tArray<tKdNeighbour>& results, tU32 k, const tVector3& p) const;
  tU32 Flatten(tArray<tKdNodeOffset>& out) const;

  static void UnitFrameFromBox(tVector4& frame, const tAABB& box);
  static void NormalizePoint(const tVector4& frame, tVector3& out, const tVector3& p);

  static bool IsLeaf(tKdNode n) { return n & 1; }
  static tU32 LeafCount(tKdNode n) { return tU32(n >> 1) & 0xFFFFF; }
  static tU32 LeafRecord(tKdNode n) { return tU32(n >> 21) & 0x1FFFFF; }
  static tU32 LeafFirst(tKdNode n) { return tU32(n >> 42) & 0x3FFFFF; }
  static tU32 Axis(tKdNode n) { return tU32(n >> 1) & 3; }
  static tU32 Split(tKdNode n) { return tU32(n >> 3) & 0xFFFF; }
  static tU32 Left(tKdNode n) { return tU32(n >> 22) & 0x1FFFFF; }
  static tU32 Right(tKdNode n) { return tU32(n >> 43) & 0x1FFFFF; }

  tU32 setCount;
  tU32 primCount;
  tVector3i rootMin;
  tVector3i rootMax;
  tArray<tKdPrimitive> prims;
  tArray<tKdNode> nodes;
  tArray<tKdLeaf> leaves;
  tArray<tU32> leafPrims;
  bool overflow;  // an encoding limit was hit since the last Reset
  // For a tree a builder made: how many grid steps a primitive box reaches out of a leaf cell
  // holding it, at most (1 for points, which quantise to one step). FindNearest then also prunes
  // by the distance to a whole cell widened by it. kNoCellSlack for a tree made by hand.
  tU32 cellSlack;
  static constexpr tU32 kNoCellSlack = 0xFFFFFFFFu;
};

// The process-wide tree the ray tracer builds in; valid until the next build. GUI thread.
extern tKdTree g_kdBuildTree;

// Clip callback of the surface-area builder: shrinks [lo, hi] (unit-cube coordinates) to the
// part of the primitive inside it and returns true, or returns false when none is inside.
// Reads only the tree and its own constant data: a build calls it from several threads.
typedef bool (*tKdClipCallback)(const tKdTree& tree, tU32 prim, tVector3& lo, tVector3& hi);

class tKdTreeGeneratorSah {
 public:
  static constexpr tU32 kMaxPrimitives = 1u << 20;  // what the events' primitive field holds

  // Surface-area heuristic build over the filled tree; false (tree emptied, logged) when the
  // primitive count exceeds the 20-bit event numbers, maxDepth exceeds kMaxDepth, or an
  // encoding limit would be exceeded. Subtrees are built on up to `threads` threads (0: one
  // per core); the tree and the log are the same for every thread count. The clip callback is
  // then called from several threads at once.
  static bool Generate(tKdTree& tree, tU32 maxDepth, tU64 minPrims, tKdClipCallback clip,
                       tU32 threads = 0);
};

class tKdTreeGeneratorSimple {
 public:
  // Halves the longest axis while a node holds more than maxLeafSize primitives; same failure
  // rules as the surface-area builder.
  static bool Generate(tKdTree& tree, tU32 maxDepth, tU32 maxLeafSize);
};
