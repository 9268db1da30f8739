// The ray tracer's kd trees: keys, change detection, triangle and instance records, the bounds
// clipping of the surface-area build, packing into node words, upload and the scene builds.
//
// Sections: keys - change detection - frame and primitives - clipping - packing - upload -
// mesh builds - scene builds.

#include "engine/raytracekdtree.hpp"

#include <cstdio>
#include <cstring>

#include "engine/editmesh.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/scene.hpp"
#include "engine/scenemeshes.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

tRaytraceBuildState g_raytraceBuild;
tU32 tRaytraceKdTree::frameCounter = 1;

// ---- keys -----------------------------------------------------------------------------------
//
// Keys name trees and materials in the words and in the tracer's hash tables. Each live object
// holds one of its own, taken from a bitmap (plain static storage: materials are destroyed at
// exit, after any allocator object might be) and given back on release.

namespace {

template <tU32 kCount>
struct tKeyPool {
  tU64 used[kCount / 64];  // bit k: key k is taken; key 0 is never handed out
  tU32 cursor;             // where the next search starts
  bool exhaustedLogged;

  tU32 Take(const char* what) {
    used[0] |= 1;
    for (tU32 n = 0; n < kCount / 64; n++) {
      const tU32 w = (cursor / 64 + n) % (kCount / 64);
      if (used[w] == ~tU64(0)) continue;
      for (tU32 b = 0; b < 64; b++) {
        if (used[w] & (tU64(1) << b)) continue;
        used[w] |= tU64(1) << b;
        cursor = w * 64 + b + 1;
        return w * 64 + b;
      }
    }
    if (!exhaustedLogged) {
      exhaustedLogged = true;
      char msg[160];
      snprintf(msg, sizeof msg, "Raytrace: no free %s key left; new ones share key 0", what);
      tWriteLog(msg);
    }
    return 0;
  }
  void Give(tU32 k) {
    if (k == 0 || k >= kCount) return;
    used[k / 64] &= ~(tU64(1) << (k % 64));
  }
};

tKeyPool<1u << 24> g_treeKeys;      // 24-bit tree keys
tKeyPool<1u << 15> g_materialKeys;  // material key = n << 1: 16 bits with bit 0 clear

}  // namespace

tU32 tRaytraceKdTree::MaterialKey(tMaterial* material) {
  if (!material) return 0;
  if (material->raytraceKey == 0) material->raytraceKey = g_materialKeys.Take("material") << 1;
  return material->raytraceKey;
}

void tRaytraceKdTree::ReleaseMaterialKey(tU32 k) { g_materialKeys.Give(k >> 1); }

// ---- tree lifetime --------------------------------------------------------------------------

tRaytraceKdTree::tRaytraceKdTree()
    : buffer(nullptr),
      triangleCount(0),
      buildFrame(0),
      pending(true),
      instanceLevel(0),
      root{tVector3(0, 0, 0), 0, 0.0f},
      unitCount(0),
      sourceMesh(nullptr),
      deferredMesh(nullptr),
      uploadFrame(0),
      key(g_treeKeys.Take("tree")),
      scaleErrorShown(false) {}

tRaytraceKdTree::~tRaytraceKdTree() {
  if (buffer && g_graphics) g_graphics->RemoveBuffer(buffer);
  g_treeKeys.Give(key);
}

tI32 tRaytraceKdTree::FindSubtreeRef(const tRaytraceKdTree* tree) const {
  for (tU32 i = 0; i < subtrees.count; i++)
    if (subtrees[i].tree == tree) return tI32(i);
  return -1;
}

void tRaytraceKdTree::Invalidate() {
  pending = true;
  triangleCount = 0;
  buildFrame = 0;
  words.Clear();
}

void tRaytraceKdTree::ClearWorkLists() {
  g_raytraceBuild.primitives.Clear();
  g_raytraceBuild.instanceRecords.Clear();
  g_raytraceBuild.degenerateTriangles = 0;
}

// ---- change detection -----------------------------------------------------------------------

