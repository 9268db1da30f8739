#pragma once
// tRenderJobQueue: what one camera sees in one frame, as one instanced draw per distinct
// (geometry, material) pair, sorted by the material's sort key and drawn pass by pass. Owned by
// the renderer (one per camera role); owns its job records and their instance arrays, never the
// geometry or the materials, which must outlive the frame's draws. GUI thread only.
//
// Memory policy: job records, their instance arrays, the hash slots and the sort's scratch
// arrays are kept from frame to frame; a scene of stable size allocates nothing after its first
// frame.

#include "engine/graphics_dx11.hpp"
#include "math/matrix.hpp"
#include "system/array.hpp"

class tCamera;
class tMaterial;

struct tRenderJob {
  tGeometryDx11* geometry;
  tMaterial* material;
  tArray<tMatrix4x4> instances;  // world transforms in order of adding
  bool castsShadows;             // decided by the pair's first Add of the frame
};

// Pass flags of Render: a job is drawn when one bit of each pair admits it.
enum : tU32 {
  tPass_Blended = 0x01,
  tPass_Opaque = 0x02,
  tPass_Lighted = 0x04,
  tPass_Unlit = 0x08,
  tPass_Shadowed = 0x10,
  tPass_Unshadowed = 0x20,
  tPass_All = 0x3F,
};

class tRenderJobQueue {
 public:
  static constexpr tU32 kInitialSlots = 1024;

  tRenderJobQueue();
  ~tRenderJobQueue();
  tRenderJobQueue(const tRenderJobQueue&) = delete;
  tRenderJobQueue& operator=(const tRenderJobQueue&) = delete;

  // Starts a new frame: every record's instances emptied (storage kept), slots emptied.
  void Clear();
  // One instance of the pair. Null geometry or material and transforms that are not finite are
  // dropped: there is nothing sound to draw for them.
  void Add(tGeometryDx11* geometry, tMaterial* material, const tMatrix4x4& transform,
           bool castsShadows);
  // Stable ascending order of the material sort keys: four 8-bit radix passes.
  void Sort();
  // The admitted jobs in sort order (sorting first when needed), each as one instanced draw;
  // statesOnly activates the materials' render-state words only. Needs g_graphics.
  void Render(const tCamera& camera, tU32 passFlags, bool statesOnly);
  // Whether a job passes the three tests of the pass flags.
  static bool Admits(const tRenderJob& job, tU32 passFlags);

  tU32 GetCount() const { return m_count; }
  const tRenderJob& GetJob(tU32 i) const { return *m_jobs[i]; }
  tU32 GetSlotCount() const { return m_slots.count; }
  tU32 GetRecordCount() const { return m_jobs.count; }
  bool IsSorted() const { return m_sorted; }

 private:
  static tU32 Hash(const tGeometryDx11* geometry, const tMaterial* material, tU32 slots);
  void Insert(tRenderJob* job);
  void Grow();

  tArray<tRenderJob*> m_slots;  // open addressing, power-of-two size, null = empty
  tArray<tRenderJob*> m_jobs;   // every record ever made; the first m_count are this frame's
  tU32 m_count;
  bool m_sorted;
  // Sort scratch: each job's key beside it, in two arrays the passes move between.
  struct Keyed {
    tU32 key;
    tRenderJob* job;
  };
  tArray<Keyed> m_keyed[2];
};
