/*
 * Computes the expected colour of a single pixel and the number of hits its path followed. The
 * constructor sorts the hash entries into materials and mesh roots; Pixel then applies pass 1's
 * tests, finds the first ray and hands it to TracePath. That loop finds a hit with TraceWorld,
 * decodes it with HitSurface, lights it with Shade and reflects or refracts until the path ends.
 * When a dispersive material is met, Pixel traces the path again once for each colour channel. A
 * change to the shaders' offsets, thresholds or order of steps has to be repeated here, or the
 * images drift apart.
 */
#pragma once
// What the ray tracer's two passes compute, once more in plain C++: the CPU reference the
// traced images are checked against. It reads what the shaders read (the constant data after
// a Run, the node words, the hash tables, the G-buffer and the input image) and walks the
// words with the CPU walker. Textured records are not covered: the reference scenes use
// colours only (a record's diffuse, emissive and environment tiles are taken as absent).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "modules/raytracer/raytrace_ops.hpp"
#include "tests/engine/raytrace_walker.hpp"

struct tRtVec {
  float x = 0, y = 0, z = 0;
  tRtVec() = default;
  tRtVec(float a, float b, float c) : x(a), y(b), z(c) {}
  // Reads three floats only, so it can be pointed at a row of four whose last value means
  // something else.
  explicit tRtVec(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}
  tRtVec operator+(const tRtVec& o) const { return {x + o.x, y + o.y, z + o.z}; }
  tRtVec operator-(const tRtVec& o) const { return {x - o.x, y - o.y, z - o.z}; }
  tRtVec operator*(const tRtVec& o) const { return {x * o.x, y * o.y, z * o.z}; }
  tRtVec operator*(float s) const { return {x * s, y * s, z * s}; }
  tRtVec operator-() const { return {-x, -y, -z}; }
  float operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
};
inline float Dot(const tRtVec& a, const tRtVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline tRtVec Cross(const tRtVec& a, const tRtVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Saturate(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
// Replaces each bad component by 0 on its own and keeps the others: (NaN, 2, inf) becomes (0, 2,
// 0).
inline tRtVec Finite(const tRtVec& v) {
  return {std::isfinite(v.x) ? v.x : 0, std::isfinite(v.y) ? v.y : 0, std::isfinite(v.z) ? v.z : 0};
}
inline tRtVec Normalize(const tRtVec& v) { return v * (1.0f / std::sqrt(Dot(v, v))); }
inline tRtVec SafeNormalize(const tRtVec& v, const tRtVec& fallback) {
  // This is the squared length, so vectors shorter than 1e-10 take the fallback. A NaN fails the
  // comparison and takes it too.
  const float l = Dot(v, v);
  return l > 1e-20f && std::isfinite(l) ? v * (1.0f / std::sqrt(l)) : fallback;
}
// n must have unit length; it may point to either side, as the sign cancels out. (1, -1, 0) on (0,
// 1, 0) gives (1, 1, 0).
inline tRtVec Reflect(const tRtVec& d, const tRtVec& n) { return d - n * (2.0f * Dot(d, n)); }
// HLSL's refract: zero on total internal reflection.
inline tRtVec Refract(const tRtVec& i, const tRtVec& n, float eta) {
  // i and n must be unit vectors with n facing against i, so c is negative. With eta 1.5 and c =
  // -0.5, k is 1 - 2.25 * 0.75 = -0.69, which is total reflection.
  const float c = Dot(n, i);
  const float k = 1.0f - eta * eta * (1.0f - c * c);
  if (k < 0.0f) return {0, 0, 0};
  return i * eta - n * (eta * c + std::sqrt(k));
}
// Rotates v by the unit quaternion (u, w) using two cross products instead of a matrix. Negating u
// gives the inverse rotation.
inline tRtVec Rotate(const tRtVec& u, float w, const tRtVec& v) {
  const tRtVec c = Cross(u, v);
  return v + (c * w + Cross(u, c)) * 2.0f;
}

// The object keeps references to the constants and the node words, so both must outlive it. The
// hash words are read only in the constructor.
class tRaytraceReference {
 public:
  typedef tRaytraceEffect::ShaderConsts Consts;

  // words: the traced tree's node buffer; hashWords: the effect's hash buffer.
  tRaytraceReference(const Consts& c, const std::vector<uint32_t>& words,
                     const std::vector<uint32_t>& hashWords)
      : m_c(c), m_walker(words), m_words(words) {
    // The buffer holds pairs of key and value; the first half of the entries are materials, the
    // second half mesh roots.
    const uint32_t entries = tRaytraceEffect::kHashWords / 2;
    for (uint32_t i = 0; i < entries; i++) {
      const uint32_t key = hashWords[2 * i], value = hashWords[2 * i + 1];
      if (key == tRaytraceEffect::kEmptyKey) continue;
      if (i < entries / 2) {
        m_materials.emplace(key, value);  // first entry of a key wins, as in a bucket walk
      } else if (key == tRaytraceEffect::kRootLevelKey) {
        // This key is no mesh of its own: its value says which kind of level the root is and is
        // passed to the walker, so it must not end up among the roots.
        m_meshRoot = value != 0;
      } else {
        m_walker.roots.emplace(key, value);
      }
    }
  }

  // Pass 1 and pass 2 for one pixel: the input colour, the G-buffer's view-space position
  // (w: the key's bits) and normal. hits receives the hits followed (0 without a task).
  tRtVec Pixel(const float input[4], const float position[4], const float normal[3],
               uint32_t* hits = nullptr) {
    if (hits) *hits = 0;
    const tRtVec c(input);
    uint32_t key;
    // The w component holds the key's bits, not a number, so they are copied and never converted.
    memcpy(&key, &position[3], 4);
    uint32_t rec;
    if (!FindMaterial(key, rec)) return c;
    const uint32_t mode = Words(rec)[1];
    // Mode 1 reflects and mode 2 refracts; a pixel with any other mode gets no task and keeps its
    // input colour.
    if (mode != 1 && mode != 2) return c;
    const float amount = Saturate(Amount(rec));
    const float* cam = m_c.inverseView;
    // The matrix is stored as rows of four floats, with the camera's position in the last row.
    // That row is added with weight 1, since position[3] is the key.
    const tRtVec p = tRtVec(cam) * position[0] + tRtVec(cam + 4) * position[1] +
                     tRtVec(cam + 8) * position[2] + tRtVec(cam + 12);
    tRtVec n = tRtVec(cam) * normal[0] + tRtVec(cam + 4) * normal[1] + tRtVec(cam + 8) * normal[2];
    tRtVec v = p - tRtVec(cam + 12);
    // Catches pixels without a normal and points at the camera, where Normalize would divide by
    // zero.
    if (Dot(n, n) < 1e-12f || Dot(v, v) < 1e-24f) return c;
    n = Normalize(n);
    v = Normalize(v);
    if (Dot(n, v) > 0.0f) n = -n;
    tRtVec d = Reflect(v, n);
    tRtVec o = p + n * Offset();
    if (mode == 2) {
      // The camera ray enters from outside, hence 1 / index. On a zero result d and o keep the
      // reflected ray set just above.
      const tRtVec r = Refract(v, n, 1.0f / std::max(Optics(rec)[2], 1e-3f));
      if (Dot(r, r) > 0.0f) {
        d = Normalize(r);
        o = p - n * Offset();
      }
    }
    const tRtVec base = c * (1.0f - amount);
    const int limitSigned = std::min(m_c.maxSecondaryRays, int(Words(rec)[2]));
    // The record's own limit can only lower the global one, and a negative limit becomes 0. Then
    // no ray is traced and only the base colour remains.
    const uint32_t limit = uint32_t(std::max(limitSigned, 0));
    const tRtVec throughput(amount, amount, amount);
    const bool refractedFirst = mode == 2;
    const bool splitFirst = refractedFirst && Dispersive(rec);
    Path path;
    // A split is known at once if the first surface is dispersive; otherwise TracePath reports it
    // when it meets such a surface later. In both cases the three channel paths start again from
    // the pixel, and a colour gathered before is dropped.
    path.split = splitFirst;
    if (!splitFirst) path = TracePath(o, d, throughput, limit, refractedFirst, rec, -1);
    tRtVec found = path.colour;
    uint32_t count = path.hits;
    if (path.split) {
      found = tRtVec();
      count = 0;
      for (int ch = 0; ch < 3; ch++) {
        const tRtVec mask(ch == 0, ch == 1, ch == 2);
        tRtVec oc = o, dc = d;
        bool inside = refractedFirst;
        if (splitFirst) {
          // o already lies one offset off the surface, behind it after refraction or in front
          // after reflection. The sign undoes that step, so q is the surface point again and
          // Refracted can apply its own offset.
          const float side = Dot(d, n) < 0.0f ? 1.0f : -1.0f;
          const tRtVec q = o + n * (side * Offset());
          dc = Refracted(v, n, ChannelIndex(rec, ch), oc, q, inside);
        }
        const Path one = TracePath(oc, dc, throughput * mask, limit, inside, rec, ch);
        found = found + one.colour * mask;
        // The hit count is that of the longest channel path, not the sum of the three.
        count = std::max(count, one.hits);
      }
    }
    if (hits) *hits = count;
    return Finite(base + Finite(found));
  }

 private:
  // A decoded hit: p is the world position, n the interpolated normal used for lighting, g the
  // triangle's own normal used for sides and refraction. rec means something only when known is
  // true.
  struct Surface {
    tRtVec p, n, g;
    float s = 0, t = 0;
    uint32_t rec = 0;
    bool known = false, refracts = false;
  };
  struct Path {
    tRtVec colour;
    uint32_t hits = 0;
    bool split = false;
  };

  // A record is 27 rows of four floats, 432 bytes. Row 24 holds the colour and the amount, row 25
  // the integer words and row 26 the optics.
  const float* Row(uint32_t rec, uint32_t row) const {
    return reinterpret_cast<const float*>(&m_c.materials[0]) + (rec * 27 + row) * 4;
  }
  tRtVec Colour(uint32_t rec) const { return tRtVec(Row(rec, 24)); }
  float Amount(uint32_t rec) const { return Row(rec, 24)[3]; }
  const uint32_t* Words(uint32_t rec) const {
    return reinterpret_cast<const uint32_t*>(Row(rec, 25));
  }
  const float* Optics(uint32_t rec) const { return Row(rec, 26); }
  bool Dispersive(uint32_t rec) const { return Words(rec)[1] == 2 && Optics(rec)[1] != 0.0f; }
  float Offset() const { return 2e-4f * std::max(m_c.rootSide, 1e-3f); }
  // Channel -1 uses the plain index; channels 0 to 2 spread it by 2 percent of the dispersion
  // either way. Index 1.5 with dispersion 1 gives 1.47, 1.5 and 1.53.
  float ChannelIndex(uint32_t rec, int channel) const {
    float index = Optics(rec)[2];
    if (channel >= 0) index *= 1.0f + float(channel - 1) * 0.02f * Optics(rec)[1];
    return std::max(index, 1e-3f);
  }
  bool FindMaterial(uint32_t key, uint32_t& rec) const {
    // A value of 32 or more lies beyond the table and counts as unknown, so the record is never
    // read out of bounds.
    auto it = m_materials.find(key);
    rec = 0;
    if (it == m_materials.end() || it->second >= 32) return false;
    rec = it->second;
    return true;
  }
  uint32_t Unit(uint32_t u, int i) const {
    // Reading past the end of the words yields 0 instead of touching foreign memory.
    return size_t(u) * 4 + i < m_words.size() ? m_words[size_t(u) * 4 + i] : 0;
  }
  float UnitF(uint32_t u, int i) const {
    const uint32_t w = Unit(u, i);
    float f;
    memcpy(&f, &w, 4);
    return f;
  }

  tWalkHit TraceWorld(const tRtVec& origin, const tRtVec& dir, float tMax) {
    // Origin and direction are scaled by the same factor, so t means the same in the root's unit
    // cube as in the world. dir need not have unit length.
    const tRtVec o = (origin - tRtVec(m_c.rootOrigin)) * m_c.invRootSide;
    const tRtVec d = dir * m_c.invRootSide;
    tWalkHit none;
    none.t = tMax;
    // One infinite or NaN component makes the sum non-finite, so a single test covers all three.
    if (!std::isfinite(o.x + o.y + o.z) || !std::isfinite(d.x + d.y + d.z) ||
        (d.x == 0 && d.y == 0 && d.z == 0) || m_words.empty())
      return none;
    const float of[3] = {o.x, o.y, o.z}, df[3] = {d.x, d.y, d.z};
    return m_walker.Walk(m_c.rootUnit, m_meshRoot, of, df, tMax);
  }

  static tRtVec Unpack(uint32_t w) {
    // Maps byte 0 to -1 and 255 to 1. No byte gives exactly 0; 127 gives about -0.004.
    return tRtVec((float(w & 0xFF) - 127.5f) / 127.5f, (float((w >> 8) & 0xFF) - 127.5f) / 127.5f,
                  (float((w >> 16) & 0xFF) - 127.5f) / 127.5f);
  }

  Surface HitSurface(const tWalkHit& h, const tRtVec& o, const tRtVec& d) const {
    Surface s;
    s.p = o + d * h.t;
    // The triangle record starts here: unit 0 packs the three corner normals, units 1 and 2 hold
    // the texture coordinates and then the material key, and unit 3 holds the geometric normal.
    const uint32_t r = h.recordUnit;
    const tRtVec g(UnitF(r + 3, 0), UnitF(r + 3, 1), UnitF(r + 3, 2));
    const float u = h.u, v = h.v;
    const float ta[2] = {UnitF(r + 1, 0), UnitF(r + 1, 1)},
                tb[2] = {UnitF(r + 1, 2), UnitF(r + 1, 3)},
                tc[2] = {UnitF(r + 2, 0), UnitF(r + 2, 1)};
    s.s = ta[0] + u * (tb[0] - ta[0]) + v * (tc[0] - ta[0]);
    s.t = ta[1] + u * (tb[1] - ta[1]) + v * (tc[1] - ta[1]);
    const tRtVec n =
        Unpack(Unit(r, 0)) * (1.0f - u - v) + Unpack(Unit(r, 1)) * u + Unpack(Unit(r, 2)) * v;
    // The conjugate undoes the rotation in the hit, which turns the stored normals back into world
    // space.
    const tRtVec q(-h.rotation[0], -h.rotation[1], -h.rotation[2]);
    // g has to come first, as it is the fallback for n; a degenerate g itself falls back to the
    // direction facing the ray.
    s.g = SafeNormalize(Rotate(q, h.rotation[3], g), -d);
    s.n = SafeNormalize(Rotate(q, h.rotation[3], n), s.g);
    s.known = FindMaterial(Unit(r + 2, 3), s.rec);
    s.refracts = (Unit(h.entryUnit, 0) & 1) != 0;
    return s;
  }

  // Returns how much of the light reaches the surface, per channel: black behind an opaque hit,
  // otherwise the product of the colours passed through. Light can pass three see-through
  // surfaces; a fourth hit uses up the loop and gives black.
  tRtVec ShadowTransmit(const Surface& s, const tRtVec& light, float bias) {
    const tRtVec side = Dot(s.g, light - s.p) >= 0.0f ? s.g : -s.g;
    tRtVec o = s.p + side * std::max(bias, Offset());
    tRtVec tint(1, 1, 1);
    for (int k = 0; k < 4; k++) {
      // L is not normalised, so t = 1 is exactly the light's position and nothing behind the light
      // can cast a shadow. It is recomputed after each step because o has moved.
      const tRtVec L = light - o;
      const tWalkHit h = TraceWorld(o, L, 1.0f);
      if (!h.hit) return tint;
      if ((Unit(h.entryUnit, 0) & 1) == 0) return tRtVec();
      uint32_t rec;
      if (FindMaterial(Unit(h.recordUnit + 2, 3), rec)) tint = tint * Colour(rec);
      o = o + L * h.t + SafeNormalize(L, tRtVec()) * Offset();
    }
    return tRtVec();
  }

  tRtVec Shade(const Surface& s, bool shadows) {
    tRtVec lit;
    const uint32_t count = std::min(m_c.lightCount, 32u);
    for (uint32_t l = 0; l < count; l++) {
      const tRaytraceLightRecord& r = m_c.lights[l];
      // The ambient part comes before the checks, so a light that is out of range or behind the
      // surface still adds it.
      lit = lit + tRtVec(r.ambient);
      if (!std::isfinite(r.invRange)) continue;
      const tRtVec L = tRtVec(r.position) - s.p;
      const float distance = std::sqrt(Dot(L, L));
      if (!(distance > 1e-6f)) continue;
      // Falls off linearly to zero at the range: with range 4 a surface at distance 1 gets 1 - 1 *
      // 0.25 = 0.75.
      const float attenuation = Saturate(1.0f - distance * r.invRange);
      const float nl = Dot(s.n, L * (1.0f / distance));
      if (attenuation <= 0.0f || nl <= 0.0f) continue;
      const tRtVec visible =
          shadows ? ShadowTransmit(s, tRtVec(r.position), r.shadowBias) : tRtVec(1, 1, 1);
      lit = lit + tRtVec(r.diffuse) * (r.brightness * attenuation * nl) * visible;
    }
    const tRtVec albedo = s.known ? Colour(s.rec) : tRtVec(1, 1, 1);
    return Finite(albedo * lit);
  }

  tRtVec Sky() const {
    if (m_c.skyIndex < 0 || m_c.skyIndex >= 32) return tRtVec();
    return Colour(uint32_t(m_c.skyIndex));  // no clouds: the reference scenes march none
  }

  tRtVec Refracted(const tRtVec& d, const tRtVec& g, float index, tRtVec& o, const tRtVec& p,
                   bool& inside) const {
    // g may point either way: its side against d tells whether the ray enters or leaves. On total
    // reflection the ray stays on the side it came from, so inside becomes the opposite of
    // entering.
    const bool entering = Dot(d, g) < 0.0f;
    const tRtVec n = entering ? g : -g;
    const tRtVec r = Refract(d, n, entering ? 1.0f / index : index);
    if (Dot(r, r) <= 0.0f) {
      inside = !entering;
      o = p + n * Offset();
      return Reflect(d, n);
    }
    inside = entering;
    o = p - n * Offset();
    return Normalize(r);
  }

  // Follows one path for at most limit hits. What throughput is left when the limit is reached is
  // lost and not filled with the sky. A channel of -1 means all colours together.
  Path TracePath(tRtVec o, tRtVec d, tRtVec throughput, uint32_t limit, bool inside,
                 uint32_t medium, int channel) {
    Path r;
    for (uint32_t b = 0; b < limit; b++) {
      const tWalkHit h = TraceWorld(o, d, 3.0e38f);
      if (!h.hit) {
        r.colour = r.colour + throughput * Sky();
        break;
      }
      r.hits++;
      if (inside) {
        const tRtVec c = Colour(medium);
        // Absorption grows with the distance travelled, and d has unit length, so h.t is that
        // distance. With strength 1 and t = 2, a colour channel of 1 keeps exp(-0.2), about 0.82,
        // and one of 0 keeps exp(-2), about 0.14.
        const float k = Optics(medium)[0] * h.t;
        const tRtVec absorb(k * (1.0f - 0.9f * Saturate(c.x)), k * (1.0f - 0.9f * Saturate(c.y)),
                            k * (1.0f - 0.9f * Saturate(c.z)));
        throughput = throughput * tRtVec(std::exp(-std::max(absorb.x, 0.0f)),
                                         std::exp(-std::max(absorb.y, 0.0f)),
                                         std::exp(-std::max(absorb.z, 0.0f)));
      }
      const Surface s = HitSurface(h, o, d);
      const uint32_t mode = s.known ? Words(s.rec)[1] : 0;
      const float amount = s.known ? Saturate(Amount(s.rec)) : 0.0f;
      // With a channel given this never triggers, so the three repeated paths cannot ask for
      // another split.
      if (mode == 2 && channel < 0 && Dispersive(s.rec)) {
        r.split = true;
        return r;
      }
      // Only the first raysWithShadow hits trace shadow rays; later ones are lit as if nothing
      // stood in the way.
      const tRtVec shade = Shade(s, int(b) < m_c.raysWithShadow);
      if ((mode != 1 && mode != 2) || amount <= 0.0f) {
        r.colour = r.colour + throughput * shade;
        break;
      }
      // The surface's own shading takes the share that is not passed on. With amount 0.75 it gets
      // a quarter, and the rest of the path is scaled by 0.75.
      r.colour = r.colour + throughput * shade * (1.0f - amount);
      throughput = throughput * amount;
      if (mode == 1) {
        const tRtVec n = Dot(s.n, d) < 0.0f ? s.n : -s.n;
        d = Reflect(d, n);
        o = s.p + n * Offset();
        inside = false;
      } else {
        d = Refracted(d, s.g, ChannelIndex(s.rec, channel), o, s.p, inside);
        medium = s.rec;
      }
      // Ends the path once no channel can add anything visible, or when the new direction could
      // not be traced.
      if ((throughput.x < 1e-5f && throughput.y < 1e-5f && throughput.z < 1e-5f) ||
          !std::isfinite(d.x + d.y + d.z))
        break;
    }
    r.colour = Finite(r.colour);
    return r;
  }

  const Consts& m_c;
  tRaytraceWalker m_walker;
  const std::vector<uint32_t>& m_words;
  std::map<uint32_t, uint32_t> m_materials;
  bool m_meshRoot = false;
};
