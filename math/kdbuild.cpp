// The two kd-tree builders: surface-area heuristic over sorted split events, and the simple
// longest-axis halving. Both work on the 14-bit grid and finish with the ropes.
#include <atomic>
#include <cstdio>
#include <thread>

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

// Radix sort of 64-bit words, 11 bits a pass, passes where every word has the same digit
// skipped. Words sort to one order whatever the method, so it gives what the merge sort gives.
void RadixSortEvents(tArray<tKdEvent>& list, tArray<tKdEvent>& scratch) {
  constexpr tU32 kBits = 11, kDigits = 6, kBuckets = 1u << kBits;
  const tU32 n = list.count;
  tU32 counts[kDigits][kBuckets] = {};
  const tKdEvent* in = list.Data();
  for (tU32 i = 0; i < n; i++)
    for (tU32 d = 0; d < kDigits; d++) counts[d][(in[i] >> (d * kBits)) & (kBuckets - 1)]++;
  scratch.Resize(n);
  tKdEvent* src = list.Data();
  tKdEvent* dst = scratch.Data();
  for (tU32 d = 0; d < kDigits; d++) {
    tU32* c = counts[d];
    const tU32 shift = d * kBits;
    if (c[(src[0] >> shift) & (kBuckets - 1)] == n) continue;
    tU32 sum = 0;
    for (tU32 b = 0; b < kBuckets; b++) {
      const tU32 t = c[b];
      c[b] = sum;
      sum += t;
    }
    for (tU32 i = 0; i < n; i++) dst[c[(src[i] >> shift) & (kBuckets - 1)]++] = src[i];
    tKdEvent* t = src;
    src = dst;
    dst = t;
  }
  if (src != list.Data()) tMemCopy(list.Data(), src, n * sizeof(tKdEvent));
}

