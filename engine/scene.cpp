// Scene data building, the flat scene's expansion and hierarchical frustum culling.

#include "engine/scene.hpp"

#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

void tSceneData::MergeCopies(const tSceneData& child, const tMatrix4x4* transforms, tU32 count) {
  if (&child == this || count == 0) return;
  for (tU32 i = 0; i < count && child.lights.count; ++i)
    for (tLight* light : child.lights) lights.Append(light);
  hasImageLighting = child.hasImageLighting;
  if (hasImageLighting) {
    for (tU32 i = 0; i < 3; ++i) irradiance[i] = child.irradiance[i];
    imageLightingIntensity = child.imageLightingIntensity;
  }
  if (child.boundingBox.IsEmpty()) return;
  const tU32 first = entries.count;
  entries.Resize(first + count);
  renderableCount += child.renderableCount * count;
  const tVector3 c = child.boundingBox.centre, h = child.boundingBox.halfSize;
  tVector3 lo(tF32_MAX, tF32_MAX, tF32_MAX), hi = -lo;
  if (!boundingBox.IsEmpty()) {
    lo = boundingBox.GetMin();
    hi = boundingBox.GetMax();
  }
  tSceneData* shared = const_cast<tSceneData*>(&child);  // never written through: drawn only
  Entry* e = &entries[first];
#if defined(__SSE2__)
  // Entries are 80 bytes in a 16-byte aligned block, so every row starts on 16 bytes. The box
  // of each copy as tAABB::Transform builds it, four lanes at a time (the fourth unused).
  static_assert(sizeof(Entry) == 80 && offsetof(Entry, transform) == 16, "entry layout");
  const __m128i pointers = _mm_set_epi64x(reinterpret_cast<long long>(shared), 0);
  const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
  const __m128 hx = _mm_set1_ps(h.x), hy = _mm_set1_ps(h.y), hz = _mm_set1_ps(h.z);
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128 low = _mm_setr_ps(lo.x, lo.y, lo.z, 0), high = _mm_setr_ps(hi.x, hi.y, hi.z, 0);
  for (tU32 i = 0; i < count; ++i, ++e) {
    const tF32* m = transforms[i].m;
    const __m128 r0 = _mm_loadu_ps(m), r1 = _mm_loadu_ps(m + 4), r2 = _mm_loadu_ps(m + 8),
                 r3 = _mm_loadu_ps(m + 12);
    _mm_stream_si128(reinterpret_cast<__m128i*>(e), pointers);
    _mm_stream_ps(e->transform.m, r0);
    _mm_stream_ps(e->transform.m + 4, r1);
    _mm_stream_ps(e->transform.m + 8, r2);
    _mm_stream_ps(e->transform.m + 12, r3);
    const __m128 centre = _mm_add_ps(_mm_add_ps(_mm_mul_ps(cx, r0), _mm_mul_ps(cy, r1)),
                                     _mm_add_ps(_mm_mul_ps(cz, r2), r3));
    const __m128 half = _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, _mm_mul_ps(r0, hx)),
                                              _mm_andnot_ps(sign, _mm_mul_ps(r1, hy))),
                                   _mm_andnot_ps(sign, _mm_mul_ps(r2, hz)));
    low = _mm_min_ps(_mm_sub_ps(centre, half), low);  // a copy that is not a number drops out
    high = _mm_max_ps(_mm_add_ps(centre, half), high);
  }
  _mm_sfence();  // the streamed entries reach memory before whatever is stored next
  alignas(16) tF32 l[4], u[4];
  _mm_store_ps(l, low);
  _mm_store_ps(u, high);
  lo.Set(l[0], l[1], l[2]);
  hi.Set(u[0], u[1], u[2]);
#else
  for (tU32 i = 0; i < count; ++i, ++e) {
    e->renderable = nullptr;
    e->child = shared;
    e->transform = transforms[i];
    tAABB box = child.boundingBox;
    box.Transform(transforms[i]);
    lo.Min(box.GetMin());
    hi.Max(box.GetMax());
  }
#endif
  boundingBox.SetMinMax(lo, hi);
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
