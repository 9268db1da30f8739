// The two kd-tree builders: surface-area heuristic over sorted split events, and the simple
// longest-axis halving. Both work on the 14-bit grid and finish with the ropes.
#include <cstdio>

#include "math/kdtree.hpp"
#include "system/log.hpp"

namespace {

// Event word: bits 0-19 primitive, 20-31 weight, 32-47 key A, 48-63 key B (position * 4 + type;
// type 0 end, 1 planar, 2 start), so unsigned order is position, then end, planar, start.
typedef tU64 tKdEvent;
enum : tU32 { kEnd = 0, kPlanar = 1, kStart = 2 };

inline tKdEvent MakeEvent(tU32 prim, tU32 weight, tU32 keyA, tU32 keyB) {
  return tKdEvent(prim) | tKdEvent(weight) << 20 | tKdEvent(keyA) << 32 | tKdEvent(keyB) << 48;
}
inline tU32 EvPrim(tKdEvent e) { return tU32(e) & 0xFFFFF; }
inline tU32 EvWeight(tKdEvent e) { return tU32(e >> 20) & 0xFFF; }
inline tU32 EvKeyA(tKdEvent e) { return tU32(e >> 32) & 0xFFFF; }
inline tU32 EvKeyB(tKdEvent e) { return tU32(e >> 48); }
inline tU32 EvType(tKdEvent e) { return EvKeyB(e) & 3; }
inline tU32 EvPos(tKdEvent e) { return EvKeyB(e) >> 2; }

// Appends the events of one primitive's grid interval [lo, hi] on one axis.
void AppendEvents(tArray<tKdEvent>& list, tU32 prim, tU32 w, tU32 lo, tU32 hi) {
  if (lo == hi) {
    list.Append(MakeEvent(prim, w, lo * 4 + kPlanar, lo * 4 + kPlanar));
  } else {
    list.Append(MakeEvent(prim, w, hi * 4 + 0, lo * 4 + kStart));
    list.Append(MakeEvent(prim, w, 2, hi * 4 + kEnd));
  }
}

// Merge sort of 64-bit words with a scratch buffer.
void SortEvents(tArray<tKdEvent>& list, tArray<tKdEvent>& scratch) {
  tU32 n = list.count;
  if (n < 2) return;
  scratch.Resize(n);
  tKdEvent* src = list.Data();
  tKdEvent* dst = scratch.Data();
  for (tU32 width = 1; width < n; width *= 2) {
    for (tU32 i = 0; i < n; i += 2 * width) {
      tU32 mid = i + width < n ? i + width : n;
      tU32 end = i + 2 * width < n ? i + 2 * width : n;
      tU32 a = i, b = mid, o = i;
      while (a < mid && b < end) dst[o++] = src[b] < src[a] ? src[b++] : src[a++];
      while (a < mid) dst[o++] = src[a++];
      while (b < end) dst[o++] = src[b++];
    }
    tKdEvent* t = src;
    src = dst;
    dst = t;
  }
  if (src != list.Data()) tMemCopy(list.Data(), src, n * sizeof(tKdEvent));
}

void ClearTree(tKdTree& tree) {
  tree.nodes.Clear();
  tree.leaves.Clear();
  tree.leafPrims.Clear();
}

void LogMaxDepth() { tWriteLog("WARNING: max depth almost reached"); }

struct tSideLists {
  tArray<tKdEvent> axis[3];
};

struct tDepthBlock {
  tSideLists left, right;
};

struct tKdSahWork {
  tKdTree* tree;
  tKdClipCallback clip;
  tU32 ct;  // traversal cost
  tU32 maxDepth;
  tU64 minPrims;
  tSideLists newLeft, newRight;  // events of straddling primitives, per side
  tArray<tKdEvent> scratch;
  tArray<tU32> weights;   // quantised weight per primitive
  tArray<tU32> leafList;  // primitives of the leaf being made
  tArray<tU64> classes;   // 3 left only, 4 right only, 5 both
  tDepthBlock* blocks;    // one per depth level
};

enum : tU64 { kLeftOnly = 3, kRightOnly = 4, kBoth = 5 };

struct tSplit {
  tU64 best;
  tI32 axis;
  tU32 pos;
  bool planarRight;
};

void FindBestSplit(const tArray<tKdEvent>& list, tU32 a, tU64 W, tU32 B, tU32 C, tU32 D,
                   tSplit& sp) {
  tU64 NL = 0, NR = W;
  tU32 i = 0, n = list.count;
  while (i < n) {
    tU32 p = EvPos(list[i]);
    tU64 Pe = 0, Pp = 0, Ps = 0;
    while (i < n && EvPos(list[i]) == p) {
      tU32 t = EvType(list[i]);
      tU32 w = EvWeight(list[i]);
      if (t == kEnd)
        Pe += w;
      else if (t == kPlanar)
        Pp += w;
      else
        Ps += w;
      i++;
    }
    tU64 AL = tU32(C + B * p), AR = tU32(D - B * p);
    NR -= Pe + Pp;
    tU64 costLeft = AL * (NL + Pp) + AR * NR;
    tU64 costRight = AL * NL + AR * (NR + Pp);
    tU64 cost = costRight < costLeft ? costRight : costLeft;
    if (cost < sp.best) {
      sp.best = cost;
      sp.axis = tI32(a);
      sp.pos = p;
      sp.planarRight = costRight < costLeft;
    }
    NL += Pp + Ps;
  }
}

// Events of the primitives with class `keep` from `from`, merged with the sorted `added`.
void MergeEvents(const tArray<tKdEvent>& from, const tArray<tU64>& classes, tU64 keep,
                 const tArray<tKdEvent>& added, tArray<tKdEvent>& out) {
  out.Resize(from.count + added.count);  // an upper bound; trimmed below
  tKdEvent* o = out.Data();
  const tKdEvent* f = from.Data();
  const tKdEvent* a = added.Data();
  const tU64* cls = classes.Data();
  tU32 i = 0, j = 0, n = 0;
  while (i < from.count) {
    tKdEvent e = f[i++];
    if (cls[EvPrim(e)] != keep) continue;
    while (j < added.count && a[j] < e) o[n++] = a[j++];
    o[n++] = e;
  }
  while (j < added.count) o[n++] = a[j++];
  out.count = n;
}

tU32 BuildSahNode(tKdSahWork& w, tU32 d, tVector3i lo, tVector3i hi, tU64 W, tU64 n,
                  tArray<tKdEvent>* lists) {
  tKdTree& tree = *w.tree;
  if (tree.overflow) return 0;
  tU32 index = tree.nodes.count;
  if (d + 1 == w.maxDepth) LogMaxDepth();

  tSplit sp = {0, -1, 0, false};
  tU64 A = 0;
  if (d < w.maxDepth && W > 0 && n > w.minPrims) {
    tU64 e[3] = {tU64(hi.x - lo.x), tU64(hi.y - lo.y), tU64(hi.z - lo.z)};
    A = e[0] * e[1] + e[1] * e[2] + e[2] * e[0];
    sp.best = W * A;
    for (tU32 a = 0; a < 3; a++) {
      if (e[a] == 0 || lists[a].count == 0) continue;
      tU32 e1 = tU32(e[(a + 1) % 3]), e2 = tU32(e[(a + 2) % 3]);
      tU32 B = e1 + e2;
      tU32 C = e1 * e2 - B * tU32(lo[a]);
      tU32 D = e1 * e2 + B * tU32(hi[a]);
      FindBestSplit(lists[a], a, W, B, C, D, sp);
    }
    if (sp.axis >= 0 && tU64(w.ct) * A + sp.best >= W * A) sp.axis = -1;
  }

  if (sp.axis < 0) {
    w.leafList.Clear();
    for (tKdEvent e : lists[0])
      if (EvType(e) != kEnd) w.leafList.Append(EvPrim(e));
    return tree.AddLeaf(lo, hi, w.leafList.Data(), w.leafList.count) == index ? index : 0;
  }

  const tU32 a = tU32(sp.axis), s = sp.pos;
  tree.AddInterior(a, s);
  if (tree.overflow) return 0;

  // Classify every primitive by its start or planar event on the split axis.
  const tU32 T = s * 4 + (sp.planarRight ? 0 : 2);
  tU64 WL = 0, WR = 0, NLc = 0, NRc = 0;
  for (tKdEvent e : lists[a]) {
    if (EvType(e) == kEnd) continue;
    tU32 prim = EvPrim(e);
    tU64 c = EvKeyA(e) <= T ? kLeftOnly : (EvKeyB(e) < T ? kBoth : kRightOnly);
    w.classes[prim] = c;
    if (c == kLeftOnly) {
      WL += w.weights[prim];
      NLc++;
    } else if (c == kRightOnly) {
      WR += w.weights[prim];
      NRc++;
    }
  }

  for (tU32 b = 0; b < 3; b++) {
    w.newLeft.axis[b].Clear();
    w.newRight.axis[b].Clear();
  }
  for (tKdEvent e : lists[a]) {
    if (EvType(e) == kEnd) continue;
    tU32 prim = EvPrim(e);
    if (w.classes[prim] != kBoth) continue;
    const tKdPrimitive& pr = tree.prims[prim];
    tU32 wt = w.weights[prim];
    for (tU32 side = 0; side < 2; side++) {
      tU32 blo[3], bhi[3];
      for (tU32 b = 0; b < 3; b++) {
        tU32 pl = pr.Lo(b), ph = pr.Hi(b);
        blo[b] = pl > tU32(lo[b]) ? pl : tU32(lo[b]);
        bhi[b] = ph < tU32(hi[b]) ? ph : tU32(hi[b]);
      }
      if (side == 0) {
        if (bhi[a] > s) bhi[a] = s;
      } else {
        if (blo[a] < s) blo[a] = s;
      }
      if (w.clip) {
        tVector3 cl(tKdGridToUnit(tI32(blo[0])), tKdGridToUnit(tI32(blo[1])),
                    tKdGridToUnit(tI32(blo[2])));
        tVector3 ch(tKdGridToUnit(tI32(bhi[0])), tKdGridToUnit(tI32(bhi[1])),
                    tKdGridToUnit(tI32(bhi[2])));
        if (!w.clip(tree, prim, cl, ch)) continue;
        const tF32 l3[3] = {cl.x, cl.y, cl.z}, h3[3] = {ch.x, ch.y, ch.z};
        for (tU32 b = 0; b < 3; b++) {
          blo[b] = tKdQuantizeLower(l3[b]);
          bhi[b] = tKdQuantizeUpper(h3[b]);
          if (bhi[b] < blo[b]) bhi[b] = blo[b];  // a callback's inverted box stays inside
        }
      }
      tSideLists& out = side == 0 ? w.newLeft : w.newRight;
      for (tU32 b = 0; b < 3; b++) AppendEvents(out.axis[b], prim, wt, blo[b], bhi[b]);
      if (side == 0) {
        WL += wt;
        NLc++;
      } else {
        WR += wt;
        NRc++;
      }
    }
  }

  tDepthBlock& blk = w.blocks[d];
  for (tU32 b = 0; b < 3; b++) {
    SortEvents(w.newLeft.axis[b], w.scratch);
    SortEvents(w.newRight.axis[b], w.scratch);
    MergeEvents(lists[b], w.classes, kLeftOnly, w.newLeft.axis[b], blk.left.axis[b]);
    MergeEvents(lists[b], w.classes, kRightOnly, w.newRight.axis[b], blk.right.axis[b]);
  }

  tVector3i leftHi = hi, rightLo = lo;
  leftHi[a] = tI32(s);
  rightLo[a] = tI32(s);
  tU32 left = BuildSahNode(w, d + 1, lo, leftHi, WL, NLc, blk.left.axis);
  tU32 right = BuildSahNode(w, d + 1, rightLo, hi, WR, NRc, blk.right.axis);
  if (tree.overflow) return 0;
  tree.SetChildren(index, left, right);
  return index;
}

bool RefuseBuild(tKdTree& tree, const char* why) {
  char msg[200];
  snprintf(msg, sizeof msg, "kd-tree: build refused: %s", why);
  tWriteLog(msg);
  ClearTree(tree);
  return false;
}

bool FinishBuild(tKdTree& tree) {
  if (tree.overflow) {
    ClearTree(tree);
    return false;
  }
  const tU32 zero[6] = {0, 0, 0, 0, 0, 0};
  tree.ComputeRopes(0, zero, tree.rootMin, tree.rootMax);
  tree.MeasureCellSlack();
  return true;
}

struct tKdSimpleWork {
  tKdTree* tree;
  tU32 maxDepth;
  tU32 maxLeafSize;
  tArray<tU32>* left;  // one pair of index lists per depth level
  tArray<tU32>* right;
};

void BuildSimpleNode(tKdSimpleWork& w, tU32 d, tVector3i lo, tVector3i hi, const tU32* list,
                     tU32 n) {
  tKdTree& tree = *w.tree;
  if (tree.overflow) return;
  if (d + 1 == w.maxDepth) LogMaxDepth();
  if (n > w.maxLeafSize && d < w.maxDepth) {
    tU32 a = 0;
    if (hi.y - lo.y > hi.x - lo.x) a = 1;
    if (hi.z - lo.z > hi[a] - lo[a]) a = 2;
    tI32 s = (lo[a] + hi[a]) / 2;
    tArray<tU32>& L = w.left[d];
    tArray<tU32>& R = w.right[d];
    L.Clear();
    R.Clear();
    for (tU32 i = 0; i < n; i++) {
      const tKdPrimitive& p = tree.prims[list[i]];
      if (tI32(p.Lo(a)) <= s) L.Append(list[i]);
      if (tI32(p.Hi(a)) >= s) R.Append(list[i]);
    }
    tU32 minSide = L.count < R.count ? L.count : R.count;
    if (tU64(L.count) + R.count < 2ull * n && minSide <= (3 * tU64(n)) / 4 && s != lo[a] &&
        s != hi[a]) {
      tU32 index = tree.AddInterior(a, tU32(s));
      if (tree.overflow) return;
      tVector3i leftHi = hi, rightLo = lo;
      leftHi[a] = s;
      rightLo[a] = s;
      BuildSimpleNode(w, d + 1, lo, leftHi, L.Data(), L.count);
      tU32 right = tree.nodes.count;
      BuildSimpleNode(w, d + 1, rightLo, hi, R.Data(), R.count);
      if (!tree.overflow) tree.SetChildren(index, index + 1, right);
      return;
    }
  }
  tree.AddLeaf(lo, hi, list, n);
}

}  // namespace

