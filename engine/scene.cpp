// Scene data building, the flat scene's expansion and hierarchical frustum culling.

#include "engine/scene.hpp"

#include <cmath>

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

namespace {

// Merge's work for count copies of child into s, copy i under the matrix that place.Get(i, m)
// writes into m (m keeps what the previous call left, starting as the identity), or with SSE2
// whose rows place.Rows(i, r) gives. The entries go out with streaming stores and the box is
// united four lanes at a time.
template <class Place>
void MergeCopiesOf(tSceneData& s, const tSceneData& child, tU32 count, Place place) {
  if (&child == &s || count == 0) return;
  for (tU32 i = 0; i < count && child.lights.count; ++i)
    for (tLight* light : child.lights) s.lights.Append(light);
  s.hasImageLighting = child.hasImageLighting;
  if (s.hasImageLighting) {
    for (tU32 i = 0; i < 3; ++i) s.irradiance[i] = child.irradiance[i];
    s.imageLightingIntensity = child.imageLightingIntensity;
  }
  if (child.boundingBox.IsEmpty()) return;
  const tU32 first = s.entries.count;
  s.entries.Resize(first + count);
  s.renderableCount += child.renderableCount * count;
  const tVector3 c = child.boundingBox.centre, h = child.boundingBox.halfSize;
  tVector3 lo(tF32_MAX, tF32_MAX, tF32_MAX), hi = -lo;
  if (!s.boundingBox.IsEmpty()) {
    lo = s.boundingBox.GetMin();
    hi = s.boundingBox.GetMax();
  }
  tSceneData* shared = const_cast<tSceneData*>(&child);  // never written through: drawn only
  tSceneEntry* e = &s.entries[first];
#if defined(__SSE2__)
  // Entries are 80 bytes in a 16-byte aligned block, so every row starts on 16 bytes. The box
  // of each copy as tAABB::Transform builds it (the fourth lane unused).
  static_assert(sizeof(tSceneEntry) == 80 && offsetof(tSceneEntry, transform) == 16,
                "entry layout");
  const __m128i pointers = _mm_set_epi64x(reinterpret_cast<long long>(shared), 0);
  const __m128 cx = _mm_set1_ps(c.x), cy = _mm_set1_ps(c.y), cz = _mm_set1_ps(c.z);
  const __m128 hx = _mm_set1_ps(h.x), hy = _mm_set1_ps(h.y), hz = _mm_set1_ps(h.z);
  const __m128 sign = _mm_set1_ps(-0.0f);
  __m128 low = _mm_setr_ps(lo.x, lo.y, lo.z, 0), high = _mm_setr_ps(hi.x, hi.y, hi.z, 0);
  for (tU32 i = 0; i < count; ++i, ++e) {
    __m128 r[4];
    place.Rows(i, r);
    const __m128 r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3];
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
  tMatrix4x4 m;
  for (tU32 i = 0; i < count; ++i, ++e) {
    place.Get(i, m);
    e->renderable = nullptr;
    e->child = shared;
    e->transform = m;
    tAABB box = child.boundingBox;
    box.Transform(m);
    lo.Min(box.GetMin());
    hi.Max(box.GetMax());
  }
#endif
  s.boundingBox.SetMinMax(lo, hi);
}

struct tWholeTransforms {
  const tMatrix4x4* transforms;
  void Get(tU32 i, tMatrix4x4& m) const { m = transforms[i]; }
#if defined(__SSE2__)
  void Rows(tU32 i, __m128* r) const {
    for (tU32 k = 0; k < 4; ++k) r[k] = _mm_loadu_ps(transforms[i].m + 4 * k);
  }
#endif
};

struct tTranslations {
  const tVector3* translations;
  void Get(tU32 i, tMatrix4x4& m) const { m.GetTranslation() = translations[i]; }
#if defined(__SSE2__)
  void Rows(tU32 i, __m128* r) const {
    const tVector3& t = translations[i];
    r[0] = _mm_setr_ps(1, 0, 0, 0);
    r[1] = _mm_setr_ps(0, 1, 0, 0);
    r[2] = _mm_setr_ps(0, 0, 1, 0);
    r[3] = _mm_setr_ps(t.x, t.y, t.z, 1);
  }
#endif
};

}  // namespace

void tSceneData::MergeCopies(const tSceneData& child, const tMatrix4x4* transforms, tU32 count) {
  MergeCopiesOf(*this, child, count, tWholeTransforms{transforms});
}

void tSceneData::MergeTranslatedCopies(const tSceneData& child, const tVector3* translations,
                                       tU32 count) {
  MergeCopiesOf(*this, child, count, tTranslations{translations});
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

namespace {

// False when the box lies wholly outside the sphere, or has not-a-number components.
bool BoxMeetsSphere(const tAABB& box, const tVector3& centre, tF32 radius) {
  tF32 d2 = 0;
  const tF32 gap[3] = {std::fabs(box.centre.x - centre.x) - box.halfSize.x,
                       std::fabs(box.centre.y - centre.y) - box.halfSize.y,
                       std::fabs(box.centre.z - centre.z) - box.halfSize.z};
  for (tF32 g : gap) d2 += g > 0 ? g * g : 0;
  return d2 <= radius * radius;
}

void CullWithin(tScene& scene, const tCamera& camera, tRenderJobQueue& queue,
                const tVector3* centre, tF32 radius) {
  queue.Clear();
  const tVector3 eye = camera.GetPosition();
  tU32 i = 0;
  while (i < scene.flat.count) {
    tScene::FlatEntry& e = scene.flat[i];
    if (!camera.IsBoxVisible(e.worldBox) ||
        (centre && !BoxMeetsSphere(e.worldBox, *centre, radius))) {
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

}  // namespace

void tCuller::Cull(tScene& scene, const tCamera& camera, tRenderJobQueue& queue) {
  tPROFILE_CPU("tCuller::Cull");
  CullWithin(scene, camera, queue, nullptr, 0);
}

void tCuller::Cull(tScene& scene, const tCamera& camera, tRenderJobQueue& queue,
                   const tVector3& centre, tF32 radius) {
  tPROFILE_CPU("tCuller::Cull");
  CullWithin(scene, camera, queue, &centre, radius);
}
