#pragma once
// A CPU walker of the ray-tracing node words: what the ray-trace compute shader is to do, in
// plain C++, so that the words can be checked by tracing them. It knows nothing of the builder:
// it reads only the 32-bit words of one buffer (a tree with its subtree copies) and a map from
// subtree keys to the root units of their copies.
//
// A walk starts in the unit cube of a tree, descends from the root to the leaf holding the
// entry point (one inner node decides two levels), tests the leaf's triangles or recurses into
// its instances, and leaves through the exit face's rope until a hit lies inside the current
// leaf or a rope is 0.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

struct tWalkHit {
  bool hit = false;
  float t = INFINITY;
  uint32_t recordUnit = 0;  // unit of the hit triangle's shading record in the buffer
  uint32_t entryUnit = 0;   // unit of its leaf entry
  float u = 0, v = 0;       // the hit in the triangle: A + u (B - A) + v (C - A)
  // Unit quaternion (x, y, z, w) from the walked tree's space to the hit subtree's.
  float rotation[4] = {0, 0, 0, 1};
};

class tRaytraceWalker {
 public:
  tRaytraceWalker(const std::vector<uint32_t>& words) : w(words) {}

  const std::vector<uint32_t>& w;
  std::map<uint32_t, uint32_t> roots;  // subtree key -> root unit of its copy
  bool broken = false;                 // an offset left the buffer, or a walk did not end
  uint64_t steps = 0;                  // leaves visited, over all walks

  // The ray o + t d in the unit cube of the tree rooted at rootUnit; hits with 0 <= t < tMax.
  tWalkHit Walk(uint32_t rootUnit, bool meshLevel, const float o[3], const float d[3], float tMax) {
    tWalkHit best;
    best.t = tMax;
    float t0 = 0.0f, t1 = tMax;
    for (int a = 0; a < 3; a++) {
      if (d[a] == 0.0f) {
        if (o[a] < 0.0f || o[a] > 1.0f) return Miss();
        continue;
      }
      float ta = (0.0f - o[a]) / d[a], tb = (1.0f - o[a]) / d[a];
      if (ta > tb) std::swap(ta, tb);
      t0 = std::max(t0, ta);
      t1 = std::min(t1, tb);
    }
    if (t0 > t1) return Miss();
    float p[3];
    for (int a = 0; a < 3; a++) p[a] = o[a] + t0 * d[a];
    uint32_t node = Descend(rootUnit, p, d);
    for (int guard = 0; guard < 1000000; guard++) {
      if (broken) return Miss();
      steps++;
      // The leaf: at instance level its records come first and the header follows them.
      uint32_t header = node, count = 0;
      if (!meshLevel) {
        while (In(header) && (w[header * 4] & 0x40000000u)) header += 2;
        if (!In(header)) return Broken();
        count = (header - node) / 2;
        if ((w[header * 4] >> 16) != count) return Broken();
      } else {
        count = w[header * 4] >> 16;
        if (!In(header + 1 + 4 * count)) return Broken();
      }
      const uint32_t* h = &w[header * 4];
      const uint32_t mn[3] = {(h[0] >> 2) & 0x3FFF, (h[4] >> 2) & 0x3FFF, h[4] >> 18};
      uint32_t mx[3];
      int32_t rope[6];
      for (int a = 0; a < 3; a++) {
        mx[a] = (h[1 + a] & 0xFF) << 6 | (h[5 + a] & 0xFF) >> 2;
        rope[2 * a] = int32_t(h[1 + a]) >> 8;
        rope[2 * a + 1] = int32_t(h[5 + a]) >> 8;
      }
      for (uint32_t j = 0; j < count; j++) {
        if (meshLevel)
          TestTriangle(header + 2 + 4 * j, o, d, best);
        else
          TestInstance(node + 2 * j, o, d, best);
      }
      // Leave through the nearest face of the leaf's cell.
      float tExit = INFINITY;
      int face = -1;
      for (int a = 0; a < 3; a++) {
        if (d[a] == 0.0f) continue;
        const float bound = (d[a] > 0 ? mx[a] : mn[a]) * (1.0f / 16383.0f);
        const float t = (bound - o[a]) / d[a];
        if (t < tExit) tExit = t, face = 2 * a + (d[a] > 0);
      }
      if (face < 0 || (best.hit && best.t <= tExit) || tExit >= best.t) return best;
      if (rope[face] == 0) return best;
      for (int a = 0; a < 3; a++) p[a] = o[a] + tExit * d[a];
      const int axis = face / 2;
      p[axis] = ((face & 1) ? mx[axis] : mn[axis]) * (1.0f / 16383.0f);
      const int64_t next = int64_t(header) + rope[face];
      if (next < 0 || !In(uint32_t(next))) return Broken();
      node = Descend(uint32_t(next), p, d);
    }
    return Broken();
  }

