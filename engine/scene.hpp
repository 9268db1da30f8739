#pragma once
// Scene data, the flat scene and culling. Model operators describe what is drawn as a tree of
// tSceneData nodes (renderables and child scene data under transforms, plus lights and
// image-based lighting); a tScene is the flat list the renderer culls, expanded in place level
// by level as sub-scenes become visible; tCuller::Cull fills a render job queue from it.
// Nothing here owns renderables, child scene data or lights: their operator results must
// outlive every scene data and scene pointing at them. GUI thread only.

#include "engine/raytracekdtree.hpp"
#include "math/geometry.hpp"
#include "math/matrix.hpp"
#include "system/array.hpp"

class tCamera;
class tLight;
class tRenderJobQueue;

// Everything a scene can draw: mesh instances, particle-system instances, text entities.
class tIRenderable {
 public:
  tIRenderable() : raytraceData(nullptr) {}
  virtual ~tIRenderable();  // deletes raytraceData
  tIRenderable(const tIRenderable&) = delete;
  tIRenderable& operator=(const tIRenderable&) = delete;

  // Adds this object's jobs for that world transform; distance from the camera picks the level
  // of detail.
  virtual void GetRenderJobs(const tMatrix4x4& world, tF32 distance, tRenderJobQueue& queue) = 0;
  // Object space; a first half-size component of -1e30 means empty.
  virtual tAABB GetBoundingBox() = 0;

  tRaytraceKdTree* raytraceData;  // owned; null unless a derived class asked for it
};

class tSceneData {
 public:
  // Exactly one of renderable and child is set (neither owned); the transform takes entry
  // space to this scene data's space.
  typedef tSceneEntry Entry;

  tSceneData();
  ~tSceneData();
  tSceneData(const tSceneData&) = delete;
  tSceneData& operator=(const tSceneData&) = delete;

  // Renderables with an empty box are not stored.
  void AddRenderable(tIRenderable* renderable, const tMatrix4x4& transform);
  // The child's lights (untransformed) and image-based lighting are taken over; the child is
  // entered only when its box is not empty. Merging a scene data into itself does nothing.
  void Merge(const tSceneData& child, const tMatrix4x4& transform);
  // The same as Merge(child, transforms[i]) for i = 0 .. count - 1, for operators that place
  // many copies of one scene: the entries are written past the caches, as a scatter of
  // millions of copies is not read again before it is drawn.
  void MergeCopies(const tSceneData& child, const tMatrix4x4* transforms, tU32 count);
  // MergeCopies under pure translations: copy i moved by translations[i].
  void MergeTranslatedCopies(const tSceneData& child, const tVector3* translations, tU32 count);
  // Counts to 0 (storage kept), box empty, irradiance all zero, intensity 1, lighting off.
  void Clear();

  tArray<Entry> entries;
  tArray<tLight*> lights;    // this scene's and every merged child's; not owned
  tMatrix4x4 irradiance[3];  // red, green, blue SH irradiance matrices
  bool hasImageLighting;
  tF32 imageLightingIntensity;
  tAABB boundingBox;  // own space
  tU32 renderableCount;
  tRaytraceKdTree raytraceData;
};

class tScene {
 public:
  struct FlatEntry {
    tSceneData* sceneData;     // an unexpanded sub-scene, or null
    tIRenderable* renderable;  // a renderable, or null
    tAABB worldBox;
    tMatrix4x4 worldTransform;
  };

  tScene() : root(nullptr) {}
  // Re-roots: the flat list becomes the single root entry. Call whenever the root or its
  // contents changed.
  void SetSceneData(tSceneData* root);
  // Appends the child's entries under the parent's world transform.
  void ExpandSceneData(const tSceneData& child, const tMatrix4x4& parentWorld);

  tArray<FlatEntry> flat;
  tSceneData* root;  // lights and image-based lighting come from here; not owned
};

class tCuller {
 public:
  // Clears the queue and fills it with the jobs of everything visible from the camera,
  // expanding the visible sub-scenes of the flat list in place.
  static void Cull(tScene& scene, const tCamera& camera, tRenderJobQueue& queue);
  // The same, keeping only what also reaches into the sphere of that centre and radius (a
  // light's range): boxes wholly outside it are neither drawn nor expanded.
  static void Cull(tScene& scene, const tCamera& camera, tRenderJobQueue& queue,
                   const tVector3& centre, tF32 radius);
};
