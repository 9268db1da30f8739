// Model generators: "Heightfield", "Tunnel" and "Spherefield" scatter copies of their input
// under a bitmap read back to the CPU; "Particles" wraps the engine's particle system.

#include "engine/graphics_dx11.hpp"
#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/modelops.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

constexpr tF32 kTwoPi = 6.2831855f;

// A bitmap's pixels on the CPU, packed RGBA8, w x h, rows top to bottom; freed with the object.
struct tGreyMap {
  tArray<tU32> pixels;
  tU32 w = 0, h = 0;

  // False when there is nothing to place: no bitmap or texture, an empty one, or a format
  // that does not read back.
  bool Read(tIOpResult* bitmap) {
    tTexture2dDx11* t = bitmap ? static_cast<tBmpOpResult*>(bitmap)->texture : nullptr;
    if (!t || t->width == 0 || t->height == 0) return false;
    if (!g_graphics->ReadTexture2d(t, pixels)) return false;
    w = t->width;
    h = t->height;
    return true;
  }
  tU32 Grey(tU32 index) const { return tU32(tColor::FromPacked(pixels[index]).Grey()); }
};

// The number of copies to place when wanted are asked for: at most kMaxScatterCopies, which
// keeps the entries within what one array holds.
tU32 CappedCopies(const char* op, tU64 wanted) {
  if (wanted <= kMaxScatterCopies) return tU32(wanted);
  tString line(op);
  line += ": ";
  line += tString::FromInt(tI32(wanted > 0x7fffffffu ? 0x7fffffffu : wanted));
  line += " copies cut at ";
  line += tString::FromInt(tI32(kMaxScatterCopies));
  tWriteLog(line.c_str());
  return kMaxScatterCopies;
}

// A block of copies into the result: whole transforms, or translations alone.
void MergeBlock(tModelOpResult* r, const tSceneData& in, const tMatrix4x4* block, tU32 n) {
  r->MergeCopies(in, block, n);
}
void MergeBlock(tModelOpResult* r, const tSceneData& in, const tVector3* block, tU32 n) {
  r->MergeTranslatedCopies(in, block, n);
}

// The copies of one scene, their placements (T: tMatrix4x4 or tVector3) gathered a block at a
// time and merged into the result when the block is full and at the end: blocks of a few
// thousand stay in the second-level cache and keep the merge's per-call work rare. Every
// placement handed out must be written whole.
template <class T>
class tCopyWriter {
 public:
  tCopyWriter(tModelOpResult* result, const tSceneData& input, tU32 copies)
      : r(result), in(input), n(0) {
    r->entries.Reserve(r->entries.count + copies);
    block.Resize(copies < kBlock ? copies : kBlock);
  }
  ~tCopyWriter() { Flush(); }
  T& Next() {
    if (n == block.count) Flush();
    return block[n++];
  }
  // Room for up to want placements in a row (at least one); got says how many.
  T* Take(tU32 want, tU32& got) {
    if (n == block.count) Flush();
    got = block.count - n < want ? block.count - n : want;
    n += got;
    return block.Data() + (n - got);
  }

 private:
  static constexpr tU32 kBlock = 4096;
  void Flush() {
    MergeBlock(r, in, block.Data(), n);
    n = 0;
  }
  tModelOpResult* r;
  const tSceneData& in;
  tU32 n;
  tArray<T> block;
};

tMatrix4x4 RotationOf(const tVector3& euler) {
  tQuat q;
  q.FromEuler(euler);
  return tMatrix4x4(q);
}

}  // namespace

void tModelHeightfieldOp_Exec(tIOpResult** result, tVector2 gridSize, tF32 height,
                              tIOpResult* heightmap, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  tGreyMap map;
  if (input && map.Read(heightmap)) {
    const tSceneData& in = *static_cast<tModelOpResult*>(input);
    const tU32 copies = CappedCopies("Heightfield", tU64(map.w) * map.h);
    tCopyWriter<tVector3> out(r, in, copies);
    const tF32 halfW = tF32(map.w) * 0.5f, halfH = tF32(map.h) * 0.5f;
    for (tU32 j = 0, i = 0; i < copies; j++) {
      const tF32 z = (tF32(j) - halfH) * gridSize.y;
      const tU32 end = i + (copies - i < map.w ? copies - i : map.w);
      for (tU32 k = 0, got = 0; i < end; k += got, i += got) {
        tVector3* p = out.Take(end - i, got);
        for (tU32 g = 0; g < got; g++)
          p[g].Set(-(tF32(k + g) - halfW) * gridSize.x, tF32(map.Grey(i + g)) * height, z);
      }
    }
  }
  MarkRaytraceTree(r);
}