 private:
  bool In(uint64_t unit) const { return (unit + 1) * 4 <= w.size(); }
  tWalkHit Miss() { return tWalkHit(); }
  tWalkHit Broken() {
    broken = true;
    return tWalkHit();
  }
  static float F(uint32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
  }
  // On a split plane the ray goes to the side it is heading for.
  static bool Upper(uint32_t splitWord, const float p[3], const float d[3]) {
    const uint32_t axis = splitWord & 3;
    const float s = ((splitWord >> 4) & 0xFFFF) * (1.0f / 16383.0f);
    return p[axis] > s || (p[axis] == s && d[axis] >= 0.0f);
  }
  uint32_t Descend(uint32_t n, const float p[3], const float d[3]) {
    while (In(n + 1) && (w[n * 4] & 0x80000000u)) {
      const uint32_t* q = &w[n * 4];
      const bool up = Upper(q[1], p, d);
      const bool up2 = Upper(up ? q[2] : q[3], p, d);
      const uint32_t rel = up ? (up2 ? q[4] : q[5]) : (up2 ? q[6] : q[7]);
      if (rel == 0 || !In(uint64_t(n) + rel)) {
        broken = true;
        return n;
      }
      n += rel;
    }
    if (!In(n + 1)) broken = true;
    return n;
  }
  void TestTriangle(uint32_t entry, const float o[3], const float d[3], tWalkHit& best) {
    const uint32_t* e = &w[entry * 4];
    float r[12];
    for (int i = 0; i < 12; i++) r[i] = F(e[4 + i]);
    const float wo = r[8] * o[0] + r[9] * o[1] + r[10] * o[2] + r[11];
    const float wd = r[8] * d[0] + r[9] * d[1] + r[10] * d[2];
    if (wd == 0.0f) return;
    const float t = -wo / wd;
    if (!(t >= 0.0f && t < best.t)) return;
    const float p[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
    const float u = r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3];
    const float v = r[4] * p[0] + r[5] * p[1] + r[6] * p[2] + r[7];
    if (u < 0.0f || v < 0.0f || u + v > 1.0f) return;
    const uint32_t rel = e[0] & ~1u;
    if (rel > entry) {
      broken = true;
      return;
    }
    best.hit = true;
    best.t = t;
    best.recordUnit = entry - rel;
    best.entryUnit = entry;
    best.u = u;
    best.v = v;
  }
  // rot(q, v): the vector part of q (v, 0) q*, for a unit q = (u, qw).
  static void Rotate(const float u[3], float qw, const float v[3], float out[3]) {
    const float c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                        u[0] * v[1] - u[1] * v[0]};
    const float cc[3] = {u[1] * c[2] - u[2] * c[1], u[2] * c[0] - u[0] * c[2],
                         u[0] * c[1] - u[1] * c[0]};
    for (int a = 0; a < 3; a++) out[a] = v[a] + 2.0f * (qw * c[a] + cc[a]);
  }
  void TestInstance(uint32_t unit, const float o[3], const float d[3], tWalkHit& best) {
    const uint32_t* r = &w[unit * 4];
    const uint32_t key = r[0] & 0xFFFFFF;
    const bool mesh = (r[0] & 0x10000000u) != 0;
    auto it = roots.find(key);
    if (it == roots.end()) {
      broken = true;
      return;
    }
    const float T[3] = {F(r[1]), F(r[2]), F(r[3])}, s = F(r[4]);
    const float u[3] = {F(r[5] & ~1u), F(r[6]), F(r[7])};
    const float ww = std::sqrt(std::max(0.0f, 1.0f - u[0] * u[0] - u[1] * u[1] - u[2] * u[2]));
    const float qw = (r[5] & 1) ? -ww : ww;
    const float ot[3] = {o[0] + T[0], o[1] + T[1], o[2] + T[2]};
    float os[3], ds[3];
    Rotate(u, qw, ot, os);
    Rotate(u, qw, d, ds);
    for (int a = 0; a < 3; a++) os[a] *= s, ds[a] *= s;
    tWalkHit h = Walk(it->second, mesh, os, ds, best.t);
    if (!h.hit || !(h.t < best.t)) return;
    // First this instance's rotation, then the subtree's own.
    const float* b = h.rotation;
    const float q[4] = {b[3] * u[0] + qw * b[0] + (b[1] * u[2] - b[2] * u[1]),
                        b[3] * u[1] + qw * b[1] + (b[2] * u[0] - b[0] * u[2]),
                        b[3] * u[2] + qw * b[2] + (b[0] * u[1] - b[1] * u[0]),
                        b[3] * qw - (b[0] * u[0] + b[1] * u[1] + b[2] * u[2])};
    memcpy(h.rotation, q, sizeof q);
    best = h;
  }
};
