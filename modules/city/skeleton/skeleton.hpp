#pragma once
// The straight skeleton of a counter-clockwise outline by kinetic triangulation: the outline's
// edges move inward at unit speed, the triangulated area inside them (the wavefront) collapses
// triangle by triangle, and edge, split and flip events record skeleton nodes with their time
// (the offset distance, later the roof height). Then the skeleton's faces (one per outline
// edge, small ones merged into a neighbour) and their roof triangles. Double precision. One
// skeleton belongs to one caller; the caller drives it step by step.
//
// Memory policy: every vertex, node and graph node is made on the heap and kept in the
// skeleton's own lists until Destroy, so pointers to them never dangle while a run goes on;
// triangles and events are freed as they die.

#include <vector>

#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

struct tSkelNode;
struct tSkelGraphNode;

struct tSkelVertex {
  tI32 id = 0;
  tVector2d* position = nullptr;  // own for wavefront vertices, the master's for copies
  tVector2d ownPosition;
  tVector2d start;
  tSkelNode* origin = nullptr;   // where the vertex was made; none on the outline
  tSkelNode* endNode = nullptr;  // made when a run stops at the maximum time
  tVector2d direction;           // unit; a copy keeps the one of its making
  bool reflex = false;
  tF64 angle = 0;  // between the two edges, 0..pi
  tF64 speed = 1;  // 1 / sin(angle / 2); a copy reads its master's
  tF64 height = 0;
  bool frozen = false;  // angle below 1e-6: does not move
  tSkelVertex* next = nullptr;
  tSkelVertex* prev = nullptr;
  tSkelVertex* master = nullptr;     // for a copy, the wavefront vertex it stands for
  tSkelGraphNode* source = nullptr;  // roof triangulation only
};

struct tSkelPolygon {
  tI32 id = 0;
  std::vector<tSkelPolygon*> triangles;                       // the wavefront's
  tSkelPolygon* neighbours[3] = {nullptr, nullptr, nullptr};  // k: across vertex k to k + 1
  std::vector<tSkelVertex*> vertices;                         // in cycle order, not owned
  bool dead = false;
};

enum tSkelEventKind : tI32 {
  kSkelNone = 0,
  kSkelSplit = 1,
  kSkelFlip = 2,
  kSkelVertexReachesEdge = 3,
  kSkelEdge = 4
};

struct tSkelEvent {
  tSkelPolygon* triangle = nullptr;
  tSkelVertex* p[3] = {nullptr, nullptr, nullptr};
  tI32 wavefrontEdges = 0;
  tF64 triangleTime = 0;
  tF64 edgeTime[3] = {0, 0, 0};
  bool wavefront[3] = {false, false, false};
  tF64 vertexTime[3] = {0, 0, 0};
  tI32 longestIndex = 0;
  tF64 longestLength = 3.4028234663852886e38;
  tF64 time = 0;  // from the current clock
  tI32 kind = kSkelNone;
  std::vector<tI32> indices;
};

struct tSkelNode {
  tI32 id = 0;
  tVector2d position;
  std::vector<tSkelNode*> arcs;  // the nodes the skeleton came from
  tF64 time = 0;
};

struct tSkelGraphNode {
  tI32 index = 0;
  tVector2d position;
  std::vector<tSkelGraphNode*> neighbours;  // clockwise from -x after sorting
  tSkelGraphNode* previousCorner = nullptr;
  tF64 time = 0;
  bool visiting = false;
  tF64 angleKey = 0;
  tSkelVertex* corner = nullptr;  // outline corners: the input vertex, with its height
  tSkelNode* node = nullptr;      // skeleton nodes
};

struct tSkelRoofCorner {
  tF32 x, y, height;
};

struct tSkelFace {
  tI32 index = -1;
  tF64 area = 0;
  std::vector<tSkelGraphNode*> corners;   // clockwise for a counter-clockwise outline
  std::vector<tSkelFace*> neighbours;     // edge i: corner i to i + 1; null where none
  tArray<tSkelRoofCorner> roofTriangles;  // three per triangle
  bool unmergeable = false;
};

class tStraightSkeleton {
 public:
  static tStraightSkeleton* Create();
  void Init(const tArray<tVector2d>& points, const tArray<tF64>& heights);
  // 0 more work, 1 failure, 2 finished.
  tI32 Step();
  void BuildGraph();
  void ExtractFaces(tF64 minimumArea);
  void BuildRoofTriangles();
  // Frees everything and the skeleton itself.
  void Destroy();

  // Create, Init, the maximum time, then Step up to maxSteps times while it returns 0: the
  // last result (0 when the steps ran out).
  static constexpr tI32 kMaxSteps = 10001;
  tI32 Run(tI32 maxSteps = kMaxSteps);

  tSkelPolygon outline;
  tSkelPolygon wavefront;
  std::vector<tSkelEvent*> events;
  std::vector<tSkelEvent*> priority;
  std::vector<tSkelNode*> nodes;
  std::vector<tSkelGraphNode*> graph;
  std::vector<tSkelFace*> faces;
  tF64 clock = 0;
  tF64 maximumTime = 0;  // 0 or less: none
  tI32 vertexCounter = 0;
  tI32 nodeCounter = 0;
  tI32 stepCounter = 0;
  // Refreshes in a row that found the next event at the current moment: flips can trade one
  // diagonal for another forever without the wavefront moving.
  tI32 stalledRefreshes = 0;
  // Set when the ear clipper could not reduce the outline to triangles: Step fails at once.
  bool badTriangulation = false;

  // ---- internals, public for the tests ----
  tSkelVertex* NewVertex(const tVector2d& at);
  tSkelVertex* CopyOf(tSkelVertex* v);
  tSkelNode* NewNode(const tVector2d& at, tF64 time);
  tSkelNode* GetNode(tSkelVertex* a, tSkelVertex* b);
  void Link(tSkelNode* node, tSkelVertex* v);
  void Triangulate(const std::vector<tSkelVertex*>& cycle, std::vector<tSkelPolygon*>& out);
  void ComputeAdjacency();
  void RefreshEvents();
  void ComputeEvent(tSkelEvent* e);
  bool HandleEvent(tSkelEvent* e);
  void HandleEdgeEvent(tSkelPolygon* t, tI32 k);
  bool HandleSplitEvent(tSkelPolygon* t, tI32 k);
  bool HandleFlipEvent(tSkelPolygon* t);
  void CollapseFoldedVertex(tSkelVertex* v);
  void FinishAtTimeout();

 private:
  tStraightSkeleton() = default;
  ~tStraightSkeleton();
  std::vector<tSkelVertex*> allVertices;     // owning
  std::vector<tSkelNode*> allNodes;          // owning, leaves included
  std::vector<tSkelPolygon*> deadTriangles;  // owning, until Destroy
};
