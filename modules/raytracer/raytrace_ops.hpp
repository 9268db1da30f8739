#pragma once
// The "Raytrace" effect operator: tRaytraceEffect traces the scene of a Model input through
// its ray-tracing kd tree on the GPU, over the image of the Effect input and the deferred
// renderer's G-buffer. Pass 1 ("cs_fx_raytrace") looks at every pixel's G-buffer material and
// queues one task per reflecting or refracting pixel; pass 2 ("cs_fx_raytrace_kernel") traces
// the tasks. Materials reach the shaders as records in the constant data, their textures packed
// into seven atlases (one per material texture slot).
//
// Ownership: the effect belongs to its tFxOpResult; it owns its buffers, atlases and ownTree.
// The Scene result, the sky material and a traced scene tree are borrowed and must outlive the
// next Run. GUI thread only, with the device layer open.

#include "engine/camera.hpp"
#include "engine/constbuffer_dx11.hpp"
#include "engine/effect.hpp"
#include "engine/raytracekdtree.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

class tGpuBitmap;
class tIOpResult;
class tMaterial;
class tSceneOpResult;
class tShaderDx11;
struct tBufferDx11;

// One material as the shaders read it (432 bytes). Record slots 0-5 are the material's texture
// slots 0-5, slots 6-11 the six faces of its environment cube.
struct tRaytraceMaterialRecord {
  tF32 rects[12][4];  // tile corner (u, v) and size (u, v) in atlas coordinates
  tF32 sizes[12][4];  // texture width, height, 1 / atlas width, 1 / atlas height
  tF32 colour[3];     // 0..1
  tF32 reflectionAmount;
  tU32 key;
  tU32 reflectionMode;  // 0 off, 1 reflect, 2 refract
  tI32 secondaryRays;
  tU32 presentSlots;  // bit s: texture slot s (0..6) has tiles here
  tF32 densityInside;
  tF32 dispersion;
  tF32 refractiveIndex;
  tF32 emissiveBrightness;
};

// One light (64 bytes).
struct tRaytraceLightRecord {
  tF32 position[3];  // world space
  tF32 invRange;
  tF32 diffuse[4];  // 0..1
  tF32 brightness;
  tF32 zero[2];
  tF32 shadowBias;
  tF32 ambient[4];  // 0..1
};

class tRaytraceEffect : public tIEffect {
 public:
  // The records the tables hold: the sky takes the record after the traced materials, so at
  // most kMaxMaterialRecords - 1 materials are traced.
  static constexpr tU32 kMaxMaterialRecords = 32;
  static constexpr tU32 kMaxLights = 32;
  static constexpr tU32 kTaskBytes = 96;
  static constexpr tU32 kHashBuckets = 64;
  static constexpr tU32 kBucketEntries = 64;

  // The constant data of both passes (16008 bytes, constant-buffer slot 3).
  struct ShaderConsts {
    ShaderConsts();  // identity camera, zeroed material records, neutral lights

    tF32 inverseView[16];  // camera to world, rows as tCamera keeps them
    tF32 projection[4];    // aspect, -1, 1 / tan(fov y / 2), 1
    tRaytraceMaterialRecord materials[kMaxMaterialRecords];
    tRaytraceLightRecord lights[kMaxLights];
    tU32 lightCount;
    tU32 rootUnit;
    tI32 cloudIterations;
    tI32 skyIndex;       // record of the sky, -1 without a "Sky" link
    tU32 width, height;  // of the input image
    tI32 maxSecondaryRays;
    tI32 raysWithShadow;
    tF32 rootOrigin[3];
    tF32 rootSide;
    tF32 invRootSide;
    tF32 time;
  };

  explicit tRaytraceEffect(tSceneOpResult* scene);
  ~tRaytraceEffect() override;

  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;
  // Replaces the task buffer by one of n elements.
  void ReallocateTasks(tU32 n);
  // Makes atlas slot's texture width x height (kept when it is that already).
  void EnsureAtlas(tU32 slot, tU32 width, tU32 height);
  // Lays the textures of tree's materials and the sky out into the atlases, copying the tiles
  // whose texture or owner changed; refreshes materialRecords' rects, sizes and presentSlots.
  void UpdateAtlases(tMaterial* skyLink);