namespace {

// Wrapping sum of n words, in eight lanes so that the compiler vectorises it.
tU32 SumWords(const tU32* w, tU64 n) {
  tU32 lane[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  tU64 i = 0;
  for (; i + 8 <= n; i += 8)
    for (tU32 k = 0; k < 8; k++) lane[k] += w[i + k];
  tU32 s = 0;
  for (; i < n; i++) s += w[i];
  for (tU32 k = 0; k < 8; k++) s += lane[k];
  return s;
}

// Index words weighted by an odd factor of their position: a swap of two indices, which a
// plain sum would miss, changes it.
tU32 SumIndexWords(const tU32* w, tU32 n) {
  tU32 s = 0;
  for (tU32 i = 0; i < n; i++) s += w[i] * (2 * i + 1);
  return s;
}

bool IsTraced(const tMesh::Section* s) { return s->inUse && s->primitiveType == tMesh::kTriangles; }

tU32 MeshChecksum(const tMesh* mesh) {
  if (!mesh) return 0;
  tU32 sum = SumWords(reinterpret_cast<const tU32*>(mesh->vertices.Data()),
                      tU64(mesh->vertices.count) * (sizeof(tMesh::Vertex) / 4));
  for (tU32 i = 0; i < mesh->sections.count; i++) {
    const tMesh::Section* s = mesh->sections[i];
    if (!IsTraced(s)) continue;
    sum += tRaytraceKdTree::MaterialKey(s->material) * (2 * i + 1);
    sum +=
        SumIndexWords(reinterpret_cast<const tU32*>(s->primitives.Data()), s->primitives.count * 3);
  }
  return sum;
}

}  // namespace

bool tRaytraceKdTree::MeshesChanged(tArray<tU32>& checksums, const tArray<tMesh*>& meshes) {
  bool changed = meshes.count != checksums.count;
  const tU32 stored = checksums.count;
  checksums.Resize(meshes.count > stored ? meshes.count : stored);
  for (tU32 i = 0; i < meshes.count; i++) {
    const tU32 sum = MeshChecksum(meshes[i]);
    if (i >= stored || checksums[i] != sum) {
      checksums[i] = sum;
      changed = true;
    }
  }
  checksums.count = meshes.count;
  return changed;
}

// ---- frame and primitives -------------------------------------------------------------------

namespace {

// Not-a-number lands on 0, so it never reaches the grid's integer conversion.
inline tF32 Clamp01(tF32 v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

tVector3 FrameMin() { return g_raytraceBuild.centre - g_raytraceBuild.halfSize; }

tVector3 ToUnit(const tVector3& p) {
  const tVector3 d = (p - FrameMin()) * g_raytraceBuild.invSide;
  return tVector3(Clamp01(d.x), Clamp01(d.y), Clamp01(d.z));
}

tU32 PackUnitVector(const tVector3& v) {
  tU32 out = 0;
  for (tU32 a = 0; a < 3; a++) {
    tF32 c = v[a] * 0.5f * 255.0f + 127.5f;
    c = !(c > 0.0f) ? 0.0f : (c > 255.0f ? 255.0f : c);
    out |= tU32(c) << (8 * a);
  }
  return out;
}

tU32 FloatBits(tF32 f) {
  tU32 u;
  memcpy(&u, &f, 4);
  return u;
}

}  // namespace

void tRaytraceKdTree::CheckBounds(const tAABB& box, tRaytraceKdTree* tree, tU32 a, tU32 b) {
  tRaytraceBuildState& S = g_raytraceBuild;
  S.meshLevel = b == 0;
  S.primitives.Reserve(a > b ? a : b);
  S.instanceRecords.Resize(b);
  g_kdBuildTree.Reset(S.meshLevel ? a : b);

  // An empty box (no contents, half size below 0) is no "too large" one.
  const tVector3 lo = box.GetMin(), hi = box.GetMax();
  const bool real = box.halfSize.x >= 0 && box.halfSize.y >= 0 && box.halfSize.z >= 0;
  if (real && (hi - lo).Length() > 1732050.75f) {
    tString line("Warning: Raytraced BBox too large : ");
    line += tString::FromFloats(&lo.x, 3);
    line += tString(" ~ ");
    line += tString::FromFloats(&hi.x, 3);
    tWriteLog(line.c_str());
  }

  // An empty build leaves no words behind: the old tree's would be traced as its contents.
  tree->words.Clear();
  if (a == 0 && b == 0) return;
  S.currentTree = tree;
  const tU32 units = (4 * a + 2 * b + 7) & ~7u;
  tree->words.Resize(4 * units);
  memset(tree->words.Data(), 0, tree->words.count * 4);
  S.halfSize = box.halfSize;
  S.centre = box.centre;
  tF32 side = 2 * box.halfSize.x;
  if (2 * box.halfSize.y > side) side = 2 * box.halfSize.y;
  if (2 * box.halfSize.z > side) side = 2 * box.halfSize.z;
  S.side = side;
  if (side >= 1e-5f) {
    S.invSide = 1.0f / side;
    tree->scaleErrorShown = false;
  } else {
    // 1 / side would be infinite and every unit coordinate NaN: all points go to the origin.
    S.invSide = 0.0f;
    if (!tree->scaleErrorShown) {
      tree->scaleErrorShown = true;
      tShowError("Scale too low");
    }
  }
}

void tRaytraceKdTree::AddTriangle(const void* p0, const void* p1, const void* p2, tU32 materialKey,
                                  tF32 refract) {
  tRaytraceBuildState& S = g_raytraceBuild;
  const tMesh::Vertex* v[3] = {static_cast<const tMesh::Vertex*>(p0),
                               static_cast<const tMesh::Vertex*>(p1),
                               static_cast<const tMesh::Vertex*>(p2)};
  const tU32 i = S.primitives.count;
  tRaytracePrimitive* p = S.primitives.Append();
  memset(static_cast<void*>(p), 0, sizeof *p);
  p->vertexA = ToUnit(v[0]->position);
  p->vertexB = ToUnit(v[1]->position);
  p->vertexC = ToUnit(v[2]->position);

  tVector3 q[3] = {p->vertexA, p->vertexB, p->vertexC};
  tU32 first = 0;  // which input vertex is A in the order reached
  bool inverted = false;
  for (tU32 order = 0; order < 3 && !inverted; order++) {
    first = order;
    const tVector3& A = q[order];
    const tVector3& B = q[(order + 1) % 3];
    const tVector3& C = q[(order + 2) % 3];
    const tVector3 e1 = B - A, e2 = C - A;
    const tVector3 n = tVector3::Cross(e1, e2).Normalized();
    const tVector3 N = n * 1e12f - A;
    tMatrix4x4 m(e1.x, e2.x, N.x, A.x,  //
                 e1.y, e2.y, N.y, A.y,  //
                 e1.z, e2.z, N.z, A.z,  //
                 0, 0, 0, 1);
    if (m.Invert()) {
      memcpy(p->unitTriangle, m.m, sizeof p->unitTriangle);
      inverted = true;
    }
  }
  if (!inverted) {
    // Counted, and logged once for the build: a line each would bury the log.
    S.degenerateTriangles++;
    first = 2;  // the third order was the last tried
  }
  const tVector3 A = q[first], B = q[(first + 1) % 3], C = q[(first + 2) % 3];
  const tMesh::Vertex* va = v[first];
  const tMesh::Vertex* vb = v[(first + 1) % 3];
  const tMesh::Vertex* vc = v[(first + 2) % 3];

  tVector3 lo = A, hi = A;
  lo.Min(B), lo.Min(C), hi.Max(B), hi.Max(C);
  p->boxMin = lo;
  p->boxMax = hi;
  p->unitOrKey = i * 4;
  p->refract = refract;
  p->materialKey = materialKey;

  tRaytraceTriangleRecord r;
  memset(&r, 0, sizeof r);
  r.normals[0] = PackUnitVector(va->normal);
  r.normals[1] = PackUnitVector(vb->normal);
  r.normals[2] = PackUnitVector(vc->normal);
  const tVector3 e1 = B - A, e2 = C - A;
  const tVector3 T = e1 * (vc->v - va->v) - e2 * (vb->v - va->v);
  r.bitangent = PackUnitVector(tVector3::Cross(va->normal, T).Normalized());
  const tF32 st[6] = {va->u, va->v, vb->u, vb->v, vc->u, vc->v};
  memcpy(r.texCoords, st, sizeof st);
  const tVector3 g = tVector3::Cross(e1, e2);
  const tF32 area = g.Length();
  const tF32 uvArea = tAbs((vc->v - va->v) * (vb->u - va->u) - (vb->v - va->v) * (vc->u - va->u));
  // A triangle without area would give 0/0: its ratio is 0, never NaN in the words.
  r.texelRatio = area > 0.0f && !tIsNan(uvArea) ? uvArea / area : 0.0f;
  r.materialKey = materialKey;
  const tVector3 gn = g.Normalized();
  r.normal[0] = gn.x, r.normal[1] = gn.y, r.normal[2] = gn.z;
  memcpy(S.currentTree->words.Data() + i * 16, &r, sizeof r);

  g_kdBuildTree.SetPrimitive(i, lo, hi, 1.0f);
}

void tRaytraceKdTree::AddInstance(const tVector3& position, tQuat q, tF32 scale,
                                  const tRaytraceKdTree* subtree, tU32 subtreeKey) {
  tRaytraceBuildState& S = g_raytraceBuild;
  q.Normalize();
  const tU32 i = S.primitives.count;
  tRaytracePrimitive* p = S.primitives.Append();
  memset(static_cast<void*>(p), 0, sizeof *p);
  p->unitOrKey = subtreeKey;

  const tF32 s = tAbs(scale);
  const tVector3 fmin = FrameMin();
  tMatrix3x3 R = q.GetConjugate().ToMatrix3x3();
  for (tF32& e : R.m) e *= s * S.invSide;
  const tVector3 centre = (position - fmin) * S.invSide + subtree->box.centre * R;
  tVector3 half(0, 0, 0);
  for (tU32 row = 0; row < 3; row++)
    for (tU32 col = 0; col < 3; col++)
      half[col] += tAbs(R.m[row * 3 + col]) * subtree->box.halfSize[row];
  const tVector3 lo = centre - half, hi = centre + half;
  p->boxMin = tVector3(Clamp01(lo.x), Clamp01(lo.y), Clamp01(lo.z));
  p->boxMax = tVector3(Clamp01(hi.x), Clamp01(hi.y), Clamp01(hi.z));

  // The record: s' and T take this tree's unit cube into the unit cube of the subtree's box.
  const tVector3 size = subtree->box.GetSize();
  tF32 sideS = size.x > size.y ? size.x : size.y;
  if (size.z > sideS) sideS = size.z;
  tRaytraceInstanceRecord& r = S.instanceRecords[i];
  memset(&r, 0, sizeof r);
  r.key = (subtreeKey & 0xFFFFFF) | (subtree->instanceLevel == 0 ? 0x10000000u : 0) | 0x40000000u;
  const tF32 k = sideS * s;
  const tF32 sPrime = k > 0.0f ? S.side / k : 0.0f;
  // An instance of no size, or a frame that collapsed, keeps s' 0 and T 0: nothing to hit.
  if (sPrime > 0.0f && sPrime < 1e30f) {
    const tVector3 k1 = (fmin - position) * (1.0f / k);
    const tVector3 k2 = q.Rotate(k1);
    const tVector3 k3 = (k2 - subtree->box.GetMin() * (1.0f / sideS)) * (1.0f / sPrime);
    const tVector3 T = q.GetConjugate().Rotate(k3);
    r.t[0] = T.x, r.t[1] = T.y, r.t[2] = T.z;
    r.scale = sPrime;
  }
  r.rotX = (FloatBits(q.x) & ~1u) | (q.w < 0 ? 1u : 0u);
  r.rotY = q.y;
  r.rotZ = q.z;

  g_kdBuildTree.SetPrimitive(i, p->boxMin, p->boxMax, tF32(subtree->triangleCount));
}

// ---- clipping -------------------------------------------------------------------------------

void tRaytraceKdTree::ClipPolygon(tVector3* pts, tVector3* scratch, tU32& count, tF32 x, tF32 sign,
                                  tU32 axis) {
  if (count == 0) return;
  tU32 inside = 0;
  for (tU32 i = 0; i < count; i++) inside += (pts[i][axis] - x) * sign >= 0.0f;
  if (inside == count) return;
  if (inside == 0) {
    count = 0;
    return;
  }
  tU32 n = 0;
  tVector3 prev = pts[0];
  tF32 dPrev = (prev[axis] - x) * sign;
  for (tU32 i = 1; i <= count; i++) {
    const tVector3 cur = pts[i < count ? i : 0];
    const tF32 dCur = (cur[axis] - x) * sign;
    const bool inPrev = dPrev >= 0.0f, inCur = dCur >= 0.0f;
    if (inPrev != inCur) {
      const tF32 t = dPrev / (dPrev - dCur);
      tVector3 cut = prev + (cur - prev) * t;
      cut[axis] = x;
      scratch[n++] = cut;
    }
    if (inCur) scratch[n++] = cur;
    prev = cur;
    dPrev = dCur;
  }
  // Points closer than 1e-5 to their predecessor (cyclically) are one point.
  tU32 kept = 0;
  for (tU32 i = 0; i < n; i++) {
    const tVector3& before = scratch[i ? i - 1 : n - 1];
    if (n > 1 && (scratch[i] - before).LengthSqr() <= 1e-10f) continue;
    pts[kept++] = scratch[i];
  }
  // A sliver below that size would vanish from both sides of a split: keep one point of it.
  if (kept == 0 && n > 0) pts[kept++] = scratch[0];
  count = kept;
}

bool tRaytraceKdTree::ClipPrimitiveBounds(const tKdTree&, tU32 prim, tVector3& lo, tVector3& hi) {
  const tRaytracePrimitive& p = g_raytraceBuild.primitives[prim];
  // Each of the six planes adds at most one point to the triangle's three.
  tVector3 pts[10], scratch[10];
  pts[0] = p.vertexA, pts[1] = p.vertexB, pts[2] = p.vertexC;
  tU32 n = 3;
  tVector3 pmin, pmax;
  auto extent = [&] {
    pmin = pmax = pts[0];
    for (tU32 i = 1; i < n; i++) pmin.Min(pts[i]), pmax.Max(pts[i]);
  };
  // A plane the polygon lies wholly inside leaves it as it is: only the others are clipped.
  extent();
  for (tU32 a = 0; a < 3 && n; a++)
    if (pmin[a] < lo[a]) {
      ClipPolygon(pts, scratch, n, lo[a], 1.0f, a);
      if (n) extent();
    }
  for (tU32 a = 0; a < 3 && n; a++)
    if (pmax[a] > hi[a]) {
      ClipPolygon(pts, scratch, n, hi[a], -1.0f, a);
      if (n) extent();
    }
  if (n == 0) return false;
  lo.Max(pmin);
  hi.Min(pmax);
  return true;
}

// ---- packing --------------------------------------------------------------------------------

namespace {

tArray<tU32> g_packStack;

tU32 SplitWord(tKdNode n) {
  return tKdTree::IsLeaf(n) ? 0x3FFF0u : (tKdTree::Axis(n) | tKdTree::Split(n) << 4);
}

// The unit at which a leaf's header lies: after its instance records at instance level.
tU32 HeaderOffset(tKdNode n, tU32 offset, bool meshLevel) {
  return meshLevel ? offset : offset + 2 * tKdTree::LeafCount(n);
}

constexpr tI32 kRopeMax = (1 << 23) - 1;

}  // namespace

tRaytraceRoot tRaytraceKdTree::PackNodes(tU32 a0) {
  tRaytraceBuildState& S = g_raytraceBuild;
  const tKdTree& kd = g_kdBuildTree;
  tArray<tU32>& words = S.currentTree->words;
  if (words.count % 32) {
    tString line("KD misaligned input: ");
    line += tString::FromInt(tI32(words.count % 32));
    tWriteLog(line.c_str());
  }
  const tU32 r = words.count / 4;
  const tU32 base = a0 + r;

  // Pre-order offsets: a node, its lower child's subtree, then its upper child's.
  tArray<tU32>& off = S.nodeOffsets;
  off.Resize(kd.nodes.count);
  g_packStack.Clear();
  g_packStack.Append(0);
  tU32 u = 0;
  while (g_packStack.count) {
    const tU32 ni = g_packStack[--g_packStack.count];
    const tKdNode n = kd.nodes[ni];
    u = (u + 1) & ~1u;
    off[ni] = u;
    u += 2;
    if (tKdTree::IsLeaf(n)) {
      u += tKdTree::LeafCount(n) * (S.meshLevel ? 4 : 2);
    } else {
      g_packStack.Append(tKdTree::Right(n));
      g_packStack.Append(tKdTree::Left(n));
    }
  }
  u = (u + 1) & ~1u;

  // Units in front of the primitive region (the subtree copies) are written by the GPU.
  const tU32 old = words.count;
  words.Resize((base + u) * 4);
  memmove(words.Data() + a0 * 4, words.Data(), old * 4);
  memset(words.Data(), 0, a0 * 4 * 4);
  memset(words.Data() + (a0 + r) * 4, 0, u * 4 * 4);

  tU32* w = words.Data();
  for (tU32 ni = 0; ni < kd.nodes.count; ni++) {
    const tKdNode n = kd.nodes[ni];
    tU32* o = w + (base + off[ni]) * 4;
    if (!tKdTree::IsLeaf(n)) {
      const tU32 lower = tKdTree::Left(n), upper = tKdTree::Right(n);
      const tKdNode ln = kd.nodes[lower], un = kd.nodes[upper];
      const tU32 me = off[ni];
      o[0] = 0x80000000u;
      o[1] = SplitWord(n);
      o[2] = SplitWord(un);
      o[3] = SplitWord(ln);
      o[4] = tKdTree::IsLeaf(un) ? off[upper] - me : off[tKdTree::Right(un)] - me;
      o[5] = tKdTree::IsLeaf(un) ? off[upper] - me : off[tKdTree::Left(un)] - me;
      o[6] = tKdTree::IsLeaf(ln) ? off[lower] - me : off[tKdTree::Right(ln)] - me;
      o[7] = tKdTree::IsLeaf(ln) ? off[lower] - me : off[tKdTree::Left(ln)] - me;
      continue;
    }
    const tU32 count = tKdTree::LeafCount(n);
    const tKdLeaf& leaf = kd.leaves[tKdTree::LeafRecord(n)];
    const tU32* list = kd.leafPrims.Data() + tKdTree::LeafFirst(n);
    const tU32 header = HeaderOffset(n, off[ni], S.meshLevel);
    tU32 rope[6];
    for (tU32 f = 0; f < 6; f++) {
      const tI32 rel = leaf.ropes[f] ? tI32(off[leaf.ropes[f]]) - tI32(header) : 0;
      rope[f] = (tU32(rel) & 0xFFFFFF) << 8;
    }
    const tU32 mn[3] = {tU32(leaf.cellMin[0]), tU32(leaf.cellMin[1]), tU32(leaf.cellMin[2])};
    const tU32 mx[3] = {tU32(leaf.cellMax[0]), tU32(leaf.cellMax[1]), tU32(leaf.cellMax[2])};
    tU32* h = w + (base + header) * 4;
    h[0] = (count & 0xFFFF) << 16 | mn[0] << 2;
    h[1] = rope[0] | mx[0] >> 6;
    h[2] = rope[2] | mx[1] >> 6;
    h[3] = rope[4] | mx[2] >> 6;
    h[4] = (mn[2] << 16 | mn[1]) << 2;
    h[5] = rope[1] | (mx[0] & 63) << 2;
    h[6] = rope[3] | (mx[1] & 63) << 2;
    h[7] = rope[5] | (mx[2] & 63) << 2;
    for (tU32 j = 0; j < count; j++) {
      const tRaytracePrimitive& p = S.primitives[list[j]];
      if (S.meshLevel) {
        const tU32 entry = base + off[ni] + 2 + 4 * j;
        tRaytraceLeafTriangle t;
        memset(&t, 0, sizeof t);
        t.recordOffset = (entry - p.unitOrKey) | (p.refract > 0.0f ? 1u : 0u);
        t.materialKey = p.materialKey;
        memcpy(t.unitTriangle, p.unitTriangle, sizeof t.unitTriangle);
        memcpy(w + entry * 4, &t, sizeof t);
      } else {
        memcpy(w + (base + off[ni] + 2 * j) * 4, &S.instanceRecords[list[j]],
               sizeof(tRaytraceInstanceRecord));
      }
    }
  }
  return tRaytraceRoot{S.centre - S.halfSize, base, S.side};
}

bool tRaytraceKdTree::BuildKdAndPack(tU32 type, tU32 a0, tRaytraceRoot& rootOut) {
  tRaytraceBuildState& S = g_raytraceBuild;
  tKdTree& kd = g_kdBuildTree;
  bool ok;
  if (type == 2) {
    ok = tKdTreeGeneratorSah::Generate(kd, 64, 0, S.meshLevel ? &ClipPrimitiveBounds : nullptr);
  } else if (type == 1) {
    ok = tKdTreeGeneratorSimple::Generate(kd, 64, 1);
  } else {
    kd.Build();
    ok = kd.nodes.count > 0;
  }
  if (!ok || kd.nodes.count == 0) return false;
  // A count past what the header holds would read as an inner node or as an instance record.
  const tU32 limit = S.meshLevel ? kMaxMeshLeafCount : kMaxInstanceLeafCount;
  for (tU32 i = 0; i < kd.nodes.count; i++) {
    const tKdNode n = kd.nodes[i];
    if (tKdTree::IsLeaf(n) && tKdTree::LeafCount(n) > limit) {
      char msg[160];
      snprintf(msg, sizeof msg,
               "Raytrace: a kd leaf of %u primitives is more than its node words hold (%u); "
               "the build is refused",
               tKdTree::LeafCount(n), limit);
      tWriteLog(msg);
      kd.nodes.Clear();
      return false;
    }
  }
  rootOut = PackNodes(a0);
  // Ropes hold 24 signed bits; a tree too large for them is refused whole.
  for (tU32 i = 0; i < kd.nodes.count; i++) {
    const tKdNode n = kd.nodes[i];
    if (!tKdTree::IsLeaf(n)) continue;
    const tKdLeaf& leaf = kd.leaves[tKdTree::LeafRecord(n)];
    const tI32 header = tI32(HeaderOffset(n, S.nodeOffsets[i], S.meshLevel));
    for (tU32 f = 0; f < 6; f++) {
      const tI32 rel = leaf.ropes[f] ? tI32(S.nodeOffsets[leaf.ropes[f]]) - header : 0;
      if (rel > kRopeMax || rel < -kRopeMax - 1) {
        tWriteLog("Raytrace: the kd tree is too large for its 24-bit ropes; the build is refused");
        kd.nodes.Clear();
        return false;
      }
    }
  }
  return true;
}

// ---- upload ---------------------------------------------------------------------------------

tU32 tRaytraceKdTree::UploadNodes(tU32 first) {
  unitCount = words.count / 4;
  if (g_graphics) {
    tU32 elements = unitCount;
    if (buffer && buffer->elementCount < unitCount) {
      g_graphics->RemoveBuffer(buffer);
      elements = 2 * unitCount;
    }
    if (!buffer) {
      buffer = g_graphics->AddBuffer(tBuffer_Unordered, elements ? elements : 1, 16);
      for (tRaytraceSubtreeRef& r : subtrees) r.copiedFrame = 0;
    }
    if (unitCount > first)
      g_graphics->UpdateBuffer(buffer, first, words.Data() + tU64(first) * 4, unitCount - first,
                               16);
  }
  uploadFrame = frameCounter;
  return uploadFrame;
}

// ---- mesh builds ----------------------------------------------------------------------------

tU32 tRaytraceKdTree::BuildFromMesh(tMesh* mesh, const tEditMesh* source) {
  tArray<tMesh*> one;
  one.Append(mesh);
  return BuildFromMeshes(one, source);
}

void tRaytraceKdTree::DeferMeshBuild(tMesh* mesh, const tEditMesh* source) {
  deferredMesh = mesh;
  sourceMesh = source;
}

void tRaytraceKdTree::BuildDeferred() {
  if (deferredMesh) BuildFromMesh(deferredMesh, sourceMesh);
}

namespace {

// Leaves the tree without contents after a refused build (the builder logged why).
void EmptyTree(tRaytraceKdTree& t) {
  t.words.Clear();
  t.materials.Clear();
  t.triangleCount = 0;
  t.box.Clear();
  t.root = tRaytraceRoot{tVector3(0, 0, 0), 0, 0.0f};
}

// Triangles naming a vertex past the array are left out, as the mesh's drawing does.
bool IsInside(const tMesh::Primitive& p, tU32 vertexCount) {
  return p.index[0] < vertexCount && p.index[1] < vertexCount && p.index[2] < vertexCount;
}

void AppendDistinct(tArray<tMaterial*>& list, tMaterial* m) {
  if (list.Find(m) < 0) list.Append(m);
}

}  // namespace

tU32 tRaytraceKdTree::BuildFromMeshes(const tArray<tMesh*>& meshes, const tEditMesh* source) {
  tRaytraceBuildState& S = g_raytraceBuild;
  sourceMesh = source;
  deferredMesh = nullptr;
  if (!MeshesChanged(meshChecksums, meshes)) return 0;
  ClearWorkLists();

  tAABB frame;
  tU32 n = 0;
  for (const tMesh* m : meshes) {
    if (!m) continue;
    frame.Merge(m->boundingBox);
    for (const tMesh::Section* s : m->sections)
      if (IsTraced(s))
        for (const tMesh::Primitive& pr : s->primitives) n += IsInside(pr, m->vertices.count);
  }
  if (n > tKdTreeGeneratorSah::kMaxPrimitives) {
    // Refused before any record is made: the builder logs why and the tree is left empty.
    g_kdBuildTree.Reset(n);
    tKdTreeGeneratorSah::Generate(g_kdBuildTree, 64, 0, nullptr);
    buildFrame = frameCounter;
    instanceLevel = 0;
    EmptyTree(*this);
    return UploadNodes(0);
  }
  CheckBounds(frame, this, n, 0);

  buildFrame = frameCounter;
  instanceLevel = 0;
  materials.Clear();
  triangleCount = 0;
  box.Clear();
  for (tMesh* m : meshes) {
    if (!m) continue;
    const tU32 vcount = m->vertices.count;
    for (const tMesh::Section* s : m->sections) {
      if (!IsTraced(s)) continue;
      const tU32 mkey = MaterialKey(s->material);
      const tF32 refract = s->material && s->material->reflectionMode == 2 ? 1.0f : 0.0f;
      for (const tMesh::Primitive& pr : s->primitives) {
        if (!IsInside(pr, vcount)) continue;
        const tMesh::Vertex* v[3] = {&m->vertices[pr.index[0]], &m->vertices[pr.index[1]],
                                     &m->vertices[pr.index[2]]};
        triangleCount++;
        tVector3 lo = v[0]->position, hi = v[0]->position;
        lo.Min(v[1]->position), lo.Min(v[2]->position);
        hi.Max(v[1]->position), hi.Max(v[2]->position);
        box.Merge(tAABB(lo, hi));
        AddTriangle(v[0], v[1], v[2], mkey, refract);
      }
      AppendDistinct(materials, s->material);
    }
  }
  if (!box.IsEmpty()) box.halfSize += tVector3(1e-5f, 1e-5f, 1e-5f);
  // Their zero transforms never meet a ray: the tracer skips them.
  if (S.degenerateTriangles) {
    char msg[120];
    snprintf(msg, sizeof msg, "Raytrace: %u degenerate triangles skipped", S.degenerateTriangles);
    tWriteLog(msg);
  }

  root = tRaytraceRoot{tVector3(0, 0, 0), 0, 0.0f};
  if (S.primitives.count > 0 && !BuildKdAndPack(2, 0, root)) EmptyTree(*this);
  return UploadNodes(0);
}

// ---- scene builds ---------------------------------------------------------------------------

namespace {

tRaytraceKdTree* EntryTree(const tSceneEntry& e) {
  if (e.child) return &e.child->raytraceData;
  return e.renderable ? e.renderable->raytraceData : nullptr;
}

// Renderable trees whose builds were deferred are built before the gathering (which reads
// their counts and boxes), on the entries it will visit: pending children are flattened.
void BuildDeferredTrees(const tArray<tSceneEntry>& entries) {
  for (const tSceneEntry& e : entries) {
    if (e.child && e.child->raytraceData.pending)
      BuildDeferredTrees(e.child->entries);
    else if (!e.child && e.renderable && e.renderable->raytraceData)
      e.renderable->raytraceData->BuildDeferred();
  }
}

// A pending child scene is flattened into its parent; a built one, or a renderable's tree
// with triangles, becomes one instance.
void GatherInstances(const tSceneEntry& e) {
  tRaytraceBuildState& S = g_raytraceBuild;
  tRaytraceKdTree* tree = EntryTree(e);
  if (!tree) return;
  if (tree->pending && e.child) {
    for (const tSceneEntry& ce : e.child->entries) {
      const tU32 before = S.instances.count;
      GatherInstances(ce);
      for (tU32 k = before; k < S.instances.count; k++)
        S.instances[k].transform = S.instances[k].transform * e.transform;
    }
    return;
  }
  if (tree->triangleCount == 0) return;
  tI32 index = S.distinctSubtrees.Find(tree);
  if (index < 0) {
    index = tI32(S.distinctSubtrees.count);
    S.distinctSubtrees.Append(tree);
  }
  S.instances.Append(tRaytraceInstance{e.transform, tU32(index)});
}

void MergeEntryMeshes(tEditMesh& E, const tSceneEntry& e, tMatrix4x4& M) {
  M = e.transform * M;
  const tRaytraceKdTree* tree = EntryTree(e);
  if (e.child)
    for (const tSceneEntry& ce : e.child->entries) {
      tMatrix4x4 copy = M;
      MergeEntryMeshes(E, ce, copy);
    }
  if (tree && tree->instanceLevel == 0 && tree->sourceMesh) E.Merge(*tree->sourceMesh, M);
}

void AddSubtreeRef(tRaytraceKdTree* tree) {
  tArray<tRaytraceSubtreeRef>& refs = g_raytraceBuild.subtreeRefs;
  for (const tRaytraceSubtreeRef& r : refs)
    if (r.tree == tree) return;
  refs.Append(tRaytraceSubtreeRef{tree, 0, tree->key, 0});
}

tI32 FindRef(const tArray<tRaytraceSubtreeRef>& refs, const tRaytraceKdTree* tree) {
  for (tU32 i = 0; i < refs.count; i++)
    if (refs[i].tree == tree) return tI32(i);
  return -1;
}

// Components nearer 0 than 0.001 are pushed out to it with their sign (0 stays 0).
tQuat InstanceRotation(const tMatrix4x4& m) {
  tMatrix3x3 rows;
  for (tU32 r = 0; r < 3; r++) {
    tVector3 row(m.m[r * 4], m.m[r * 4 + 1], m.m[r * 4 + 2]);
    const tF32 l = row.Length();
    if (l > 0) row *= 1.0f / l;
    rows.m[r * 3] = row.x, rows.m[r * 3 + 1] = row.y, rows.m[r * 3 + 2] = row.z;
  }
  tQuat q;
  q.FromMatrix3x3(rows);
  tF32* c[4] = {&q.x, &q.y, &q.z, &q.w};
  for (tF32* v : c)
    if (*v != 0.0f && tAbs(*v) < 0.001f) *v = *v < 0 ? -0.001f : 0.001f;
  q.Normalize();
  return q;
}

}  // namespace

void MergeSceneEntryMeshes(tEditMesh& mesh, const tArray<tSceneEntry>& entries,
                           const tMatrix4x4& parent) {
  for (const tSceneEntry& e : entries) {
    tMatrix4x4 world = parent;
    MergeEntryMeshes(mesh, e, world);
  }
}

void tRaytraceKdTree::BuildFromScene(const tArray<tSceneEntry>& entries, bool defer,
                                     tRaytraceBuildMode mode) {
  tRaytraceBuildState& S = g_raytraceBuild;
  pending = false;
  if (defer) {
    pending = true;
    return;
  }

  if (mode == BigStaticMesh) {
    tEditMesh E;
    MergeSceneEntryMeshes(E, entries, tMatrix4x4());
    tMesh M;
    if (E.allTriangles) {
      M.BuildFromEditMesh(E);
    } else {
      tEditMesh copy(E);
      copy.Triangulate();
      M.BuildFromEditMesh(copy);
    }
    M.boundingBox = E.boundingBox;
    BuildFromMesh(&M, nullptr);
    return;
  }

  BuildDeferredTrees(entries);
  deferredMesh = nullptr;
  instanceLevel = 10000;
  // The stored checksums no longer describe the words: a later merged build must rebuild.
  meshChecksums.Clear();
  materials.Clear();
  words.Clear();
  triangleCount = 0;
  box.Clear();
  S.distinctSubtrees.Clear();
  S.instances.Clear();
  for (const tSceneEntry& e : entries) GatherInstances(e);
  for (const tRaytraceKdTree* t : S.distinctSubtrees)
    if (t->buildFrame > buildFrame) buildFrame = t->buildFrame;

  ClearWorkLists();
  if (S.distinctSubtrees.count == 0) {
    tWriteLog("ERROR: No subtrees");
    return;
  }

  for (const tRaytraceInstance& inst : S.instances) {
    const tRaytraceKdTree* t = S.distinctSubtrees[inst.subtree];
    tAABB b = t->box;
    b.Transform(inst.transform);
    box.Merge(b);
    triangleCount += t->triangleCount;
  }
  CheckBounds(box, this, 0, S.instances.count);

  // Keep the references whose copies are still good, in their order; the rest are re-added.
  tArray<tRaytraceSubtreeRef>& refs = S.subtreeRefs;
  refs.Clear();
  for (tRaytraceKdTree* t : S.distinctSubtrees) {
    AddSubtreeRef(t);
    for (const tRaytraceSubtreeRef& r : t->subtrees) AddSubtreeRef(r.tree);
  }
  bool removed = false;
  for (tU32 i = 0; i < subtrees.count;) {
    tRaytraceSubtreeRef& r = subtrees[i];
    const tI32 found = FindRef(refs, r.tree);
    if (found >= 0 && r.copiedFrame >= r.tree->uploadFrame) {
      refs.RemoveAt(tU32(found));
      if (removed) r.copiedFrame = 0;  // it moves: copy it again
      i++;
    } else {
      subtrees.RemoveAt(i);
      removed = true;
    }
  }
  for (const tRaytraceSubtreeRef& r : refs) subtrees.Append(r);

  const bool copies = mode == OneCellKd || mode == CopiedGoodKd;
  tU32 e = 0;
  for (tRaytraceSubtreeRef& r : subtrees) {
    r.key = r.tree->key;
    r.offset = 0;
    if (copies) {
      r.offset = e;
      e += r.tree->unitCount;
    }
  }

  for (const tRaytraceInstance& inst : S.instances) {
    tRaytraceKdTree* t = S.distinctSubtrees[inst.subtree];
    const tF32* m = inst.transform.m;
    const tF32 scale = tSqrt(m[0] * m[0] + m[4] * m[4] + m[8] * m[8]);
    AddInstance(inst.transform.GetTranslation(), InstanceRotation(inst.transform), scale, t,
                t->key);
    for (tMaterial* mat : t->materials) AppendDistinct(materials, mat);
  }

  const tU32 type = mode == GoodKd || mode == CopiedGoodKd ? 2 : mode == FastKd ? 1 : 0;
  root = tRaytraceRoot{tVector3(0, 0, 0), 0, 0.0f};
  const bool built = S.primitives.count > 0 && BuildKdAndPack(type, e, root);
  if (!built) EmptyTree(*this);
  UploadNodes(e);
  if (!copies || !built || !buffer || !g_graphics) return;
  for (tRaytraceSubtreeRef& r : subtrees) {
    tRaytraceKdTree* t = r.tree;
    if (r.copiedFrame >= t->uploadFrame || !t->buffer) continue;
    if (tU64(r.offset) + t->unitCount > buffer->elementCount) continue;
    r.copiedFrame = t->uploadFrame;
    if (t->unitCount) g_graphics->CopyBufferRegion(buffer, r.offset, t->buffer, t->unitCount);
  }
}
