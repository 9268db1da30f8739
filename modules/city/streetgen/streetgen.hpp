#pragma once
// The street network of a city: growth from one seed street over a population map and a height
// map, dead-end pruning, the corner polygons of the junctions, the cross-sections along the
// streets, the closed blocks between them and the zoned lots cut from the blocks.
//
// Plane coordinates are (x, y) with y up; three-dimensional points are (x, height, y). Every
// random draw comes from the generator's own Park-Miller state, so equal inputs give equal
// networks. The generator owns every node, edge, corner, vertex, block and lot it lists; all
// lists are tArrays of pointers. GUI thread; nothing is shared between threads.

#include "math/color.hpp"
#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class tEditMesh;
class tMaterial;
class tStreetGenerator;
class tStreetEdgeIndex;
struct tStreetEdge;
struct tStreetNode;
struct tStreetCorner;
struct tStreetVertex;

enum class tStreetEdgeState : tI32 { New = 0, Open = 1, Closed = 2, Deferred = 3, Rejected = 4 };
enum class tStreetCornerKind : tU32 { Right = 1, Curve = 2, Left = 3 };

// Which faces the street and junction mesh builders emit.
struct tStreetMeshParts {
  bool street = false;    // the road surface, one curb height below the sidewalk
  bool sidewalk = false;  // between the curb line and the outer sidewalk edge
  bool curb = false;      // the step from the road up to the sidewalk
  bool marks = false;     // lane marks; only with a marks material
};

// One row of the street-type table; by value in the generator.
struct tStreetType {
  tF32 radius;  // applies to growth from points closer to the origin than this
  tF32 probabilityFirstSide, probabilitySecondSide, probabilityStraight;
  tF32 lengthMin, lengthMax;
  tF32 firstSideFrom, firstSideTo;  // degrees, counter-clockwise positive
  tF32 secondSideFrom, secondSideTo;
  tF32 straightFrom, straightTo;
  tF32 threshold;    // compared with density-map bytes
  tF32 widthFactor;  // street width multiplier of the corner polygons
  tU32 colour;
  tU8 minor;         // 1: minor street
  tU8 keepDeadEnds;  // 1: survives dead-end removal
};

// A map of bytes (the red channel of an RGBA8 bitmap) laid over the generator's area, its
// centre at the world origin, rows growing with y.
struct tStreetMap {
  tArray<tU8> values;  // width x height, row by row
  tU32 width = 0, height = 0;
  tF32 worldWidth = 0, worldHeight = 0;
  tF32 unitsPerPixelX = 0, unitsPerPixelY = 0;
  tF32 scale = 1;

  // The byte at the pixel, each coordinate clamped to the map (not-a-number gives 0); 0 for a
  // map without pixels.
  tU8 Sample(tF32 px, tF32 py) const;
  tU8 SampleWorld(tF32 x, tF32 y) const;
};

// A corner of a junction polygon, or of a street cross-section (no node, no direction).
struct tStreetCorner {
  tVector2 inner;      // on the curb line
  tVector2 outer;      // on the outer sidewalk edge
  tVector2 direction;  // unit, from the corner's street towards its node
  tF32 angle = 0;      // atan2(-direction.y, -direction.x)
  tF32 retraction = 0;
  tF32 curveOffset = 0;
  tF32 height = 0;
  tStreetEdge* edge = nullptr;  // null for the curve corners of a junction
  tStreetCornerKind kind = tStreetCornerKind::Curve;
  tStreetNode* node = nullptr;      // null for cross-section corners
  tStreetVertex* vertex = nullptr;  // the vertex last built for this corner; not owned
  tStreetCorner* next = nullptr;    // ring round the node
  tStreetCorner* prev = nullptr;
};

struct tStreetVertex {
  tStreetCorner* corner = nullptr;
  tVector3 inner;  // (x, height, y)
  tVector3 outer;
};

struct tStreetNode {
  tStreetNode(tF32 x_, tF32 y_, tU32 id_, tU32 step_) : x(x_), y(y_), id(id_), step(step_) {}
  ~tStreetNode();  // frees the corners and ring vertices
  tStreetNode(const tStreetNode&) = delete;
  tStreetNode& operator=(const tStreetNode&) = delete;