  // The hash buffer as words: two tables of 64 buckets x 64 entries {key, value}, the material
  // table first; every entry starts as kEmptyKey, which no key equals.
  static constexpr tU32 kHashWords = 2 * 2 * kHashBuckets * kBucketEntries;
  static constexpr tU32 kSubtreeTable = kHashWords / 2;  // first word of the subtree table
  static constexpr tU32 kEmptyKey = 0xFFFFFFFFu;
  // Not a tree key (those have 24 bits): its subtree entry holds 1 when the traced tree is
  // mesh level, so that the shaders know how to read its root.
  static constexpr tU32 kRootLevelKey = 0x01000000u;
  // Appends {key, value} to key's bucket of the table starting at word table; false when the
  // bucket is full.
  static bool InsertHashEntry(tU32* words, tU32 table, tU32 key, tU32 value);
  // Empties both tables and fills the subtree table from tree (nothing for a tree without
  // words); logs each full bucket.
  static void FillSubtreeTable(const tRaytraceKdTree* tree, tU32* words);

  tSceneOpResult* scene;         // not owned; its scene data's lights feed the light records
  tBufferDx11* taskBuffer;       // taskCapacity elements of 96 bytes with an append counter
  tBufferDx11* taskCountBuffer;  // one 32-bit value: the task count between the passes
  tMaterial* sky;                // the "Sky" link's material or the default material; not owned
  tU32 taskCapacity;
  ShaderConsts consts;
  tConstBufferDx11<ShaderConsts, tStage_Compute> constBuffer;
  tU32 atlasFrame;  // the traced tree's buildFrame + 1 at the last atlas update
  tArray<tRaytraceMaterialRecord> materialRecords;  // one per traced material, then the sky
  tRaytraceKdTree* boundTree;  // whose node buffer Run binds; not owned (or ownTree)
  tRaytraceKdTree* tree;       // the traced tree: ownTree or the Model input's; not owned
  tCamera camera;
  tGpuBitmap* atlases[7];   // owned
  tBufferDx11* hashBuffer;  // 4096 x 16 bytes: the material and the subtree hash tables
  tRaytraceKdTree ownTree;

  // What each atlas tile was copied from, per texture slot in tile order, so that a tile is
  // copied again when its owner changes (a replaced material, a moved tile, a new atlas).
  struct TileOwner {
    const tMaterial* material;
    const void* texture;
    tU32 face;
  };
  tArray<TileOwner> tileOwners[7];
  bool skyLinked;  // the last atlas update had a "Sky" link
  // The counts the tables cut at the last log line about them, so each cut is logged once.
  tU32 loggedMaterialCut, loggedLightCut;
  const void* lastModel;  // the Model input the tree was chosen for; compared only

  // What the last Run dispatched, for the tests and the benchmark.
  struct DispatchCounts {
    tU32 pass1X, pass1Y, pass2X;
  };
  DispatchCounts lastDispatch;

 private:
  tShaderDx11* m_firstPass;
  tShaderDx11* m_kernel;
};

static_assert(sizeof(tRaytraceMaterialRecord) == 432, "the shaders' material record");
static_assert(sizeof(tRaytraceLightRecord) == 64, "the shaders' light record");
static_assert(sizeof(tRaytraceEffect::ShaderConsts) == 16008, "the shaders' constant data");

// The exec: get or create the result, copy camera and parameters, attach the Effect input and,
// when the Model input changed (or the result is new), choose and build the tree and refresh
// the atlases. Advances tRaytraceKdTree::frameCounter on every call.
void tFxRaytraceOp_Exec(tIOpResult** result, tF32 time, tI32 cloudIterations, tI32 maxSecondaryRays,
                        tI32 raysWithShadow, tIOpResult* pointOfView, tIOpResult* scene,
                        tIOpResult* sky, tIOpResult* effectInput, tIOpResult* modelInput);

// Registers the exec with the operator table; false (and logged) when it does not match.
bool RegisterRaytraceOps();
