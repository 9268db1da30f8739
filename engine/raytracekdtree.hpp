#pragma once
// tRaytraceKdTree: the GPU ray tracer's acceleration structure. One class for two kinds:
// a mesh-level tree over the triangles of one or more tMeshes, and an instance-level tree over
// the instances of a scene (a transform and a subtree each). A build maps its primitives into
// the unit cube of a build frame, builds a kd tree over their boxes with the core's builders
// (g_kdBuildTree), packs it into 32-bit words and uploads them into a structured buffer of
// 16-byte units. Every offset in the words is relative, so a tree's words stay valid when its
// units are copied into another tree's buffer (modes OneCellKd and CopiedGoodKd do that GPU to
// GPU).
//
// Owned by value by every tSceneData and on the heap by a tMeshInst built with ray-tracing
// data. A tree owns its buffer and arrays; the subtrees, the source edit mesh and the materials
// it lists are referenced and must outlive its use by the GPU. Every build shares the
// process-wide work state g_raytraceBuild: GUI thread only, never nested or re-entered.
//
// Word layout (units of 4 words):
//   mesh level:      triangle records (4 units each, region rounded up to 8 units), then nodes
//   instance level:  subtree copies (OneCellKd, CopiedGoodKd), a reserved region of 2 units per
//   instance
//                    (rounded up to 8), then nodes
//   inner node (2 units): 0x80000000, split word (axis | position << 4), the upper and the lower
//                    child's split words (0x3FFF0 for a leaf child), then the offsets of the
//                    grandchildren upper-upper, upper-lower, lower-upper, lower-lower (a leaf
//                    child stands for both of its "children")
//   leaf header (2 units): count << 16 | min x << 2, then per face a 24-bit signed rope in bits
//                    8-31 beside the cell's maximum (see PackNodes)
//   mesh leaf:       header, then one tRaytraceLeafTriangle (4 units) per triangle
//   instance leaf:   one tRaytraceInstanceRecord (2 units) per instance, then the header

#include "math/geometry.hpp"
#include "math/kdtree.hpp"
#include "math/matrix.hpp"
#include "system/array.hpp"

class tEditMesh;
class tIRenderable;
class tMaterial;
class tMesh;
class tSceneData;
struct tBufferDx11;
class tRaytraceKdTree;

enum tRaytraceBuildMode : tU32 {
  OneCellKd = 0,      // one leaf holding every instance; subtrees copied into this buffer
  FastKd = 1,         // longest-axis halving
  GoodKd = 2,         // surface-area heuristic
  BigStaticMesh = 3,  // every source edit mesh merged into one mesh-level tree
  // Surface-area nodes over the instances with every subtree copied into this buffer: a tree
  // the tracer walks alone, whatever the instance count (no "Merge Type" item names it).
  CopiedGoodKd = 4
};

// One entry of a scene: exactly one of renderable and child is set (tSceneData::Entry).
struct tSceneEntry {
  tIRenderable* renderable;  // not owned
  tSceneData* child;         // not owned
  tMatrix4x4 transform;      // entry space to the scene's space (row vectors)
};

struct tRaytraceRoot {
  tVector3 origin;  // minimum corner of the build frame
  tU32 rootUnit;    // unit of the root node in the node buffer
  tF32 side;        // largest side of the build frame
};

struct tRaytraceSubtreeRef {
  tRaytraceKdTree* tree;  // not owned
  tU32 offset;            // first unit of the subtree's copy in this tree's buffer
  tU32 key;               // the subtree's key (24 bits)
  tU32 copiedFrame;       // the subtree's uploadFrame at the last copy; 0 = not copied
};

// Work record of one triangle or instance of the current build.
struct tRaytracePrimitive {
  tU32 unitOrKey;  // triangle: index x 4 (its shading record's unit); instance: subtree key
  tVector3 boxMin, boxMax;             // in the build frame's unit cube
  tVector3 vertexA, vertexB, vertexC;  // triangle only, in the unit cube
  tF32 refract;                        // 1 when the material refracts, else 0
  tU32 materialKey;                    // 16 bits, bit 0 clear
  tF32 unitTriangle[12];               // rows 1-3 of the inverse unit-triangle matrix
};