bool tKdTreeGeneratorSah::Generate(tKdTree& tree, tU32 maxDepth, tU64 minPrims,
                                   tKdClipCallback clip) {
  ClearTree(tree);
  tree.overflow = false;
  if (tree.primCount > (1u << 20))
    return RefuseBuild(tree, "more primitives than the 20-bit event numbers hold");
  if (maxDepth > tKdTree::kMaxDepth) return RefuseBuild(tree, "maximum depth above 255");
  const tU32 n = tree.primCount;

  tKdSahWork w;
  w.tree = &tree;
  w.clip = clip;
  w.maxDepth = maxDepth;
  w.minPrims = minPrims;
  tDepthBlock* blocks = new tDepthBlock[maxDepth ? maxDepth : 1];
  w.blocks = blocks;

  tF32 maxW = 1.0f;
  for (tU32 i = 0; i < n; i++)
    if (tree.prims[i].weight > maxW) maxW = tree.prims[i].weight;
  tF32 scale = 255.0f / maxW;
  w.ct = tU32(scale);
  w.weights.Resize(n);
  w.classes.Resize(n);
  tU64 W = 0;
  for (tU32 i = 0; i < n; i++) {
    tF32 sw = scale * tree.prims[i].weight;
    tI32 q = sw >= 255.0f ? 255 : (sw >= 1.0f ? tI32(sw) : 1);  // NaN and negatives give 1
    w.weights[i] = tU32(q);
    W += tU32(q);
  }

  tArray<tKdEvent> root[3];
  for (tU32 a = 0; a < 3; a++) root[a].Reserve(2 * n);
  for (tU32 i = 0; i < n; i++)
    for (tU32 a = 0; a < 3; a++)
      AppendEvents(root[a], i, w.weights[i], tree.prims[i].Lo(a), tree.prims[i].Hi(a));
  for (tU32 a = 0; a < 3; a++) SortEvents(root[a], w.scratch);

  BuildSahNode(w, 0, tree.rootMin, tree.rootMax, W, n, root);
  delete[] blocks;
  return FinishBuild(tree);
}

bool tKdTreeGeneratorSimple::Generate(tKdTree& tree, tU32 maxDepth, tU32 maxLeafSize) {
  ClearTree(tree);
  tree.overflow = false;
  if (maxDepth > tKdTree::kMaxDepth) return RefuseBuild(tree, "maximum depth above 255");
  tArray<tU32> all(tree.primCount);
  for (tU32 i = 0; i < tree.primCount; i++) all[i] = i;
  tKdSimpleWork w;
  w.tree = &tree;
  w.maxDepth = maxDepth;
  w.maxLeafSize = maxLeafSize;
  tU32 levels = maxDepth ? maxDepth : 1;
  w.left = new tArray<tU32>[levels];
  w.right = new tArray<tU32>[levels];
  BuildSimpleNode(w, 0, tree.rootMin, tree.rootMax, all.Data(), all.count);
  delete[] w.left;
  delete[] w.right;
  return FinishBuild(tree);
}