  // Rebuilds the corner polygon from scratch (junction geometry of the Open and Closed
  // streets here).
  void BuildCorners(tStreetGenerator& generator);
  // Rebuilds the ring vertices and ring starts from the corners.
  void BuildRing();
  void FreeCorners();
  // Appends the junction's faces (street, sidewalk, curb; curbs and sidewalks only along ring
  // edges that are not a street mouth), then updates the mesh's box and normals. Null
  // materials are the default material. Defined with the city meshes (citygen library).
  void BuildMesh(const tStreetGenerator& generator, tEditMesh& mesh, tVector2 streetUv,
                 tVector2 curbUv, tMaterial* streetMaterial, tMaterial* curbMaterial, bool street,
                 bool sidewalk, bool curb) const;

  tF32 x, y;
  tU32 id;                          // unique, from the generator's node counter
  tU32 step;                        // the generator's step count when the node was made
  tArray<tStreetEdge*> edges;       // every edge starting or ending here
  tArray<tStreetNode*> neighbours;  // the other end of each of those edges, one entry per edge
  tU8 visited = 0;                  // scratch mark, clear between operations
  tF32 height = 0;
  tF32 population = 0;                  // 0..1
  tArray<tStreetCorner*> corners;       // owned, in ring order after BuildCorners
  tArray<tStreetVertex*> ringVertices;  // owned
  tArray<tI32> ringStarts;
};

struct tStreetEdge {
  tStreetEdge() = default;
  ~tStreetEdge();  // frees the direction, the side vertices and the cross-section corners;
                   // does not detach from the nodes (SetNodes(null, null) does)
  tStreetEdge(const tStreetEdge&) = delete;
  tStreetEdge& operator=(const tStreetEdge&) = delete;

  // The only way start and end change: keeps both nodes' edge and neighbour lists in step
  // (old entries removed by first match, new ones appended), and the bounding box.
  void SetNodes(tStreetNode* s, tStreetNode* e);
  void UpdateBox();
  tF32 Length() const;
  tStreetNode* Other(const tStreetNode* n) const { return n == start ? end : start; }
  // Rebuilds the side corner and side vertex lists between the four end corners. Between
  // junctions too close for their retractions the sections are squeezed into the room left
  // between the corners, and where the corners meet or pass each other the sides stay empty
  // (the junctions cover the street). False when the sides stay empty because the geometry is
  // not finite.
  bool BuildCrossSections();
  void FreeSides();
  // Appends one segment per pair of consecutive cross-sections (nothing with fewer than two),
  // then updates the mesh's box and normals. Defined with the city meshes (citygen library).
  void BuildMesh(const tStreetGenerator& generator, tEditMesh& mesh, tVector2 streetUv,
                 tVector2 curbUv, tMaterial* streetMaterial, tMaterial* curbMaterial,
                 tMaterial* marksMaterial, const tStreetMeshParts& parts) const;

  tStreetNode* start = nullptr;
  tStreetNode* end = nullptr;
  const tStreetType* type = nullptr;  // in the generator's table
  tStreetEdgeState state = tStreetEdgeState::New;
  tF32 centreX = 0, centreY = 0, extentX = 0, extentY = 0;  // axis-aligned box
  tI32 retries = 20;
  tVector2* direction = nullptr;  // owned; the parent street's unit direction, first placement
  tU8 joined = 0;                 // the drawn end fell on an existing node
  tStreetCorner* startRight = nullptr;  // junction corners, owned by the nodes
  tStreetCorner* startLeft = nullptr;
  tStreetCorner* endRight = nullptr;
  tStreetCorner* endLeft = nullptr;
  tArray<tStreetCorner*> sideACorners;  // first and last are junction corners, the rest owned
  tArray<tStreetCorner*> sideBCorners;
  tArray<tStreetVertex*> sideAVertices;  // owned
  tArray<tStreetVertex*> sideBVertices;
  tF32 retractionStart = 0, retractionEnd = 0;
  tU8 walked = 0;       // scratch of the block walk: 1 walked away from start, 2 from end
  tU32 listIndex = 0;   // position in the generator's edge list while growing
  tU32 queryStamp = 0;  // scratch of the edge index
};

struct tStreetBlock {
  tArray<tStreetNode*> nodes;      // the junctions, not owned
  tArray<tStreetCorner*> corners;  // boundary along the streets, not owned
  tArray<tVector3> outline;        // (x, height, y) per corner
  tF32 area = 0;                   // positive for blocks walked clockwise
};

enum tCityLotZone : tU32 {
  kLotResidential = 0,
  kLotIndustrial = 1,
  kLotBusiness = 2,
  kLotPark = 3
};
enum tCityLotDensity : tU32 { kLotLow = 0, kLotMedium = 1, kLotHigh = 2 };

