#pragma once
// Lot subdivision by oriented bounding boxes: a block polygon is halved across the middle of
// its minimum-area box until every piece is small enough, each cut standing only when all its
// pieces make acceptable lots (aspect, area, street frontage). Plane coordinates (x, y); the
// block's world z is y. Single precision. One call owns all its state; any thread.

#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

// The kind of the edge from a vertex to the next; 0 counts as Back wherever kinds are read.
enum tLotEdgeKind : tI32 { kLotEdgeStreet = 1, kLotEdgeSide = 2, kLotEdgeBack = 3 };

struct tLotVertex {
  tF32 x, y;
  tI32 kind;      // tLotEdgeKind of the edge to the next vertex
  bool onStreet;  // on the block's street boundary
};

// Vertices in order, closed from the last to the first; cuts keep the orientation.
typedef tArray<tLotVertex> tLotPolygon;

struct tObbBox {
  tF32 area;
  tVector2 c0, c1, c2, c3;  // round the rectangle: c0-c1 and c2-c3 are opposite sides
};

enum tLineSide : tI32 { kLineOn = 0, kLineLeft = 1, kLineRight = 2 };

struct tSplitNode {
  tLotVertex vertex;
  tI32 side;  // tLineSide
  tSplitNode* next;
  tSplitNode* prev;
  tF32 distOnLine;
  bool isSrc, isDst, visited;
};

// The cut of one polygon by a line, reused across the cuts of one subdivision.
class tPolySplitter {
 public:
  tPolySplitter() = default;
  ~tPolySplitter() { FreePieces(); }
  tPolySplitter(const tPolySplitter&) = delete;
  tPolySplitter& operator=(const tPolySplitter&) = delete;

  // Fills pieces with the polygons the line through a and b cuts p into (one piece when the
  // line misses it).
  void Split(const tLotPolygon& p, tVector2 a, tVector2 b);
  void CreateBridge(tSplitNode* source, tSplitNode* destination);
  void FreePieces();

  // Nodes link to each other by address: the array is reserved for the whole cut before the
  // first node is made, so it never moves during a cut.
  tArray<tSplitNode> nodes;
  tArray<tSplitNode*> onLine;
  tArray<tLotPolygon*> pieces;  // owned
};

class tObbLotGen {
 public:
  // A block cut into more lots than this stops cutting: the pieces still waiting are output
  // as they are, with one log line (an "Area max" far below the block's would otherwise halve
  // it into millions of pieces).
  static constexpr tU32 kMaxLotsPerBlock = 20000;

  // lots: freed and emptied first, then filled with new polygons the caller owns. An
  // "Area max" of 0 or less, or not finite, makes no cut.
  static void Subdivide(tArray<tLotPolygon*>& lots, const tArray<tVector2>& block,
                        tVector2 splitRandom, tF32 streetAccessProbability, tF32 minArea,
                        tF32 maxArea, tF32 minFront, tI32 seed);

  // Positive for counter-clockwise order; 0 below three vertices.
  static tF32 PolygonArea(const tLotPolygon& p);
  // Gift wrapping; counter-clockwise, ending with the start point; empty below three points.
  static void ConvexHull(const tLotPolygon& p, tArray<tVector2>& hull);
  // Rotating calipers over a counter-clockwise hull; area the largest float when empty.
  static tObbBox FitBox(const tArray<tVector2>& hull);
  static tF32 StreetFrontLength(const tLotPolygon& piece, const tArray<tVector2>& block);
  static bool OnBlockBoundary(tVector2 p, const tArray<tVector2>& block);
  static bool HasStreetEdge(const tLotPolygon& p);
  // The box of the four caliper lines (through each support point along its direction: left,
  // right, top, bottom); replaces box when strictly smaller.
  static void UpdateBox(tObbBox& box, const tArray<tVector2>& hull, const tU32* support,
                        const tVector2* direction);
};
