// The "NaturalSkin" operator (see naturalskin.hpp).
#include "modules/naturalskin/naturalskin.hpp"

#include "engine/graphics_dx11.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "system/random.hpp"

namespace {

// Infinity ends at the upper bound. The lower bound is above zero, so after the first step, with a
// saturation that is not negative, the divisor in mode 0 cannot reach zero.
tF32 ClampCell(tF32 v) {
  // Written so that not-a-number lands on the lower bound.
  return v > kNaturalSkinMin ? (v < kNaturalSkinMax ? v : kNaturalSkinMax) : kNaturalSkinMin;
}

// Blends each byte, the top one included, and cuts off the fraction: 0 and 255 at k = 0.5 give
// 127.5, stored as 127. k must lie in 0..1, or a byte could spill into its neighbours.
tU32 Mix(tU32 c0, tU32 c1, tF32 k) {
  tU32 out = 0;
  for (tU32 shift = 0; shift < 32; shift += 8) {
    const tF32 a = tF32((c0 >> shift) & 255), b = tF32((c1 >> shift) & 255);
    out |= tU32(tI32(a + (b - a) * k)) << shift;
  }
  return out;
}

// Turns the enum's index into a power of two: index 8 gives 256.
tU32 EnumSize(tI32 item) { return 1u << tOpEnumIndex(item, 14, 8); }

}  // namespace

// One instance for the whole module: the pixels of a run last only until the next run, so they
// must be used before that.
tNaturalSkinWork& tNaturalSkinWorkArrays() {
  static tNaturalSkinWork work;
  return work;
}

void tNaturalSkinSimulate(const tNaturalSkinSettings& s, const tPath* path, tU32 width,
                          tU32 height) {
  tNaturalSkinWork& w = tNaturalSkinWorkArrays();
  w.cells.Clear(), w.production.Clear(), w.laplacians.Clear(), w.source.Clear(), w.pixels.Clear();
  w.cells.Resize(width), w.production.Resize(width), w.laplacians.Resize(width);
  w.source.Resize(width);
  w.pixels.Resize(width * height);

  tRandom random(tU32(s.seed));
  // Production used where the path has no channel for it, or where there is no path: none for the
  // first three components, 1 for the fourth.
  tF32 rho[4] = {0, 0, 0, 1};
  for (tU32 i = 0; i < width; i++) {
    w.cells[i] = s.initial;
    if (path) {
      tF32 values[tPath::kMaxChannels];
      // A row of one cell has no span to spread the path over: it takes the path's start.
      path->EvaluateNormalized(width > 1 ? tF32(i) / tF32(width - 1) : 0.0f, values);
      const tU32 n = path->channelCount < 4 ? path->channelCount : 4;
      for (tU32 c = 0; c < n; c++) rho[c] = values[c];
    }
    w.production[i] = tVector4(rho[0], rho[1], rho[2], rho[3]);
    // Varies the source strength a little from cell to cell; a draw of 0.5 gives exactly
    // removal.x. Without a path all cells start equal, and equal cells would stay equal, leaving
    // plain rows with no pattern.
    w.source[i] = s.removal.x * (0.995f + 0.01f * random.NextFloat());
  }

  const tVector4 &d = s.diffusion, &r = s.removal, &sigma = s.saturation;
  tVector4* cells = w.cells.Data();
  tVector4* lap = w.laplacians.Data();
  const tVector4* production = w.production.Data();
  const tF32* source = w.source.Data();
  const tU32 last = width - 1;
  for (tU32 y = 0; y < height; y++) {
    // All differences are taken from the old row before any cell changes; in a single loop a cell
    // would see its left neighbour already one step ahead.
    for (tU32 i = 0; i < width; i++) {
      // An end cell stands in for its own missing neighbour, so nothing flows out at the ends:
      // values 4, 1, 1 give -3, 3, 0, which sum to zero.
      const tVector4& left = cells[i ? i - 1 : 0];
      const tVector4& right = cells[i < last ? i + 1 : last];
      const tVector4& c = cells[i];
      lap[i] = tVector4(right.x - 2 * c.x + left.x, right.y - 2 * c.y + left.y,
                        right.z - 2 * c.z + left.z, right.w - 2 * c.w + left.w);
    }
    tU32* row = w.pixels.Data() + tU64(y) * width;
    for (tU32 i = 0; i < width; i++) {
      tVector4& c = cells[i];
      // Copies of the old values, so that b's update does not see the new a.
      const tF32 a = c.x, b = c.y, si = source[i], a2 = a * a;
      const tVector4& p = production[i];
      if (s.mode == 0) {
        // b slows the growth of a by dividing it, while a squared feeds b; saturation.x limits the
        // growth when a is large.
        c.x = a + si * (a2 / ((b + sigma.y) * (1 + sigma.x * a2)) + p.x) - r.x * a + d.x * lap[i].x;
        c.y = b + si * a2 - r.y * b + d.y * lap[i].y + p.y;
      } else if (s.mode == 1) {
        // The amount turned over in this step: it is added to a and taken from b, so a can grow
        // only while b lasts.
        const tF32 h = si * b * (a2 / (1 + sigma.x * a2) + p.x);
        c.x = a + h - r.x * a + d.x * lap[i].x;
        c.y = b + p.y - h - r.y * b + d.y * lap[i].y;
      }
      c.x = ClampCell(c.x), c.y = ClampCell(c.y), c.z = ClampCell(c.z), c.w = ClampCell(c.w);
      // Drawn after the step, so row 0 already shows the first update and not the initial values.
      row[i] = Mix(s.color0, s.color1, c.x < 1 ? c.x : 1);
    }
  }
}

tNaturalSkinOpResult* tNaturalSkinOpResult::GetOrCreate(tIOpResult** slot, tU32 width,
                                                        tU32 height) {
  tNaturalSkinOpResult* r =
      tGetOrCreateOpResult<tNaturalSkinOpResult>(slot, "naturalskin", __LINE__);
  EnsureTexture(r->texture, width, height);
  return r;
}

void tBmpNaturalSkinOp_Exec(tIOpResult** result, const tF32* initial, const tF32* diffusion,
                            const tF32* removal, const tF32* saturation, tI32 seed, tI32 width,
                            tI32 height, tI32 mode, tU32 color0, tU32 color1, tIOpResult* addition,
                            tU32) {
  tNaturalSkinSettings s;
  s.initial = tVector4(initial[0], initial[1], initial[2], initial[3]);
  s.diffusion = tVector4(diffusion[0], diffusion[1], diffusion[2], diffusion[3]);
  s.removal = tVector4(removal[0], removal[1], removal[2], removal[3]);
  s.saturation = tVector4(saturation[0], saturation[1], saturation[2], saturation[3]);
  s.seed = seed, s.mode = mode, s.color0 = color0, s.color1 = color1;
  const tU32 w = EnumSize(width), h = EnumSize(height);
  // A missing path stays null through the cast, which the simulation takes as no production.
  tNaturalSkinSimulate(s, static_cast<tPathOpResult*>(addition), w, h);
  tNaturalSkinOpResult* r = tNaturalSkinOpResult::GetOrCreate(result, w, h);
  // The texture may be missing after GetOrCreate; the result then stays without new pixels.
  if (!r->texture) return;
  // One sub-resource update (which regenerates mips, should the texture have them).
  g_graphics->UpdateTexture2d(r->texture, tNaturalSkinWorkArrays().pixels.Data());
}

bool RegisterNaturalSkinOps() {
  return tRegisterOpExec<&tBmpNaturalSkinOp_Exec>("tBmpNaturalSkinOp_Exec");
}