struct tCityLotPoint {
  tU32 edgeKind;  // kind of the outline edge starting here: 0 faces a street
  tF32 x, height, y;
  tCityLotPoint* prev;  // ring over the lot's points
  tCityLotPoint* next;
};

struct tCityLot {
  tU32 zone = kLotResidential;
  tU32 density = kLotLow;
  tVector2 centre;
  tF32 meanPopulation = 0;
  tF32 meanHeight = 0;
  tF32 minHeight = 0;
  tF32 maxHeight = 0;
  // Reserved to their final count before linking: the ring pointers point into the array.
  tArray<tCityLotPoint> points;
  tStreetBlock* block = nullptr;  // not owned

  // Sets the points to the (x, height, y) triples with the edge kind, linked in order.
  void SetPoints(const tVector3* p, tU32 count, tU32 edgeKind);

  // Mesh builders of the city operators (defined with them, in citygen).
  // Appends the ground: a fan of triangles from the centre (at the mean height) over the ring
  // as made, texture coordinates the ground position times uv, opaque white; the number of
  // triangles.
  tU32 BuildParkGround(tEditMesh& mesh, tVector2 uv, tMaterial* material) const;
  // Appends a block building: walls one unit inside the ring from the lowest height to the
  // highest plus extraHeight, a plinth between ring and walls, and the roof triangles (three
  // corners each, raised by the top) or, without any, a flat roof fan. Texture coordinates
  // carry colour. The ring is walked counter-clockwise.
  void BuildSimpleBuilding(const tArray<tVector3>& roofTriangles, tEditMesh& mesh, tF32 extraHeight,
                           tMaterial* material, tColor colour) const;
};

// Cuts lot into pieces appended to out (which the caller owns until it takes them); false
// when it cannot handle the lot.
typedef bool (*tLotSubdivider)(tCityLot* lot, tArray<tCityLot*>& out, void* params);
// A growth check: 0 pass, 1 refuse, 2 candidate changed (run the checks again).
typedef tI32 (*tStreetCheck)(tStreetGenerator& generator, tStreetEdge* candidate);

class tStreetGenerator {
 public:
  // Growth ends once the network holds this many edges: short streets over a large area
  // would otherwise go on for hours (the largest city of default streets has about 50,000).
  static constexpr tU32 kEdgeBudget = 200000;

  static tStreetGenerator* Create(tI32 seed, tVector2 size, tI32 cornerSegments, tF32 streetWidth,
                                  tF32 streetLength, tF32 curbHeight, tF32 curbWidth,
                                  tF32 curveRetraction, tF32 curveControl, tI32 waterLevel);
  tStreetGenerator();
  ~tStreetGenerator();
  tStreetGenerator(const tStreetGenerator&) = delete;
  tStreetGenerator& operator=(const tStreetGenerator&) = delete;

  void InitStreetTypes();
  // Both consume the texels (RGBA8 words, row by row; freed on return) and replace the map.
  void SetHeightMap(tArray<tU32>& texels, tU32 width, tU32 height, tF32 scale);
  void SetPopulationMap(tArray<tU32>& texels, tU32 width, tU32 height);

  void Start(tVector2 from, tVector2 to);
  // One generation when an edge is Open (true); otherwise promotes the Deferred edges.
  bool Step();
  void Grow();
  void PromoteDeferred();
  void CollectNodes();
  void RemoveDeadEnds();

  void SampleNodes();
  void BuildGeometry();
  void ExtractBlocks();

  tStreetGenerator* CloneForLots() const;
  void AddLotSubdivider(tLotSubdivider subdivider, void* params);
  void ExtractLots(tF32 industrialThreshold, tF32 residentialThreshold, tF32 parksAmount);

