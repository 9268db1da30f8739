#include "math/kdtree.hpp"

#include <cmath>
#include <cstdio>

#include "system/log.hpp"

tKdTree g_kdBuildTree;

tU32 tKdQuantizeLower(tF32 v) { return tU32(tI32(v * 16383.0f)); }

tU32 tKdQuantizeUpper(tF32 v) {
  tI32 q = tI32(v * 16383.0f);
  tF32 back = tF32(q) * (1.0f / 16383.0f);
  if (back < 0.0f) back = 0.0f;
  if (back > 1.0f) back = 1.0f;
  if (back < v) q++;
  return tU32(q);
}

tF32 tKdGridToUnit(tI32 q) {
  tF32 v = tF32(q) * (1.0f / 16383.0f);
  return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

tKdTree::tKdTree()
    : setCount(0),
      primCount(0),
      rootMin{0, 0, 0},
      rootMax{0, 0, 0},
      prims(),
      nodes(),
      leaves(),
      leafPrims(),
      overflow(false) {}

void tKdTree::Reset(tU32 count) {
  primCount = count;
  prims.Resize(count);
  rootMin = {tI32(kGridMax), tI32(kGridMax), tI32(kGridMax)};
  rootMax = {0, 0, 0};
  nodes.Clear();
  leaves.Clear();
  leafPrims.Clear();
  setCount = 0;
  overflow = false;
}

void tKdTree::SetPrimitive(tU32 index, const tVector3& lo, const tVector3& hi, tF32 weight) {
  const tF32 l[3] = {lo.x, lo.y, lo.z};
  const tF32 h[3] = {hi.x, hi.y, hi.z};
  tKdPrimitive& p = prims[index];
  tU32* words = &p.x;
  for (tU32 a = 0; a < 3; a++) {
    tU32 ql = tKdQuantizeLower(l[a]);
    tU32 qh = tKdQuantizeUpper(h[a]);
    words[a] = (ql & 0xFFFF) | (qh << 16);
    if (tI32(ql) < rootMin[a]) rootMin[a] = tI32(ql);
    if (tI32(qh) > rootMax[a]) rootMax[a] = tI32(qh);
  }
  p.weight = weight;
  setCount++;
}

namespace {
void LogLimit(const char* what) {
  char msg[160];
  snprintf(msg, sizeof msg, "kd-tree: %s exceeds its encoding limit; the build is refused", what);
  tWriteLog(msg);
}
}  // namespace

tU32 tKdTree::AddLeaf(const tVector3i& cellMin, const tVector3i& cellMax, const tU32* primList,
                      tU32 count) {
  if (overflow) return 0;
  const char* limit = nullptr;
  if (count > kMaxLeafPrims)
    limit = "a leaf's primitive count";
  else if (nodes.count >= kMaxNodes)
    limit = "the node count";
  else if (leaves.count >= kMaxLeaves)
    limit = "the leaf count";
  else if (tU64(leafPrims.count) + count > kMaxLeafPrimEntries)
    limit = "the leaf primitive list";
  if (limit) {
    LogLimit(limit);
    overflow = true;
    return 0;
  }
  tU32 index = nodes.count;
  nodes.Append(tKdNode(1) | (tKdNode(count) << 1) | (tKdNode(leaves.count) << 21) |
               (tKdNode(leafPrims.count) << 42));
  for (tU32 i = 0; i < count; i++) leafPrims.Append(primList[i]);
  tKdLeaf* leaf = leaves.Append();
  for (tU32 f = 0; f < 6; f++) leaf->ropes[f] = 0;
  for (tU32 a = 0; a < 3; a++) {
    leaf->cellMin[a] = cellMin[a];
    leaf->cellMax[a] = cellMax[a];
  }
  return index;
}

tU32 tKdTree::AddInterior(tU32 axis, tU32 split) {
  if (overflow) return 0;
  if (nodes.count >= kMaxNodes) {
    LogLimit("the node count");
    overflow = true;
    return 0;
  }
  tU32 index = nodes.count;
  nodes.Append(tKdNode(axis & 3) << 1 | tKdNode(split & 0xFFFF) << 3);
  return index;
}

void tKdTree::SetChildren(tU32 node, tU32 left, tU32 right) {
  tKdNode& n = nodes[node];
  n = (n & ((tKdNode(1) << 22) - 1)) | tKdNode(left & 0x1FFFFF) << 22 |
      tKdNode(right & 0x1FFFFF) << 43;
}

void tKdTree::ComputeRopes(tU32 node, const tU32 ropesIn[6], const tVector3i& lo,
                           const tVector3i& hi) {
  tKdNode n = nodes[node];
  if (IsLeaf(n)) {
    tKdLeaf& leaf = leaves[LeafRecord(n)];
    for (tU32 f = 0; f < 6; f++) leaf.ropes[f] = ropesIn[f];
    return;
  }
  tU32 R[6];
  for (tU32 f = 0; f < 6; f++) {
    R[f] = ropesIn[f];
    tU32 a = f / 2;
    // Push the rope down as far as the neighbour's subtree stays on this face.
    while (R[f] != 0 && !IsLeaf(nodes[R[f]])) {
      tKdNode r = nodes[R[f]];
      tU32 b = Axis(r);
      tI32 s = tI32(Split(r));
      tU32 next;
      if (b == a) {
        next = (f & 1) ? Left(r) : Right(r);
      } else if (s < lo[b]) {
        next = Right(r);
      } else if (s > hi[b]) {
        next = Left(r);
      } else {
        break;
      }
      R[f] = next;
    }
  }
  tU32 a = Axis(n);
  tI32 s = tI32(Split(n));
  tU32 left = Left(n), right = Right(n);
  tU32 RL[6], RR[6];
  for (tU32 f = 0; f < 6; f++) RL[f] = RR[f] = R[f];
  RL[2 * a + 1] = right;
  RR[2 * a] = left;
  tVector3i leftHi = hi, rightLo = lo;
  leftHi[a] = s;
  rightLo[a] = s;
  ComputeRopes(left, RL, lo, leftHi);
  ComputeRopes(right, RR, rightLo, hi);
}

void tKdTree::Build() {
  nodes.Clear();
  leaves.Clear();
  leafPrims.Clear();
  tArray<tU32> all(primCount);
  for (tU32 i = 0; i < primCount; i++) all[i] = i;
  AddLeaf(rootMin, rootMax, all.Data(), primCount);
  if (overflow) {
    nodes.Clear();
    leaves.Clear();
    leafPrims.Clear();
    return;
  }
  const tU32 zero[6] = {0, 0, 0, 0, 0, 0};
  ComputeRopes(0, zero, rootMin, rootMax);
}

void tKdTree::FindNearest(tArray<tKdNeighbour>& results, tU32 k, const tVector3& p) const {
  if (k == 0 || nodes.count == 0) {
    results.Clear();
    return;
  }
  results.Resize(k + 1);
  for (tU32 i = 0; i <= k; i++) results[i].dist2 = ~tU64(0);
  tU64 r2 = ~tU64(0);
  tU32 found = 0;
  const tF32 pc[3] = {p.x, p.y, p.z};
  tI64 qlo[3], qhi[3];
  for (tU32 a = 0; a < 3; a++) {
    qlo[a] = tKdQuantizeLower(pc[a]);
    qhi[a] = tKdQuantizeUpper(pc[a]);
  }
  const tU32 kVisited = 0x80000000u;
  tU32 stack[kMaxDepth + 2];
  tU32 top = 0;
  stack[top++] = 0;
  while (top > 0) {
    tU32 entry = stack[top - 1];
    tU32 ni = entry & ~kVisited;
    tKdNode n = nodes[ni];
    if (!IsLeaf(n)) {
      tU32 a = Axis(n);
      tI64 s = Split(n);
      bool nearLeft = qlo[a] < s;
      tU32 nearChild = nearLeft ? Left(n) : Right(n);
      tU32 farChild = nearLeft ? Right(n) : Left(n);
      if (!(entry & kVisited)) {
        stack[top - 1] = entry | kVisited;
        // A path deeper than any builder makes (a hand-made tree) is skipped, never overrun.
        if (top < kMaxDepth + 2) stack[top++] = nearChild;
      } else {
        tI64 d0 = qlo[a] - s, d1 = qhi[a] - s;
        tU64 gap = tU64(d0 < 0 ? -d0 : d0);
        tU64 g1 = tU64(d1 < 0 ? -d1 : d1);
        if (g1 < gap) gap = g1;
        if (found == k && gap * gap >= r2)
          top--;
        else
          stack[top - 1] = farChild;
      }
      continue;
    }
    top--;
    tU32 count = LeafCount(n), first = LeafFirst(n);
    for (tU32 i = 0; i < count; i++) {
      tU32 prim = leafPrims[first + i];
      const tKdPrimitive& pr = prims[prim];
      tU64 d = 0;
      for (tU32 a = 0; a < 3; a++) {
        tI64 pmin = pr.Lo(a), pmax = pr.Hi(a);
        tI64 gap = 0;
        if (qhi[a] < pmin)
          gap = pmin - qhi[a];
        else if (qlo[a] > pmax)
          gap = qlo[a] - pmax;
        d += tU64(gap * gap);
      }
      if (d < r2) {
        found = found + 1 < k ? found + 1 : k;
        tU32 j = found;
        while (j > 0 && results[j - 1].dist2 > d) {
          results[j] = results[j - 1];
          j--;
        }
        results[j].dist2 = d;
        results[j].prim = prim;
      }
    }
    if (found == k) r2 = results[k - 1].dist2;
  }
  results.Resize(found);
}

tU32 tKdTree::Flatten(tArray<tKdNodeOffset>& out) const {
  out.Resize(nodes.count);
  if (nodes.count == 0) return 0;
  out[0].parentOffset = 0xFFFFFFFFu;
  tU32 total = 0;
  // Depth first, left before right: nodes are stored in that order already.
  for (tU32 i = 0; i < nodes.count; i++) {
    tKdNode n = nodes[i];
    out[i].offset = total;
    total += 16;
    if (IsLeaf(n)) {
      total += 16 * LeafCount(n);
    } else {
      out[Left(n)].parentOffset = total - 16;
      out[Right(n)].parentOffset = total - 16;
    }
  }
  return total;
}

void tKdTree::UnitFrameFromBox(tVector4& frame, const tAABB& box) {
  tVector3 lo(box.centre.x - box.halfSize.x, box.centre.y - box.halfSize.y,
              box.centre.z - box.halfSize.z);
  tVector3 hi(box.centre.x + box.halfSize.x, box.centre.y + box.halfSize.y,
              box.centre.z + box.halfSize.z);
  tF32 ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
  tF32 m = ex;
  if (fabsf(ex) <= fabsf(ey)) m = ey;
  if (fabsf(ez) > fabsf(m)) m = ez;
  frame.x = lo.x;
  frame.y = lo.y;
  frame.z = lo.z;
  frame.w = 1.0f / m;
}

void tKdTree::NormalizePoint(const tVector4& frame, tVector3& out, const tVector3& p) {
  // NaN lands on 0, so a bad point can never reach the integer conversion of the grid.
  auto clamp01 = [](tF32 v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); };
  out.x = clamp01((p.x - frame.x) * frame.w);
  out.y = clamp01((p.y - frame.y) * frame.w);
  out.z = clamp01((p.z - frame.z) * frame.w);
}