// Shading record of triangle i, at unit 4 i.
struct tRaytraceTriangleRecord {
  tU32 normals[3];    // packed vertex normals of A, B, C (x | y << 8 | z << 16)
  tU32 bitangent;     // packed
  tF32 texCoords[6];  // (s, t) of A, B, C
  tF32 texelRatio;
  tU32 materialKey;
  tF32 normal[3];  // geometric normal (B - A) x (C - A), normalised
  tU32 unused;
};

// Mesh-level leaf entry, one per triangle after the leaf header.
struct tRaytraceLeafTriangle {
  tU32 recordOffset;  // this entry's unit - the triangle record's unit, | 1 when it refracts
  tU32 materialKey;
  tU32 unused[2];
  tF32 unitTriangle[12];  // (u, v, w) of a unit-cube point; the triangle is w = 0, u, v >= 0,
                          // u + v <= 1
};

// One instance: a point p of this tree's unit cube lies at s' x rot(q, p + T) in the unit cube
// of the subtree's box.
struct tRaytraceInstanceRecord {
  tU32 key;  // subtree key | 0x10000000 for a mesh-level subtree | 0x40000000
  tF32 t[3];
  tF32 scale;  // s'
  tU32 rotX;   // q.x with bit 0 replaced by the sign of q.w
  tF32 rotY, rotZ;
};

struct tRaytraceInstance {
  tMatrix4x4 transform;
  tU32 subtree;  // index into distinctSubtrees
};

// The process-wide state every build works in (one build at a time, reused).
struct tRaytraceBuildState {
  tArray<tRaytracePrimitive> primitives;
  tArray<tRaytraceInstanceRecord> instanceRecords;  // one per instance primitive
  tArray<tU32> nodeOffsets;                         // unit offset of every work-tree node
  tArray<tRaytraceKdTree*> distinctSubtrees;
  tArray<tRaytraceInstance> instances;
  tArray<tRaytraceSubtreeRef> subtreeRefs;
  tVector3 halfSize, centre;  // the build frame
  tF32 side;                  // largest full side of the frame
  tF32 invSide;               // 1 / side; 0 when side is below 1e-5 (every point at the origin)
  tRaytraceKdTree* currentTree;
  bool meshLevel;
  tU32 degenerateTriangles;  // of the current mesh-level build: no transform in any vertex order
};
extern tRaytraceBuildState g_raytraceBuild;  // its work tree is g_kdBuildTree

static_assert(sizeof(tRaytraceTriangleRecord) == 64, "four units");
static_assert(sizeof(tRaytraceLeafTriangle) == 64, "four units");
static_assert(sizeof(tRaytraceInstanceRecord) == 32, "two units");

class tRaytraceKdTree {
 public:
  // The clock of buildFrame, uploadFrame and copiedFrame: starts at 1, the Raytrace exec
  // advances it by one at its end.
  static tU32 frameCounter;
  // Leaves hold at most this many triangles: a count of 32768 would set the inner-node mark.
  static constexpr tU32 kMaxMeshLeafCount = 32767;
  // Instance leaves start with their records (word 0 with bit 30 set), so the header's count
  // must keep bit 30 clear to be told from them.
  static constexpr tU32 kMaxInstanceLeafCount = 16383;

  tRaytraceKdTree();   // empty, pending, with a key of its own
  ~tRaytraceKdTree();  // removes the buffer (while the device exists) and frees the key
  tRaytraceKdTree(const tRaytraceKdTree&) = delete;
  tRaytraceKdTree& operator=(const tRaytraceKdTree&) = delete;