void tModelTunnelOp_Exec(tIOpResult** result, tF32 height, tF32 radius, tF32 amplitude,
                         tF32 frequency, tF32 time, tIOpResult* texture, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  tGreyMap map;
  if (input && map.Read(texture)) {
    const tSceneData& in = *static_cast<tModelOpResult*>(input);
    const tU32 copies = CappedCopies("Tunnel", tU64(map.w) * map.h);
    tCopyWriter<tMatrix4x4> out(r, in, copies);
    for (tU32 j = 0, i = 0; i < copies; j++) {
      const tF32 y = (tF32(j) - tF32(map.h) * 0.5f) * height;
      const tF32 twist = tSin(tF32(j) / tF32(map.h) * frequency + time) * amplitude;
      for (tU32 k = 0; k < map.w && i < copies; k++, i++) {
        const tF32 s = tF32(map.Grey(i)) / 256.0f;
        tMatrix4x4 m;
        m.Scale(tVector3(s, s, s));
        m.Translate(tVector3(radius, y, 0));
        out.Next() = m * RotationOf(tVector3(0, tF32(k) * kTwoPi / tF32(map.w) + twist, 0));
      }
    }
  }
  MarkRaytraceTree(r);
}

void tModelSpherefieldOp_Exec(tIOpResult** result, tF32 radius, const tF32* scaling,
                              tIOpResult* texture, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  tGreyMap map;
  if (input && map.Read(texture)) {
    const tSceneData& in = *static_cast<tModelOpResult*>(input);
    const tVector3 stretch = scaling ? tVector3(scaling[0], scaling[1], scaling[2]) : tVector3();
    // Ring j holds floor(w sin(j pi / h)) copies, at most w: together never more than pixels.
    tArray<tU32> rings;
    rings.Resize(map.h);
    tU64 wanted = 0;
    for (tU32 j = 0; j < map.h; j++) {
      const tF32 n = tFloor(tF32(map.w) * tSin(tF32(j) / tF32(map.h) * tPI));
      rings[j] = n > 0 ? (n < tF32(map.w) ? tU32(n) : map.w) : 0;
      wanted += rings[j];
    }
    const tU32 copies = CappedCopies("Spherefield", wanted);
    tCopyWriter<tMatrix4x4> out(r, in, copies);
    for (tU32 j = 0, i = 0; j < map.h && i < copies; j++) {
      const tMatrix4x4 latitude = RotationOf(tVector3(0, tF32(j) * tPI / tF32(map.h), 0));
      for (tU32 k = 0; k < rings[j] && i < copies; k++, i++) {
        const tF32 g = tF32(map.Grey(i)) / 256.0f;
        tMatrix4x4 m;
        m.Scale(tVector3(1, 1, 1) + stretch * g);
        m.Translate(tVector3(radius, 0, 0));
        out.Next() = m * latitude * RotationOf(tVector3(tF32(k) * kTwoPi / tF32(rings[j]), 0, 0));
      }
    }
  }
  MarkRaytraceTree(r);
}

void tModelParticlesOp_Exec(tIOpResult** result, tF32 time, tF32 frequency, tF32 randomization,
                            tF32 lifeTime, tF32 velocity, tF32 stretch, tF32 gravity,
                            tI32 emitterMode, tOp* emitterMesh, tOp* size, tOp* colour,
                            tOp* rotation, tOp* material, tU32 count, tOp* input) {
  tModelParticleOpResult* r =
      tGetOrCreateOpResult<tModelParticleOpResult>(result, "modelops", __LINE__);
  r->Clear();
  tIOpResult* in = count && input ? input->GetResult() : nullptr;
  if (in) r->Merge(*static_cast<tModelOpResult*>(in), tMatrix4x4());

  tParticleSystem& ps = r->particles;
  tIOpResult* mesh = emitterMesh ? emitterMesh->GetResult() : nullptr;
  ps.SetEmitter(mesh ? static_cast<tMeshOpResult*>(mesh) : nullptr,
                tU32(tOpEnumIndex(emitterMode, 3, 0)));
  ps.randomization = randomization;
  ps.frequency = frequency;
  ps.velocity = velocity;
  ps.lifeTime = lifeTime;
  ps.stretch = stretch;
  tIOpResult* mat = material ? material->GetResult() : nullptr;
  ps.material = mat ? static_cast<tMatOpResult*>(mat) : nullptr;
  ps.gravity = tVector3(0, -gravity, 0);
  ps.Update(time);

  // After the advance: what is sampled now is drawn from this update on and simulated from the
  // next. A sampler follows its link: refilled when the path operator changed or was swapped
  // for another, emptied when the link is gone (a reloaded project would start so).
  tOp* const links[3] = {size, colour, rotation};
  tPathSampler* const samplers[3] = {&ps.sizeTable, &ps.colourTable, &ps.rotationTable};
  for (tU32 i = 0; i < 3; i++) {
    if (!links[i]) {
      samplers[i]->rows.Clear();
      r->sampledFrom[i] = nullptr;
      continue;
    }
    if (!links[i]->changed && r->sampledFrom[i] == links[i]) continue;
    tIOpResult* path = links[i]->GetResult();
    if (path)
      samplers[i]->Sample(*static_cast<tPathOpResult*>(path), 25);
    else
      samplers[i]->Sample(tPath(), 25);
    r->sampledFrom[i] = links[i];
  }
  r->AddRenderable(&r->particleInst, tMatrix4x4());
}
