// The render job queue: address hashing with linear probing, the radix sort on material sort
// keys and the pass-filtered instanced draws.

#include "engine/renderjob.hpp"

#include <cstring>

#include "engine/camera.hpp"
#include "engine/material.hpp"

tRenderJobQueue::tRenderJobQueue() : m_count(0), m_sorted(false) {
  // Empty from the start: a queue filled before its first Clear must not probe garbage.
  m_slots.Resize(kInitialSlots);
  memset(m_slots.Data(), 0, kInitialSlots * sizeof(tRenderJob*));
}

tRenderJobQueue::~tRenderJobQueue() {
  for (tRenderJob* job : m_jobs) {
    job->instances.Free();
    delete job;
  }
}

tU32 tRenderJobQueue::Hash(const tGeometryDx11* geometry, const tMaterial* material, tU32 slots) {
  return (tU32(reinterpret_cast<uintptr_t>(geometry)) ^
          tU32(reinterpret_cast<uintptr_t>(material))) &
         (slots - 1);
}

void tRenderJobQueue::Clear() {
  for (tRenderJob* job : m_jobs) job->instances.Clear();
  memset(m_slots.Data(), 0, m_slots.count * sizeof(tRenderJob*));
  m_count = 0;
  m_sorted = false;
}

static bool IsFinite(const tMatrix4x4& m) {
  for (tF32 v : m.m)
    if (!tIsFinite(v)) return false;
  return true;
}

void tRenderJobQueue::Add(tGeometryDx11* geometry, tMaterial* material, const tMatrix4x4& transform,
                          bool castsShadows) {
  if (!geometry || !material || !IsFinite(transform)) return;
  const tU32 mask = m_slots.count - 1;
  for (tU32 i = Hash(geometry, material, m_slots.count);; i = (i + 1) & mask) {
    tRenderJob* job = m_slots[i];
    if (!job) break;
    if (job->geometry == geometry && job->material == material) {
      job->instances.Append(transform);
      return;
    }
  }
  if (m_count == m_jobs.count) {
    tRenderJob* job = new tRenderJob();
    job->geometry = nullptr;
    job->material = nullptr;
    job->castsShadows = false;
    m_jobs.Append(job);
  }
  tRenderJob* job = m_jobs[m_count];
  job->geometry = geometry;
  job->material = material;
  job->castsShadows = castsShadows;
  job->instances.Append(transform);
  if (m_count >= m_slots.count / 2) Grow();
  Insert(job);
  m_count++;
  m_sorted = false;
}

void tRenderJobQueue::Insert(tRenderJob* job) {
  const tU32 mask = m_slots.count - 1;
  tU32 i = Hash(job->geometry, job->material, m_slots.count);
  while (m_slots[i]) i = (i + 1) & mask;
  m_slots[i] = job;
}

void tRenderJobQueue::Grow() {
  const tArray<tRenderJob*> old(m_slots);
  m_slots.Resize(old.count * 2);
  memset(m_slots.Data(), 0, m_slots.count * sizeof(tRenderJob*));
  for (tRenderJob* job : old)
    if (job) Insert(job);
}

void tRenderJobQueue::Sort() {
  // Least significant byte first, four stable counting passes: the order of four passes of 256
  // buckets, with each key computed once and bytes that every key shares skipped.
  const tU32 n = m_count;
  m_keyed[0].Resize(n);
  m_keyed[1].Resize(n);
  tU32 counts[4][256];
  memset(counts, 0, sizeof counts);
  Keyed* from = m_keyed[0].Data();
  Keyed* to = m_keyed[1].Data();
  // The records lie in last frame's sorted order, so the walk through them is a random one:
  // fetch the records two strides ahead and their materials one stride ahead.
  const tU32 stride = 8;
  for (tU32 i = 0; i < n; ++i) {
    if (i + 2 * stride < n) __builtin_prefetch(m_jobs[i + 2 * stride]);
    if (i + stride < n) __builtin_prefetch(&m_jobs[i + stride]->material->renderPass);
    const tU32 key = m_jobs[i]->material->GetSortKey();
    from[i] = Keyed{key, m_jobs[i]};
    for (tU32 b = 0; b < 4; ++b) counts[b][(key >> (8 * b)) & 0xFF]++;
  }
  for (tU32 b = 0; b < 4; ++b) {
    tU32* c = counts[b];
    if (n == 0 || c[(from[0].key >> (8 * b)) & 0xFF] == n) continue;  // one bucket: order stays
    tU32 sum = 0;
    for (tU32 v = 0; v < 256; ++v) {
      const tU32 k = c[v];
      c[v] = sum;
      sum += k;
    }
    for (tU32 i = 0; i < n; ++i) to[c[(from[i].key >> (8 * b)) & 0xFF]++] = from[i];
    Keyed* t = from;
    from = to;
    to = t;
  }
  for (tU32 i = 0; i < n; ++i) m_jobs[i] = from[i].job;
}

bool tRenderJobQueue::Admits(const tRenderJob& job, tU32 flags) {
  const tMaterial& m = *job.material;
  return (flags & (m.IsBlended() ? tPass_Blended : tPass_Opaque)) &&
         (flags & (m.lighted ? tPass_Lighted : tPass_Unlit)) &&
         (flags & (job.castsShadows ? tPass_Shadowed : tPass_Unshadowed));
}

void tRenderJobQueue::Render(const tCamera& camera, tU32 passFlags, bool statesOnly) {
  if (!m_sorted) {
    Sort();
    m_sorted = true;
  }
  for (tU32 i = 0; i < m_count; ++i) {
    const tRenderJob& job = *m_jobs[i];
    if (!Admits(job, passFlags)) continue;
    tMaterial::Activate(*job.material, !statesOnly);
    camera.Activate(job.instances[0]);
    g_graphics->DrawGeometry(job.geometry, job.instances.Data(), job.instances.count);
  }
}