  // Mesh-level builds: rebuilt only when MeshesChanged; 0 when nothing changed, else the
  // uploadFrame just stamped. Null meshes count as empty ones.
  tU32 BuildFromMesh(tMesh* mesh, const tEditMesh* source);
  tU32 BuildFromMeshes(const tArray<tMesh*>& meshes, const tEditMesh* source);
  // The mesh-level build of mesh and source, left for the first scene build that gathers this
  // tree as a renderable's (most meshes are never traced); sourceMesh is set at once. The
  // mesh must live as long as the tree.
  void DeferMeshBuild(tMesh* mesh, const tEditMesh* source);
  // Runs the build DeferMeshBuild left, if any.
  void BuildDeferred();
  // Instance-level (or, in BigStaticMesh, merged mesh-level) build over scene entries; with
  // defer only marks the tree pending.
  void BuildFromScene(const tArray<tSceneEntry>& entries, bool defer, tRaytraceBuildMode mode);
  // Writes units [first, end) of words into the buffer (grown x 2 when too small, never
  // shrunk); returns uploadFrame. Without a device the words stay on the CPU.
  tU32 UploadNodes(tU32 firstUnit);

  // Small operations.
  tI32 FindSubtreeRef(const tRaytraceKdTree* tree) const;  // index in subtrees, -1 when absent
  void Invalidate();  // pending, no triangles, buildFrame 0, no words
  static void ClearWorkLists();

  // The steps of a build, on g_raytraceBuild.
  // Checksum per mesh of its vertex words, its sections' material keys and index words;
  // true when one differs or the mesh count changed (stored values updated).
  static bool MeshesChanged(tArray<tU32>& checksums, const tArray<tMesh*>& meshes);
  static void CheckBounds(const tAABB& box, tRaytraceKdTree* tree, tU32 triangles, tU32 instances);
  static void AddTriangle(const void* v0, const void* v1, const void* v2, tU32 materialKey,
                          tF32 refract);
  static void AddInstance(const tVector3& position, tQuat rotation, tF32 scale,
                          const tRaytraceKdTree* subtree, tU32 key);
  // The surface-area builder's bounds callback.
  static bool ClipPrimitiveBounds(const tKdTree& tree, tU32 prim, tVector3& lo, tVector3& hi);
  // Sutherland-Hodgman against one axis plane; keeps d = (p[axis] - x) * sign >= 0. scratch
  // holds at least count + 1 points; count is updated.
  static void ClipPolygon(tVector3* points, tVector3* scratch, tU32& count, tF32 x, tF32 sign,
                          tU32 axis);
  // Lays out and writes the work tree's nodes after the primitive region; first unit a0.
  static tRaytraceRoot PackNodes(tU32 firstUnit);
  // Builds the work tree with the generator of type (2 SAH, 1 simple, else one cell) and packs
  // it; false (tree left without nodes) when a builder refused or a leaf is too full.
  static bool BuildKdAndPack(tU32 type, tU32 firstUnit, tRaytraceRoot& root);

  // The key of a material in the words (0 for null); assigned on first use, released with the
  // material.
  static tU32 MaterialKey(tMaterial* material);
  static void ReleaseMaterialKey(tU32 key);

  tArray<tU32> words;            // packed GPU words, uploaded into buffer
  tBufferDx11* buffer;           // structured, 16-byte elements; null until the first upload
  tArray<tMaterial*> materials;  // distinct materials of the triangles (of all subtrees)
  tU32 triangleCount;            // mesh level: triangles; instance level: sum over the instances
  tAABB box;                     // contents (empty: half size -1e30)
  tU32 buildFrame;               // frameCounter at the last mesh-level rebuild (max over subtrees)
  bool pending;                  // the scene's rebuild was deferred; set at construction
  tU32 instanceLevel;            // 10000 after an instance-level build, 0 after a mesh-level one
  tRaytraceRoot root;
  tU32 unitCount;                        // units in words, set by UploadNodes
  tArray<tU32> meshChecksums;            // per mesh of the last mesh-level build
  const tEditMesh* sourceMesh;           // the edit mesh of a mesh-level build, or null; not owned
  tMesh* deferredMesh;                   // the mesh of a deferred build, or null; not owned
  tArray<tRaytraceSubtreeRef> subtrees;  // instance level: every subtree used, nested ones too
  tU32 uploadFrame;                      // frameCounter at the last UploadNodes
  tU32 key;              // 24 bits, unique among live trees (0 only when the keys ran out)
  bool scaleErrorShown;  // "Scale too low" was shown since the last build with a good side
};
