/*
 * Works out expected pixels from the same constant structs the operators take. Generators need
 * only the constants and a position, filters add a source pixel or image, and combiners sample
 * several images. Most of them turn the pixel index into a centre uv with U, fetch through Sample
 * or At, and finish with Lerp or Saturate. Blur differs in returning a whole image, because its
 * second pass has to read the rounded bytes of the first. The functions keep no static state, so
 * pixels can be computed in any order.
 */
#pragma once
// CPU references of the bitmap operators' shaders: each function computes one pixel the way
// the shader's header comment says, in floats, so a GPU read-back can be compared per channel.
// Images are RGBA in 0..1, row 0 at the top; sampling follows the GPU's bilinear rule.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "opstacking/bitmap/bitmapops.hpp"
#include "system/random.hpp"

namespace tBmpRef {

struct Px {
  float c[4];
  float& operator[](int i) { return c[i]; }
  float operator[](int i) const { return c[i]; }
};

inline Px Make(float r, float g, float b, float a) { return Px{{r, g, b, a}}; }
// Alpha is blended like the colours, and t isn't clamped, so callers bring it into 0..1 where that
// matters.
inline Px Lerp(const Px& a, const Px& b, float t) {
  Px r;
  for (int i = 0; i < 4; i++) r[i] = a[i] + (b[i] - a[i]) * t;
  return r;
}
// A NaN fails both comparisons and comes back unchanged, so a comparison has to deal with
// non-finite values before this.
inline float Saturate(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
inline Px Saturate(Px p) {
  for (float& v : p.c) v = Saturate(v);
  return p;
}
// The weights add up to 1, so white gives 1; alpha has no part in it.
inline float Grey(const Px& p) { return p[0] * 0.299f + p[1] * 0.587f + p[2] * 0.114f; }
// The top 24 bits fit a float exactly, so the result stays below 1: 0x80000000 gives 0.5.
inline float HashUnit(uint32_t h) { return float(h >> 8) * (1.0f / 16777216.0f); }
// Red sits in the lowest byte and alpha in the highest; a byte of 0x80 becomes about 0.502.
inline Px Color(uint32_t packed) {
  Px p;
  for (int i = 0; i < 4; i++) p[i] = float((packed >> (8 * i)) & 0xffu) * 0.003921569f;
  return p;
}

// Byte pixels as the GPU keeps them; values are byte / 255.
struct Image {
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> bytes;  // packed red | green << 8 | blue << 16 | alpha << 24

  // Indices aren't checked: callers bring them into range first, through AddressIndex or a clamp.
  Px At(int x, int y) const { return Color(bytes[size_t(y) * w + size_t(x)]); }
};

enum class Address { Clamp, Wrap, Mirror };

// Needs n > 0. The remainder of a negative i is negative in C++, hence the added n: for n = 4, -1
// wraps to 3. Mirror has period 2n and repeats the edge texel, so 4 gives 3 and -1 gives 0.
inline int AddressIndex(int i, int n, Address mode) {
  switch (mode) {
    case Address::Clamp:
      return std::min(std::max(i, 0), n - 1);
    case Address::Wrap:
      return ((i % n) + n) % n;
    case Address::Mirror: {
      int m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
  }
  return 0;
}

// Bilinear sample at uv with the sampler's address mode (the same on both axes unless given).
inline Px Sample(const Image& img, float u, float v, Address mu = Address::Clamp,
                 Address mv = Address::Clamp) {
  // Texel centres lie at half steps: in a width of 4, u = 0.375 gives x = 1, which is texel 1
  // alone with weight tx = 0.
  float x = u * float(img.w) - 0.5f, y = v * float(img.h) - 0.5f;
  // floor, not a cast, because x reaches -0.5 at the left edge and has to land in column -1 with a
  // positive fraction.
  float fx = std::floor(x), fy = std::floor(y);
  float tx = x - fx, ty = y - fy;
  int x0 = int(fx), y0 = int(fy);
  // Each neighbour is addressed on its own, so under Wrap the last column blends with column 0.
  int xa = AddressIndex(x0, int(img.w), mu), xb = AddressIndex(x0 + 1, int(img.w), mu);
  int ya = AddressIndex(y0, int(img.h), mv), yb = AddressIndex(y0 + 1, int(img.h), mv);
  return Lerp(Lerp(img.At(xa, ya), img.At(xb, ya), tx), Lerp(img.At(xa, yb), img.At(xb, yb), tx),
              ty);
}

// Centre of pixel x as a fraction of the size, used for rows as well: pixel 0 of 4 gives 0.125.
inline float U(int x, uint32_t w) { return (float(x) + 0.5f) / float(w); }

// ---- generators

inline float PerlinCorner(uint32_t cx, uint32_t cy, uint32_t period, uint32_t salt, float ox,
                          float oy) {
  // Taking the cell modulo the period gives opposite edges the same gradients, which makes the
  // noise tile. The period must not be 0.
  uint32_t h = tHashInt((cx % period) + tHashInt((cy % period) + salt));
  // Three hash bits choose one of eight directions 45 degrees apart. The value 2 points along y,
  // so the dot product is simply oy.
  float a = float(h & 7u) * 0.785398163f;
  return std::cos(a) * ox + std::sin(a) * oy;
}

inline float PerlinNoise(float px, float py, uint32_t period, uint32_t salt) {
  float ix = std::floor(px), iy = std::floor(py);
  float fx = px - ix, fy = py - iy;
  // The conversion to unsigned needs coordinates of 0 or more, which Perlin provides by scaling a
  // uv.
  uint32_t cx = uint32_t(ix), cy = uint32_t(iy);
  // Runs from 0 to 1 with zero slope at both ends, so neighbouring cells join smoothly; 0.5 stays
  // 0.5.
  auto fade = [](float f) { return f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f); };
  float ux = fade(fx), uy = fade(fy);
  float n00 = PerlinCorner(cx, cy, period, salt, fx, fy);
  float n10 = PerlinCorner(cx + 1, cy, period, salt, fx - 1, fy);
  float n01 = PerlinCorner(cx, cy + 1, period, salt, fx, fy - 1);
  float n11 = PerlinCorner(cx + 1, cy + 1, period, salt, fx - 1, fy - 1);
  float a = n00 + (n10 - n00) * ux, b = n01 + (n11 - n01) * ux;
  return a + (b - a) * uy;
}

inline Px Perlin(const tBmpPerlinConsts& c, int x, int y, uint32_t w, uint32_t h) {
  float u = U(x, w), v = U(y, h);
  float sum = 0, norm = 0, weight = 1;
  for (int o = 0; o < c.octaves; o++) {
    // Every octave doubles the lattice: a frequency of 4 gives 4, 8, 16 cells. The salt differs
    // per octave, so the layers don't repeat each other's gradients.
    uint32_t period = uint32_t(c.frequency) << o;
    sum += PerlinNoise(u * float(period), v * float(period), period,
                       tHashInt(uint32_t(c.seed) * 16u + uint32_t(o))) *
           weight;
    norm += weight;
    weight *= c.persistence;
  }
  // Dividing by the summed weights keeps the range independent of octaves and persistence. Without
  // octaves the sum is 0, the floor avoids 0 / 0, and t is 0.5.
  float t = Saturate(0.5f + sum / std::max(norm, 1e-6f) * c.amplify);
  return Lerp(Px{{c.color0[0], c.color0[1], c.color0[2], c.color0[3]}},
              Px{{c.color1[0], c.color1[1], c.color1[2], c.color1[3]}}, t);
}

inline Px SinePlasma(const tBmpSinePlasmaConsts& c, int x, int y, uint32_t w, uint32_t h) {
  float sx = std::sin(6.28318531f * (U(x, w) * float(c.count[0]) + c.shift[0]));
  float sy = std::sin(6.28318531f * (U(y, h) * float(c.count[1]) + c.shift[1]));
  // The two sines add up to -2..2, which this maps onto 0..1.
  float t = 0.5f + 0.25f * (sx + sy);
  const float* b = c.backgroundColor;
  const float* p = c.plasmaColor;
  return Lerp(Make(b[0], b[1], b[2], b[3]), Make(p[0], p[1], p[2], p[3]), t);
}

inline Px Cells(const tBmpCellsConsts& c, const tBmpCellsTable& table, int x, int y, uint32_t w,
                uint32_t h) {
  int n = int(std::min(std::max(c.points, 1u), 32u));
  float px = U(x, w) * float(n), py = U(y, h) * float(n);
  int cx = int(std::floor(px)), cy = int(std::floor(py));
  float d1 = 1e9f, d2 = 1e9f;
  for (int dy = -4; dy <= 4; dy++) {
    for (int dx = -4; dx <= 4; dx++) {
      int kx = cx + dx, ky = cy + dy;
      // The table is wrapped, but the point is moved back beside the pixel. With n = 4, cell -1
      // reads column 3; a point at 0.8 becomes 3.2 - 4 = -0.8.
      int wx = AddressIndex(kx, n, Address::Wrap), wy = AddressIndex(ky, n, Address::Wrap);
      const tVector4& p = table.points[wy * n + wx];
      float qx = p.x * float(n) + float(kx - wx), qy = p.y * float(n) + float(ky - wy);
      float d = std::sqrt((px - qx) * (px - qx) + (py - qy) * (py - qy));
      // Keeps the two smallest distances in one pass; the old nearest has to move to d2 before d1
      // is overwritten.
      if (d < d1) {
        d2 = d1;
        d1 = d;
      } else if (d < d2) {
        d2 = d;
      }
    }
  }
  // Pattern 0 shows the distance to the nearest point; the others show the gap between the two
  // nearest, which is 0 on the border between cells.
  float t = c.pattern == 0 ? d1 : d2 - d1;
  t = std::pow(std::max(Saturate(t * c.amplify), 1e-6f), c.gamma);
  const float* a = c.color0;
  const float* b = c.color1;
  return Lerp(Make(a[0], a[1], a[2], a[3]), Make(b[0], b[1], b[2], b[3]), t);
}

// ---- filters (src: the input pixel at the same position)

inline Px Rect(const tBmpRectConsts& c, Px src, int x, int y, uint32_t w, uint32_t h) {
  float u = U(x, w), v = U(y, h);
  // Sorting lets the corners come in either order.
  float lx = std::min(c.start[0], c.end[0]), hx = std::max(c.start[0], c.end[0]);
  float ly = std::min(c.start[1], c.end[1]), hy = std::max(c.start[1], c.end[1]);
  // Pixel centres are tested, borders included: from 0.25 to 0.5 in a width of 8, pixels 2 and 3
  // are filled. Alpha is blended too, so source alpha 1 under colour alpha 0.5 gives 0.75.
  if (u >= lx && u <= hx && v >= ly && v <= hy)
    return Lerp(src, Make(c.color[0], c.color[1], c.color[2], c.color[3]), c.color[3]);
  return src;
}

inline Px Glow(const tBmpGlowConsts& c, Px src, int x, int y, uint32_t w, uint32_t h) {
  // Distances are measured in radii, so d = 1 is the ellipse's rim; the sign of a radius is
  // ignored and 0 is kept off the division.
  float dx = (U(x, w) - c.center[0]) / std::max(std::fabs(c.radius[0]), 1e-4f);
  float dy = (U(y, h) - c.center[1]) / std::max(std::fabs(c.radius[1]), 1e-4f);
  float d = std::sqrt(dx * dx + dy * dy);
  // Gamma counts in 64ths: 64 falls off linearly, 32 as a square root. Outside the rim the base is
  // 0, and the exponent stays positive, so nothing is added.
  float g =
      std::pow(Saturate(1 - d), float(std::max(c.gamma, 1)) / 64.0f) * float(c.alpha) / 255.0f;
  Px r;
  for (int i = 0; i < 4; i++) r[i] = Saturate(src[i] + c.color[i] * g);
  return r;
}

inline Px Adjust(const tBmpAdjustConsts& c, Px src) {
  // Hue 1 means no turn; 0 and 2 are half a turn either way. The colour rotates about the grey
  // axis, whose unit vector has k = 1 / sqrt(3) in each component.
  float angle = (c.hue - 1.0f) * 3.14159265f;
  const float k = 0.57735027f;
  float ca = std::cos(angle), sa = std::sin(angle);
  float r = src[0], g = src[1], b = src[2];
  float kd = k * k * (r + g + b) * (1 - ca);      // k (k . c) (1 - cos)
  float cr = r * ca + (k * b - k * g) * sa + kd;  // k x c = k (b - g, r - b, g - r)
  float cg = g * ca + (k * r - k * b) * sa + kd;
  float cb = b * ca + (k * g - k * r) * sa + kd;
  float grey = cr * 0.299f + cg * 0.587f + cb * 0.114f;
  float out[3] = {cr, cg, cb};
  for (float& v : out) {
    // The order matters: saturation works around the rotated colour's grey, contrast around 0.5,
    // and brightness scales the outcome. The clamp comes before pow because a negative base would
    // give NaN.
    v = grey + (v - grey) * c.saturation;
    v = ((v - 0.5f) * c.contrast + 0.5f) * c.brightness;
    v = std::pow(Saturate(v), 1.0f / std::max(c.gamma, 1e-3f));
  }
  return Make(out[0], out[1], out[2], src[3]);
}

inline Px ColorOp(const tBmpColorConsts& c, Px src) {
  Px r = src;
  for (int i = 0; i < 3; i++) {
    switch (c.mode) {
      case 0:
        r[i] = src[i] + c.color[i];
        break;
      case 1:
        r[i] = src[i] - c.color[i];
        break;
      case 2:
        r[i] = src[i] * c.color[i];
        break;
      case 3:
        // Reads src rather than r, whose earlier channels have already been replaced.
        r[i] = Grey(src);
        break;
      default:
        r[i] = 1 - src[i];
        break;
    }
    r[i] = Saturate(r[i]);
  }
  return r;
}

inline Px Pixels(const tBmpPixelsConsts& c, Px src, int x, int y) {
  // Nesting the hashes keeps x and y apart, so (1, 2) and (2, 1) draw separate values.
  uint32_t h = tHashInt(uint32_t(x) + tHashInt(uint32_t(y) + tHashInt(uint32_t(c.seed))));
  // The hash lies in 0 up to but not including 1, so 0 percent touches no pixel and 100 percent
  // touches all. The colour needs a second hash: at 10 percent, h itself would reach only the
  // first tenth of the blend.
  if (HashUnit(h) * 100.0f < c.percent) {
    const float* a = c.color0;
    const float* b = c.color1;
    return Lerp(Make(a[0], a[1], a[2], a[3]), Make(b[0], b[1], b[2], b[3]), HashUnit(tHashInt(h)));
  }
  return src;
}

// ---- combiners (inputs sampled at the pixel's uv)

// One step of Merge's and Multiply's left fold on a channel, before saturation: Add, Sub, Mul,
// Difference, (Average: the sum), Minimum, Maximum, Alpha, 1-Alpha; bAlpha is b's alpha.
inline float Combine(uint32_t mode, float a, float b, float bAlpha) {
  // Mode 4 falls to the default sum and the caller divides at the end. With a = 0.4, b = 0.8 and
  // bAlpha = 0.25, mode 7 gives 0.5 and mode 8 gives 0.7.
  switch (mode) {
    case 1:
      return a - b;
    case 2:
      return a * b;
    case 3:
      return std::fabs(a - b);
    case 5:
      return std::min(a, b);
    case 6:
      return std::max(a, b);
    case 7:
      return a + (b - a) * bAlpha;
    case 8:
      return a + (b - a) * (1 - bAlpha);
    default:
      return a + b;
  }
}

inline Px Merge(uint32_t mode, const std::vector<const Image*>& in, int x, int y, uint32_t w,
                uint32_t h) {
  float u = U(x, w), v = U(y, h);
  // Needs at least one input. Sampling by uv lets inputs differ in size from the output.
  Px c = Sample(*in[0], u, v);
  for (size_t i = 1; i < in.size(); i++) {
    Px b = Sample(*in[i], u, v);
    for (int k = 0; k < 4; k++) {
      float r = Combine(mode, c[k], b[k], b[3]);
      // An average needs the raw sum: three inputs of 0.9 add up to 2.7 and give 0.9, where
      // clamping at each step would leave 1 / 3.
      c[k] = mode == 4 ? r : Saturate(r);
    }
  }
  if (mode == 4)
    for (float& k : c.c) k /= float(in.size());
  return Saturate(c);
}

inline Px Alpha(uint32_t mode, const Image& a, const Image* b, int x, int y, uint32_t w,
                uint32_t h) {
  float u = U(x, w), v = U(y, h);
  Px c = Sample(a, u, v);
  // Modes 2 and 3 take the grey from b, falling back to a when there is none; modes 1 and 3 invert
  // it.
  Px from = mode >= 2 && b ? Sample(*b, u, v) : c;
  float alpha = Grey(from);
  if (mode == 1 || mode == 3) alpha = 1 - alpha;
  c[3] = Saturate(alpha);
  return c;
}

inline Px Mask(const Image& a, const Image& b, const Image& m, int x, int y, uint32_t w,
               uint32_t h) {
  float u = U(x, w), v = U(y, h);
  return Lerp(Sample(a, u, v), Sample(b, u, v), Saturate(Grey(Sample(m, u, v))));
}

// ---- blur: one pass over rows (horizontal) or columns, quantised to bytes as the texture
// between the passes keeps it

inline uint32_t PackBytes(const Px& p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v |= uint32_t(std::lround(Saturate(p[i]) * 255.0f)) << (8 * i);
  return v;
}

inline Image BlurPass(const Image& src, float radius, float amplify, Address mode,
                      bool horizontal) {
  Image out = src;
  const int n = int(horizontal ? src.w : src.h), lines = int(horizontal ? src.h : src.w);
  // The sign is dropped and the radius capped at the line's length; its whole part R and fraction
  // f set the taps below.
  const float r = std::min(std::fabs(radius), float(n));
  const int R = int(std::floor(r));
  const float f = r - float(R);
  for (int line = 0; line < lines; line++) {
    auto tap = [&](int i) {
      int k = AddressIndex(i, n, mode);
      return horizontal ? src.At(k, line) : src.At(line, k);
    };
    for (int i = 0; i < n; i++) {
      Px sum = Make(0, 0, 0, 0);
      // The two outermost taps carry only the fraction. For r = 1.5 the weights are 0.5, 1, 1, 1,
      // 0.5, adding up to 4 = 2r + 1, the divisor used afterwards.
      for (int k = -R - 1; k <= R + 1; k++) {
        float weight = (k < -R || k > R) ? f : 1.0f;
        Px t = tap(i + k);
        for (int c = 0; c < 4; c++) sum[c] += t[c] * weight;
      }
      for (int c = 0; c < 4; c++) sum[c] *= amplify / (2.0f * r + 1.0f);
      out.bytes[horizontal ? size_t(line) * src.w + i : size_t(i) * src.w + line] = PackBytes(sum);
    }
  }
  return out;
}

inline Image Blur(const Image& src, float amountX, float amountY, float amplify, Address mode,
                  int iterations) {
  Image img = src;
  for (int i = 0; i < iterations; i++) {
    // Amounts are in 256ths of the image size: 8 on a width of 64 is a radius of 2 texels. The
    // vertical pass has to read the horizontal one's output.
    img = BlurPass(img, amountX * float(src.w) / 256.0f, amplify, mode, true);
    img = BlurPass(img, amountY * float(src.h) / 256.0f, amplify, mode, false);
  }
  return img;
}

// ---- distortions

inline void Turn(float& x, float& y, float radians) {
  float c = std::cos(radians), s = std::sin(radians);
  // Both results come from the old x and y before either is overwritten. A quarter turn takes (1,
  // 0) to (0, 1).
  float nx = x * c - y * s, ny = x * s + y * c;
  x = nx;
  y = ny;
}
// Keeps the sign, so a negative zoom still mirrors; 0 becomes 1e-4.
inline float SafeDivisor(float v) { return v < 0 ? std::min(v, -1e-4f) : std::max(v, 1e-4f); }

inline Px Twirl(const tBmpTwirlConsts& c, const Image& src, int x, int y) {
  float u = U(x, src.w), v = U(y, src.h);
  float ox = u - c.amount[0], oy = v - c.amount[1];
  float dx = ox / std::max(std::fabs(c.radius[0]), 1e-4f);
  float dy = oy / std::max(std::fabs(c.radius[1]), 1e-4f);
  float d = std::sqrt(dx * dx + dy * dy);
  if (d < 1) {
    // The turn fades to nothing at the rim, so no seam shows there. At d = 0.5 and strength 1 it
    // is a quarter of a full turn. The unscaled offset is rotated; the radii only shape the
    // falloff.
    Turn(ox, oy, c.strength * (1 - d) * (1 - d) * 6.28318531f);
    u = c.amount[0] + ox;
    v = c.amount[1] + oy;
  }
  return Sample(src, u, v);
}

inline Address BordersU(uint32_t flags) { return flags & 1 ? Address::Clamp : Address::Wrap; }
inline Address BordersV(uint32_t flags) { return flags & 2 ? Address::Clamp : Address::Wrap; }

inline Px RotoZoom(const tBmpRotoZoomConsts& c, const Image& src, int x, int y) {
  float px = U(x, src.w) - 0.5f, py = U(y, src.h) - 0.5f;
  Turn(px, py, c.angle * 6.28318531f);
  // The pivot is the image centre, but 0.5 isn't added back: the centre pixel reads uv = scroll,
  // so a scroll of 0.5 keeps the picture centred.
  float u = px / SafeDivisor(c.zoom[0]) + c.scroll[0];
  float v = py / SafeDivisor(c.zoom[1]) + c.scroll[1];
  return Sample(src, u, v, c.clampX ? Address::Clamp : Address::Wrap,
                c.clampY ? Address::Clamp : Address::Wrap);
}

inline Px Multiply(const tBmpMultiplyConsts& c, const Image& src, uint32_t borders, int x, int y) {
  float qx = U(x, src.w), qy = U(y, src.h);
  int copies = std::min(std::max(c.count, 1), 256);
  Px sum = Make(0, 0, 0, 0);
  for (int i = 0; i < copies; i++) {
    // Starts from the previous copy's uv, so the transforms pile up: with an angle of 0.125 the
    // copies turn by 45, 90, 135 degrees. Even the first copy is transformed.
    float px = qx - 0.5f, py = qy - 0.5f;
    Turn(px, py, c.angle * 6.28318531f);
    qx = px / SafeDivisor(c.zoom[0]) + c.scroll[0];
    qy = py / SafeDivisor(c.zoom[1]) + c.scroll[1];
    Px b = Sample(src, qx, qy, BordersU(borders), BordersV(borders));
    if (i == 0) {
      sum = b;
      continue;
    }
    for (int k = 0; k < 4; k++) {
      float r = Combine(c.mode, sum[k], b[k], b[3]);
      sum[k] = c.mode == 4 ? r : Saturate(r);
    }
  }
  if (c.mode == 4)
    for (float& k : sum.c) k /= float(copies);
  return Saturate(sum);
}

// ---- filters

inline Px Normals(const tBmpNormalsConsts& c, const Image& src, int x, int y) {
  auto grey = [&](int i, int j) {
    return Grey(
        src.At(std::min(std::max(i, 0), int(src.w) - 1), std::min(std::max(j, 0), int(src.h) - 1)));
  };
  // Central differences; on the border the clamped neighbour is the pixel itself, which leaves a
  // one-sided difference.
  float dx = grey(x + 1, y) - grey(x - 1, y), dy = grey(x, y + 1) - grey(x, y - 1);
  float n[3] = {-dx * 8.0f * c.strength, -dy * 8.0f * c.strength, 1.0f};
  auto normalise = [](float* v) {
    float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) v[i] /= l;
  };
  normalise(n);
  float t = Saturate(c.intensity);
  // Blends towards the flat normal (0, 0, 1), so intensity 0 gives the colour (0.5, 0.5, 1). z
  // stays positive throughout, so neither normalisation divides by 0.
  float m[3] = {n[0] * t, n[1] * t, 1 + (n[2] - 1) * t};
  normalise(m);
  return Make(m[0] * 0.5f + 0.5f, m[1] * 0.5f + 0.5f, m[2] * 0.5f + 0.5f, src.At(x, y)[3]);
}

inline Px Stroke(const float* color, float thickness, float decay, float d, Px src) {
  float i = Saturate(1 - d / std::max(thickness, 1e-4f));
  // The test matters for a decay of 0: pow(0, 0) is 1 and would paint the stroke over the whole
  // image.
  i = i > 0 ? std::pow(i, decay) : 0;
  return Lerp(src, Make(color[0], color[1], color[2], color[3]), i * color[3]);
}

inline Px Line(const tBmpLineConsts& c, const Image& src, int x, int y) {
  float px = float(x) + 0.5f, py = float(y) + 0.5f;
  float ax = c.start[0] * float(src.w), ay = c.start[1] * float(src.h);
  float bx = c.end[0] * float(src.w) - ax, by = c.end[1] * float(src.h) - ay;
  // Clamping the projection to the segment gives the line round ends. When both ends coincide, the
  // floor keeps the division defined and t is 0, leaving a dot.
  float t = Saturate(((px - ax) * bx + (py - ay) * by) / std::max(bx * bx + by * by, 1e-8f));
  float ex = px - (ax + bx * t), ey = py - (ay + by * t);
  return Stroke(c.color, c.thickness, c.decay, std::sqrt(ex * ex + ey * ey), src.At(x, y));
}

inline Px Circle(const tBmpCircleConsts& c, const Image& src, int x, int y) {
  float ex = float(x) + 0.5f - c.position[0] * float(src.w);
  float ey = float(y) + 0.5f - c.position[1] * float(src.h);
  // The radius is a fraction of the width on both axes, so the ring stays round in any image
  // shape: 0.25 of 64 x 32 is 16 pixels.
  float d = std::fabs(std::sqrt(ex * ex + ey * ey) - c.radius * float(src.w));
  return Stroke(c.color, c.thickness, c.decay, d, src.At(x, y));
}

inline Px Pixelize(const tBmpPixelizeConsts& c, const Image& src, int x, int y) {
  int bx = std::max(c.amount[0], 1), by = std::max(c.amount[1], 1);
  // Each block shows its middle pixel: with blocks of 4, x = 5 reads 6. The clamp serves a cut-off
  // last block: in a width of 10, x = 9 would read 10 and takes 9.
  int px = std::min(x / bx * bx + bx / 2, int(src.w) - 1);
  int py = std::min(y / by * by + by / 2, int(src.h) - 1);
  return src.At(px, py);
}

// ---- combiners

inline Px Bump(const tBmpBumpConsts& c, const Image& colour, const Image& normals, int x, int y) {
  float u = U(x, colour.w), v = U(y, colour.h);
  Px col = Sample(colour, u, v), nm = Sample(normals, u, v);
  auto normalise = [](float* p) {
    float l = std::max(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 1e-6f);
    for (int i = 0; i < 3; i++) p[i] /= l;
  };
  // Only x and y are scaled, so a bump amount of 0 flattens the surface.
  float n[3] = {(nm[0] * 2 - 1) * c.bumpAmount, (nm[1] * 2 - 1) * c.bumpAmount, nm[2] * 2 - 1};
  normalise(n);
  float l[3] = {c.position[0] - u, c.position[1] - v, c.position[2]};
  normalise(l);
  // Half vector between the light and a viewer looking straight down z, hence the added 1.
  float hv[3] = {l[0], l[1], l[2] + 1};
  normalise(hv);
  float lit = Saturate(n[0] * l[0] + n[1] * l[1] + n[2] * l[2]);
  float spec =
      std::pow(Saturate(n[0] * hv[0] + n[1] * hv[1] + n[2] * hv[2]), 16.0f) * c.specularAmount;
  Px r = col;
  for (int k = 0; k < 3; k++)
    r[k] = Saturate(col[k] * (c.ambient[k] + lit * c.diffuse[k]) + spec * c.specular[k]);
  return r;
}

inline Px Distort(const tBmpDistortConsts& c, const Image& src, const Image& offsets, int x,
                  int y) {
  float u = U(x, src.w), v = U(y, src.h);
  // An offset channel of 0.5 means no shift; with an amount of 0.1, a red of 1 moves the sample by
  // 0.05 in u.
  Px o = Sample(offsets, u, v, Address::Wrap, Address::Wrap);
  return Sample(src, u + (o[0] - 0.5f) * c.amount[0], v + (o[1] - 0.5f) * c.amount[1],
                Address::Wrap, Address::Wrap);
}

}  // namespace tBmpRef
