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
      overflow(false),
      cellSlack(kNoCellSlack) {}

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
  cellSlack = kNoCellSlack;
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
  cellSlack = kNoCellSlack;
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
  cellSlack = kNoCellSlack;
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
  cellSlack = kNoCellSlack;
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
  MeasureCellSlack();
}

void tKdTree::MeasureCellSlack() {
  cellSlack = 0;
  for (tU32 i = 0; i < nodes.count; i++) {
    tKdNode n = nodes[i];
    if (!IsLeaf(n)) continue;
    const tKdLeaf& leaf = leaves[LeafRecord(n)];
    const tU32 first = LeafFirst(n), count = LeafCount(n);
    for (tU32 j = 0; j < count; j++) {
      const tKdPrimitive& p = prims[leafPrims[first + j]];
      for (tU32 a = 0; a < 3; a++) {
        const tI32 below = leaf.cellMin[a] - tI32(p.Lo(a)), above = tI32(p.Hi(a)) - leaf.cellMax[a];
        const tI32 out = below > above ? below : above;
        if (out > tI32(cellSlack)) cellSlack = tU32(out);
      }
    }
  }
}

namespace {

// A far child waiting for its turn: the lower bound of its distance (squared, per axis and
// summed) and its position on the stack the query's description counts.
struct tNearestFar {
  tU32 node;
  tU32 depth;
  tU64 bound;  // what the k-th result is compared with
  tU64 dist;   // the widened cell's distance, the sum of axisDist
  tU64 axisDist[3];
};

// The query's traversal: near child first, each far child tested once the near subtree is done
// and skipped when the plane is at least as far as the k-th result. With kCellBound a far child
// is also skipped when its whole cell, widened by the tree's cell slack, is that far: nothing it
// holds could then be nearer, so the results are exactly those of the plane test alone.
template <bool kCellBound>
tU32 WalkNearest(const tKdTree& t, tKdNeighbour* results, tU32 k, const tI64 qlo[3],
                 const tI64 qhi[3]) {
  const tKdNode* nodes = t.nodes.Data();
  const tU32* leafPrims = t.leafPrims.Data();
  const tKdPrimitive* prims = t.prims.Data();
  const tI64 slack = t.cellSlack;
  tU64 r2 = ~tU64(0);
  tU32 found = 0;
  tNearestFar stack[tKdTree::kMaxDepth + 2];
  tU32 top = 0;
  tU32 node = 0, depth = 0;
  // Per axis the squared gap to the current cell less the slack (0 at the root: a lower bound).
  tU64 dist = 0, axisDist[3] = {0, 0, 0};
  for (;;) {
    const tKdNode n = nodes[node];
    if (!tKdTree::IsLeaf(n)) {
      const tU32 a = tKdTree::Axis(n);
      const tI64 s = tKdTree::Split(n);
      const bool nearLeft = qlo[a] < s;
      const tU32 left = tKdTree::Left(n), right = tKdTree::Right(n);
      const tU32 nearChild = nearLeft ? left : right;
      const tU32 farChild = nearLeft ? right : left;
      // Gap to the far side of the plane; never negative, as the near side holds qlo.
      const tI64 gap = nearLeft ? s - qhi[a] : qlo[a] - s;
      const tU64 gap2 = tU64(gap * gap);
      tU64 farAxis = 0, farDist = 0, bound = gap2;
      if (kCellBound) {
        const tI64 wide = gap > slack ? gap - slack : 0;
        farAxis = tU64(wide * wide);
        farDist = dist - axisDist[a] + farAxis;
        bound = farDist > gap2 ? farDist : gap2;
      }
      if (depth <= tKdTree::kMaxDepth) {
        tNearestFar& f = stack[top++];
        f.node = farChild;
        f.depth = depth;
        f.bound = bound;
        f.dist = farDist;
        f.axisDist[0] = axisDist[0];
        f.axisDist[1] = axisDist[1];
        f.axisDist[2] = axisDist[2];
        f.axisDist[a] = farAxis;
        node = nearChild;
        depth++;
        continue;
      }
      // A path deeper than any builder makes (a hand-made tree): the near child is skipped,
      // never overrun.
      if (found != k || bound < r2) {
        node = farChild;
        dist = farDist;
        axisDist[a] = farAxis;
        continue;
      }
    } else {
      const tU32* list = leafPrims + tKdTree::LeafFirst(n);
      const tU32 count = tKdTree::LeafCount(n);
      // Distances first, a block at a time and without branches, so the scattered primitive
      // loads all start before the first hard-to-predict comparison.
      constexpr tU32 kBlock = 16;
      tU64 dist2[kBlock];
      for (tU32 base = 0; base < count; base += kBlock) {
        const tU32 m = count - base < kBlock ? count - base : kBlock;
        for (tU32 i = 0; i < m; i++) {
          const tKdPrimitive& pr = prims[list[base + i]];
          tU64 d = 0;
          for (tU32 a = 0; a < 3; a++) {
            const tI64 below = tI64(pr.Lo(a)) - qhi[a], above = qlo[a] - tI64(pr.Hi(a));
            tI64 g = below > above ? below : above;
            g = g > 0 ? g : 0;
            d += tU64(g * g);
          }
          dist2[i] = d;
        }
        for (tU32 i = 0; i < m; i++) {
          const tU64 d = dist2[i];
          if (d >= r2) continue;
          // Equal distances keep the order they were found in; once k are held the k-th
          // makes room.
          tU32 j = found < k ? found : k - 1;
          found = found < k ? found + 1 : k;
          while (j > 0 && results[j - 1].dist2 > d) {
            results[j] = results[j - 1];
            j--;
          }
          results[j].dist2 = d;
          results[j].prim = list[base + i];
          if (found == k) r2 = results[k - 1].dist2;
          // k results at distance 0: nothing later can be nearer (equal ones keep the first
          // found), so a crowd of coinciding points costs k, not the whole leaf.
          if (r2 == 0) return found;
        }
      }
    }
    // The next far child that can still hold something nearer.
    for (;;) {
      if (top == 0) return found;
      const tNearestFar& f = stack[--top];
      if (found == k && f.bound >= r2) continue;
      node = f.node;
      depth = f.depth;
      dist = f.dist;
      axisDist[0] = f.axisDist[0];
      axisDist[1] = f.axisDist[1];
      axisDist[2] = f.axisDist[2];
      break;
    }
  }
}

}  // namespace

void tKdTree::FindNearest(tArray<tKdNeighbour>& results, tU32 k, const tVector3& p) const {
  if (k == 0 || nodes.count == 0) {
    results.Clear();
    return;
  }
  results.Resize(k);
  const tF32 pc[3] = {p.x, p.y, p.z};
  tI64 qlo[3], qhi[3];
  for (tU32 a = 0; a < 3; a++) {
    qlo[a] = tKdQuantizeLower(pc[a]);
    qhi[a] = tKdQuantizeUpper(pc[a]);
  }
  const tU32 found = cellSlack != kNoCellSlack
                         ? WalkNearest<true>(*this, results.Data(), k, qlo, qhi)
                         : WalkNearest<false>(*this, results.Data(), k, qlo, qhi);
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