  // Growth internals, public for the checks and the tests.
  tU32 NextRandom();
  tStreetNode* NewNode(tF32 x, tF32 y);
  const tStreetType* FindType(tF32 distance, tU8 minor) const;
  tStreetEdge* SpawnCandidate(tStreetEdge* parent, const tStreetType* type, tF32 probability,
                              tF32 angleFrom, tF32 angleTo, tF32 lengthMin, tF32 lengthMax);
  void PlaceEnd(tStreetEdge* edge, tVector2 dir, tF32 a0, tF32 a1, tF32 l0, tF32 l1);
  bool Bend(tStreetEdge* edge);
  bool CommitEdge(tStreetEdge* candidate);
  tI32 Place(tStreetEdge* candidate);
  tStreetNode* SnapEnd(tStreetEdge* candidate);
  bool CrossesAny(const tStreetEdge* candidate);
  // The first node at (x, y) among the ends of Open and Closed edges, start before end, in list
  // order; closeOpenEnd closes an Open edge found by its end.
  tStreetNode* NodeAt(tF32 x, tF32 y, bool closeOpenEnd);
  tI32 PlaceAtCrossing(tStreetEdge* candidate);
  // Detaches the edge from its nodes and frees it.
  static void FreeEdge(tStreetEdge* edge);
  // Appends to the edge list (and the index) during growth.
  void AppendEdge(tStreetEdge* edge);
  // Calls f(edge) for every listed edge that may meet the box [x0, x1] x [y0, y1], in list
  // order, until f returns true; whether it did. With the index off, or for a box the index
  // cannot narrow, every listed edge is a candidate: the callers' own tests decide, so the
  // index changes only the speed, never a result.
  template <class F>
  bool AnyCandidate(tF32 x0, tF32 y0, tF32 x1, tF32 y1, F f);

  tArray<tStreetEdge*> edges;
  tArray<tStreetNode*> nodeStore;  // owning: every node ever made
  tArray<tStreetNode*> nodes;      // the final network, filled by CollectNodes
  tArray<tStreetBlock*> blocks;
  tArray<tCityLot*> lots;
  tStreetNode* root = nullptr;
  tArray<tStreetType> streetTypes;
  tStreetCheck checks[8] = {};
  tArray<tI32> checkOrder;
  tArray<tLotSubdivider> subdividers;
  tArray<void*> subdividerParams;
  tVector2 size;
  tF32 halfDiagonal = 0;
  tI32 cornerSegments = 0;
  tF32 streetWidth = 0, streetLength = 0, curbHeight = 0, curbWidth = 0;
  tF32 curveRetraction = 0, curveControl = 0;
  tI32 waterLevel = 0;               // raw height-map byte
  tStreetMap* heightMap = nullptr;   // owned, may be null
  tStreetMap* densityMap = nullptr;  // owned; nothing sets it
  tStreetMap* populationMap = nullptr;
  tU32 randomState = 1;
  tI32 stepCount = 0;
  tU32 nodeCounter = 0;  // last id given out
  tU32 edgeBudget = kEdgeBudget;
  // Growth looks edges up through a grid of their boxes, and the block tracing skips walks
  // round blocks it has walked already (false: whole-list scans and every walk, the reference
  // the shortcuts must agree with).
  bool useIndex = true;
  tStreetEdgeIndex* index = nullptr;  // owned, made on first use
  // Set when a street's geometry was not finite and was dropped; logged once per build.
  bool droppedGeometry = false;
};

// Growth as the City operator runs it: steps until the first one that reports no growth, then,
// with budget left, until the second; maxSteps counts the growing steps (0: no limit). The
// edge budget ends growth like the step limit, at once and without a promotion, with one log
// line; overBudget tells whether it did.
void tGrowStreetNetwork(tStreetGenerator& g, tI32 maxSteps, bool* overBudget = nullptr);

// The growth checks by index (the check table).
tI32 CheckTooShort(tStreetGenerator& g, tStreetEdge* c);
tI32 CheckWater(tStreetGenerator& g, tStreetEdge* c);
tI32 CheckDensity(tStreetGenerator& g, tStreetEdge* c);
tI32 CheckMinorPopulation(tStreetGenerator& g, tStreetEdge* c);
tI32 CheckArea(tStreetGenerator& g, tStreetEdge* c);
tI32 CheckCrossesNew(tStreetGenerator& g, tStreetEdge* c);
tI32 CheckNearStreet(tStreetGenerator& g, tStreetEdge* c);
tI32 CheckAngle(tStreetGenerator& g, tStreetEdge* c);

// Writes the corner pair's four points with their directions as JSON lines to the log:
// "[", q's inner, r's inner, q's outer, r's outer, "]".
void WriteCornerPairJson(const tStreetCorner& q, const tStreetCorner& r);

// The segment test of the checks: whether c crosses e (boxes first; a crossing at c.start does
// not count), with the crossing point.
bool StreetSegmentsCross(const tStreetEdge* c, const tStreetEdge* e, tVector2* at);