// Merge sort of 64-bit words with a scratch buffer; long lists go to the radix sort.
void SortEvents(tArray<tKdEvent>& list, tArray<tKdEvent>& scratch) {
  tU32 n = list.count;
  if (n < 2) return;
  if (n >= 4096) {
    RadixSortEvents(list, scratch);
    return;
  }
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

// What every thread of one surface-area build shares; read-only but for the counters.
struct tKdSahShared {
  const tKdTree* src;  // the primitives; the main thread writes the tree's node arrays
  tKdClipCallback clip;
  tU32 ct;  // traversal cost
  tU32 maxDepth;
  tU64 minPrims;
  const tU32* weights;  // quantised weight per primitive
  tU32 maxThreads;
  // With more than one thread nothing is logged while building: a limit only stops the build
  // (it is then redone on one thread, which logs what the single-threaded order meets) and the
  // depth warnings are counted and written at the end.
  bool quiet;
  std::atomic<tU32> running;  // threads building a subtree now
  std::atomic<tU32> depthWarnings;
};

// One thread's state: where its nodes go and its scratch. The main thread writes into the tree
// itself, in the order of the single-threaded build; a subtree built on another thread goes to
// a fragment of its own (a tree used only for its node arrays) that is appended when done.
struct tKdSahWork {
  tKdSahWork(tKdSahShared& shared, tKdTree& output, tU32 primCount)
      : sh(&shared), out(&output), classes(primCount) {
    blocks = new tDepthBlock[shared.maxDepth ? shared.maxDepth : 1];
  }
  ~tKdSahWork() { delete[] blocks; }
  tKdSahWork(const tKdSahWork&) = delete;
  tKdSahWork& operator=(const tKdSahWork&) = delete;

  tKdSahShared* sh;
  tKdTree* out;
  tSideLists newLeft, newRight;  // events of straddling primitives, per side
  tArray<tKdEvent> scratch[3];   // per axis, so the axes can be worked on at once
  tArray<tU32> leafList;         // primitives of the leaf being made
  tArray<tU8> classes;           // per primitive: 3 left only, 4 right only, 5 both
  tDepthBlock* blocks;           // one per depth level
};

enum : tU8 { kLeftOnly = 3, kRightOnly = 4, kBoth = 5 };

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
void MergeEvents(const tArray<tKdEvent>& from, const tArray<tU8>& classes, tU8 keep,
                 const tArray<tKdEvent>& added, tArray<tKdEvent>& out) {
  out.Resize(from.count + added.count);  // an upper bound; trimmed below
  tKdEvent* o = out.Data();
  const tKdEvent* f = from.Data();
  const tKdEvent* a = added.Data();
  const tU8* cls = classes.Data();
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

// Events per list above which the three axes of one node are worked on by three threads.
constexpr tU32 kParallelAxesEvents = 1u << 15;
// Primitives in a subtree below which it is not worth a thread of its own.
constexpr tU64 kForkPrims = 1024;

// Runs f(0), f(1), f(2); on three threads when asked. Each axis touches only its own lists.
template <class F>
void ForEachAxis(bool parallel, F f) {
  if (!parallel) {
    for (tU32 a = 0; a < 3; a++) f(a);
    return;
  }
  std::thread t1([&] { f(1); });
  std::thread t2([&] { f(2); });
  f(0);
  t1.join();
  t2.join();
}

bool TryTakeThread(tKdSahShared& sh) {
  tU32 r = sh.running.load();
  while (r < sh.maxThreads)
    if (sh.running.compare_exchange_weak(r, r + 1)) return true;
  return false;
}

// Node appends with AddLeaf's and AddInterior's limits, flagged without a log line when quiet.
tU32 AddLeafTo(tKdSahWork& w, const tVector3i& lo, const tVector3i& hi, const tU32* list,
               tU32 count) {
  tKdTree& out = *w.out;
  if (w.sh->quiet && (count > tKdTree::kMaxLeafPrims || out.nodes.count >= tKdTree::kMaxNodes ||
                      out.leaves.count >= tKdTree::kMaxLeaves ||
                      tU64(out.leafPrims.count) + count > tKdTree::kMaxLeafPrimEntries)) {
    out.overflow = true;
    return 0;
  }
  return out.AddLeaf(lo, hi, list, count);
}

tU32 AddInteriorTo(tKdSahWork& w, tU32 axis, tU32 split) {
  tKdTree& out = *w.out;
  if (w.sh->quiet && out.nodes.count >= tKdTree::kMaxNodes) {
    out.overflow = true;
    return 0;
  }
  return out.AddInterior(axis, split);
}

void DepthWarning(tKdSahShared& sh) {
  if (sh.quiet)
    sh.depthWarnings++;
  else
    LogMaxDepth();
}

// Appends a fragment's nodes, leaves and lists with their indices moved by what out already
// holds; returns the index of its first node, 0 with the flag set when out would overflow.
tU32 AppendFragment(tKdSahWork& w, const tKdTree& frag) {
  tKdTree& out = *w.out;
  const tU32 nodeBase = out.nodes.count, leafBase = out.leaves.count;
  const tU32 listBase = out.leafPrims.count;
  if (tU64(nodeBase) + frag.nodes.count > tKdTree::kMaxNodes ||
      tU64(leafBase) + frag.leaves.count > tKdTree::kMaxLeaves ||
      tU64(listBase) + frag.leafPrims.count > tKdTree::kMaxLeafPrimEntries) {
    out.overflow = true;
    return 0;
  }
  out.nodes.Resize(nodeBase + frag.nodes.count);
  tKdNode* dst = out.nodes.Data() + nodeBase;
  for (tU32 i = 0; i < frag.nodes.count; i++) {
    const tKdNode n = frag.nodes[i];
    if (tKdTree::IsLeaf(n)) {
      dst[i] = tKdNode(1) | tKdNode(tKdTree::LeafCount(n)) << 1 |
               tKdNode(tKdTree::LeafRecord(n) + leafBase) << 21 |
               tKdNode(tKdTree::LeafFirst(n) + listBase) << 42;
    } else {
      dst[i] = (n & ((tKdNode(1) << 22) - 1)) | tKdNode(tKdTree::Left(n) + nodeBase) << 22 |
               tKdNode(tKdTree::Right(n) + nodeBase) << 43;
    }
  }
  out.leaves.Resize(leafBase + frag.leaves.count);
  tMemCopy(out.leaves.Data() + leafBase, frag.leaves.Data(), frag.leaves.count * sizeof(tKdLeaf));
  out.leafPrims.Resize(listBase + frag.leafPrims.count);
  tMemCopy(out.leafPrims.Data() + listBase, frag.leafPrims.Data(),
           frag.leafPrims.count * sizeof(tU32));
  return nodeBase;
}

tU32 BuildSahNode(tKdSahWork& w, tU32 d, tVector3i lo, tVector3i hi, tU64 W, tU64 n,
                  tArray<tKdEvent>* lists) {
  tKdSahShared& sh = *w.sh;
  tKdTree& tree = *w.out;
  if (tree.overflow) return 0;
  tU32 index = tree.nodes.count;
  if (d + 1 == sh.maxDepth) DepthWarning(sh);
  const bool parallelAxes = sh.maxThreads >= 3 && lists[0].count >= kParallelAxesEvents;

  tSplit sp = {0, -1, 0, false};
  tU64 A = 0;
  if (d < sh.maxDepth && W > 0 && n > sh.minPrims) {
    tU64 e[3] = {tU64(hi.x - lo.x), tU64(hi.y - lo.y), tU64(hi.z - lo.z)};
    A = e[0] * e[1] + e[1] * e[2] + e[2] * e[0];
    sp.best = W * A;
    // Each axis from the same start; taking an axis only when strictly better than the ones
    // before picks the split the axes in turn would.
    tSplit axisSplit[3];
    ForEachAxis(parallelAxes, [&](tU32 a) {
      axisSplit[a] = sp;
      if (e[a] == 0 || lists[a].count == 0) return;
      tU32 e1 = tU32(e[(a + 1) % 3]), e2 = tU32(e[(a + 2) % 3]);
      tU32 B = e1 + e2;
      tU32 C = e1 * e2 - B * tU32(lo[a]);
      tU32 D = e1 * e2 + B * tU32(hi[a]);
      FindBestSplit(lists[a], a, W, B, C, D, axisSplit[a]);
    });
    for (tU32 a = 0; a < 3; a++)
      if (axisSplit[a].axis >= 0 && axisSplit[a].best < sp.best) sp = axisSplit[a];
    if (sp.axis >= 0 && tU64(sh.ct) * A + sp.best >= W * A) sp.axis = -1;
  }

  if (sp.axis < 0) {
    w.leafList.Clear();
    for (tKdEvent e : lists[0])
      if (EvType(e) != kEnd) w.leafList.Append(EvPrim(e));
    return AddLeafTo(w, lo, hi, w.leafList.Data(), w.leafList.count) == index ? index : 0;
  }

  const tU32 a = tU32(sp.axis), s = sp.pos;
  AddInteriorTo(w, a, s);
  if (tree.overflow) return 0;

  // Classify every primitive by its start or planar event on the split axis.
  const tU32 T = s * 4 + (sp.planarRight ? 0 : 2);
  tU64 WL = 0, WR = 0, NLc = 0, NRc = 0;
  for (tKdEvent e : lists[a]) {
    if (EvType(e) == kEnd) continue;
    tU32 prim = EvPrim(e);
    tU8 c = EvKeyA(e) <= T ? kLeftOnly : (EvKeyB(e) < T ? kBoth : kRightOnly);
    w.classes[prim] = c;
    if (c == kLeftOnly) {
      WL += sh.weights[prim];
      NLc++;
    } else if (c == kRightOnly) {
      WR += sh.weights[prim];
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
    const tKdPrimitive& pr = sh.src->prims[prim];
    tU32 wt = sh.weights[prim];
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
      if (sh.clip) {
        tVector3 cl(tKdGridToUnit(tI32(blo[0])), tKdGridToUnit(tI32(blo[1])),
                    tKdGridToUnit(tI32(blo[2])));
        tVector3 ch(tKdGridToUnit(tI32(bhi[0])), tKdGridToUnit(tI32(bhi[1])),
                    tKdGridToUnit(tI32(bhi[2])));
        if (!sh.clip(*sh.src, prim, cl, ch)) continue;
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
  ForEachAxis(parallelAxes, [&](tU32 b) {
    SortEvents(w.newLeft.axis[b], w.scratch[b]);
    SortEvents(w.newRight.axis[b], w.scratch[b]);
    MergeEvents(lists[b], w.classes, kLeftOnly, w.newLeft.axis[b], blk.left.axis[b]);
    MergeEvents(lists[b], w.classes, kRightOnly, w.newRight.axis[b], blk.right.axis[b]);
  });

  tVector3i leftHi = hi, rightLo = lo;
  leftHi[a] = tI32(s);
  rightLo[a] = tI32(s);
  // The subtrees are independent: the right one may be built on another thread into a
  // fragment while this thread writes the left one in place; the fragment then follows it,
  // exactly where the single-threaded build would have written the same nodes.
  if (NLc >= kForkPrims && NRc >= kForkPrims && TryTakeThread(sh)) {
    tKdTree fragment;
    std::thread worker([&] {
      tKdSahWork aside(sh, fragment, w.classes.count);
      BuildSahNode(aside, d + 1, rightLo, hi, WR, NRc, blk.right.axis);
      sh.running--;
    });
    const tU32 left = BuildSahNode(w, d + 1, lo, leftHi, WL, NLc, blk.left.axis);
    sh.running--;  // waiting frees this thread's place for another subtree
    worker.join();
    sh.running++;
    if (fragment.overflow) tree.overflow = true;
    if (tree.overflow) return 0;
    const tU32 right = AppendFragment(w, fragment);
    if (tree.overflow) return 0;
    tree.SetChildren(index, left, right);
    return index;
  }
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

namespace {

// One surface-area build over the filled tree on up to `threads` threads; returns the number of
// depth warnings a quiet (multi-threaded) build held back.
tU32 RunSahBuild(tKdTree& tree, tU32 maxDepth, tU64 minPrims, tKdClipCallback clip, tU32 threads) {
  const tU32 n = tree.primCount;
  tKdSahShared sh;
  sh.src = &tree;
  sh.clip = clip;
  sh.maxDepth = maxDepth;
  sh.minPrims = minPrims;
  sh.maxThreads = threads;
  sh.quiet = threads > 1;
  sh.running = 1;
  sh.depthWarnings = 0;

  tF32 maxW = 1.0f;
  for (tU32 i = 0; i < n; i++)
    if (tree.prims[i].weight > maxW) maxW = tree.prims[i].weight;
  tF32 scale = 255.0f / maxW;
  sh.ct = tU32(scale);
  tArray<tU32> weights(n);
  tU64 W = 0;
  for (tU32 i = 0; i < n; i++) {
    tF32 sw = scale * tree.prims[i].weight;
    tI32 q = sw >= 255.0f ? 255 : (sw >= 1.0f ? tI32(sw) : 1);  // NaN and negatives give 1
    weights[i] = tU32(q);
    W += tU32(q);
  }
  sh.weights = weights.Data();

  tKdSahWork w(sh, tree, n);
  tArray<tKdEvent> root[3];
  ForEachAxis(threads >= 3 && 2 * tU64(n) >= kParallelAxesEvents, [&](tU32 a) {
    root[a].Reserve(2 * n);
    for (tU32 i = 0; i < n; i++)
      AppendEvents(root[a], i, weights[i], tree.prims[i].Lo(a), tree.prims[i].Hi(a));
    SortEvents(root[a], w.scratch[a]);
  });

  BuildSahNode(w, 0, tree.rootMin, tree.rootMax, W, n, root);
  return sh.depthWarnings;
}

}  // namespace

bool tKdTreeGeneratorSah::Generate(tKdTree& tree, tU32 maxDepth, tU64 minPrims,
                                   tKdClipCallback clip, tU32 threads) {
  ClearTree(tree);
  tree.overflow = false;
  if (tree.primCount > kMaxPrimitives)
    return RefuseBuild(tree, "more primitives than the 20-bit event numbers hold");
  if (maxDepth > tKdTree::kMaxDepth) return RefuseBuild(tree, "maximum depth above 255");
  if (threads == 0) threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;

  tU32 warnings = RunSahBuild(tree, maxDepth, minPrims, clip, threads);
  if (threads > 1) {
    if (tree.overflow) {
      // Redone on one thread, which logs the warnings and the limit in the order met.
      ClearTree(tree);
      tree.overflow = false;
      RunSahBuild(tree, maxDepth, minPrims, clip, 1);
    } else {
      for (tU32 i = 0; i < warnings; i++) LogMaxDepth();
    }
  }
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
