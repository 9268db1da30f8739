// Scene data building, the flat scene's expansion and hierarchical frustum culling.

#include "engine/scene.hpp"

#include "engine/camera.hpp"
#include "engine/renderjob.hpp"
#include "utils/profiler.hpp"

tIRenderable::~tIRenderable() { delete raytraceData; }

tSceneData::tSceneData()
    : hasImageLighting(false), imageLightingIntensity(1.0f), renderableCount(0) {}

tSceneData::~tSceneData() {}

// The union of the Parts' box rule: an empty box (half size -1e30) drops out by itself.
static void Unite(tAABB& box, const tAABB& other) { box.Merge(other); }

void tSceneData::AddRenderable(tIRenderable* renderable, const tMatrix4x4& transform) {
  if (!renderable) return;
  tAABB box = renderable->GetBoundingBox();
  if (box.IsEmpty()) return;
  Entry* e = entries.Append();
  e->renderable = renderable;
  e->child = nullptr;
  e->transform = transform;
  renderableCount++;
  box.Transform(transform);
  Unite(boundingBox, box);
}

void tSceneData::Merge(const tSceneData& child, const tMatrix4x4& transform) {
  // A scene data inside itself would be expanded without end by every cull.
  if (&child == this) return;
  for (tLight* light : child.lights) lights.Append(light);
  if (!child.boundingBox.IsEmpty()) {
    Entry* e = entries.Append();
    e->renderable = nullptr;
    e->child = const_cast<tSceneData*>(&child);  // never written through: drawn only
    e->transform = transform;
    renderableCount += child.renderableCount;
    tAABB box = child.boundingBox;
    box.Transform(transform);
    Unite(boundingBox, box);
  }
  hasImageLighting = child.hasImageLighting;
  if (hasImageLighting) {
    for (tU32 i = 0; i < 3; ++i) irradiance[i] = child.irradiance[i];
    imageLightingIntensity = child.imageLightingIntensity;
  }
}

void tSceneData::Clear() {
  entries.Clear();
  lights.Clear();
  boundingBox.Clear();
  renderableCount = 0;
  for (tMatrix4x4& m : irradiance) m.Zero();
  imageLightingIntensity = 1.0f;
  hasImageLighting = false;
}

void tScene::SetSceneData(tSceneData* r) {
  root = r;
  flat.Clear();
  if (!r) return;
  flat.Reserve(r->renderableCount + 1);
  FlatEntry* e = flat.Append();
  e->sceneData = r;
  e->renderable = nullptr;
  e->worldBox = r->boundingBox;
  e->worldTransform.SetIdentity();
}

void tScene::ExpandSceneData(const tSceneData& child, const tMatrix4x4& parentWorld) {
  const tU32 first = flat.count;
  flat.Resize(first + child.entries.count);
  for (tU32 i = 0; i < child.entries.count; ++i) {
    const tSceneData::Entry& c = child.entries[i];
    FlatEntry& e = flat[first + i];
    e.sceneData = c.child;
    e.renderable = c.renderable;
    e.worldBox = c.renderable ? c.renderable->GetBoundingBox() : c.child->boundingBox;
    e.worldTransform = c.transform * parentWorld;
    e.worldBox.Transform(e.worldTransform);
  }
}

void tCuller::Cull(tScene& scene, const tCamera& camera, tRenderJobQueue& queue) {
  tPROFILE_CPU("tCuller::Cull");
  queue.Clear();
  const tVector3 eye = camera.GetPosition();
  tU32 i = 0;
  while (i < scene.flat.count) {
    tScene::FlatEntry& e = scene.flat[i];
    if (!camera.IsBoxVisible(e.worldBox)) {
      ++i;
    } else if (e.sceneData) {
      // Copies first: the expansion may move the list.
      const tMatrix4x4 world = e.worldTransform;
      scene.ExpandSceneData(*e.sceneData, world);
      scene.flat[i] = scene.flat[scene.flat.count - 1];
      scene.flat.count--;
    } else {
      const tF32 distance = tVector3::Distance(eye, e.worldBox.centre);
      e.renderable->GetRenderJobs(e.worldTransform, distance, queue);
      ++i;
    }
  }
}
