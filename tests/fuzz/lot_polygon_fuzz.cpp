// Random and mutated lot polygons through the oriented-box subdivision and through the straight
// skeleton to its roofs: outlines as they come (clockwise, bow-ties, repeated points, zero
// area, not-a-number or huge coordinates) with parameters at and beyond their ranges. Every
// cut ends, the lot count stays under the cap, each lot is a separate polygon the caller
// frees, and the skeleton ends with 1 or 2 within its step limit.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "modules/city/obblotgen/obblotgen.hpp"
#include "modules/city/skeleton/skeleton.hpp"
#include "system/log.hpp"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int16_t Short() { return int16_t(Byte() | Byte() << 8); }
  // A coordinate: mostly a grid value, sometimes one of the awkward floats.
  tF32 Coordinate() {
    const int16_t v = Short();
    switch (v) {
      case 0x7FFF:
        return NAN;
      case 0x7FFE:
        return 3.4e38f;
      case -0x7FFF:
        return -1e30f;
      case 0x7FFD:
        return INFINITY;
      default:
        return tF32(v) * 0.25f;
    }
  }
  // An area or length: a power of two from 2^-8 to 2^23, or a special value.
  tF32 Amount() {
    const uint8_t b = Byte();
    if (b == 255) return NAN;
    if (b == 254) return INFINITY;
    if (b == 253) return 0;
    if (b == 252) return -1;
    return std::ldexp(1.0f, int(b % 32) - 8);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  Reader r{data, size};
  const tI32 seed = r.Short();
  const tVector2 split(r.Byte() / 255.0f, r.Byte() / 255.0f);
  const tF32 access = r.Byte() / 200.0f;
  const tF32 minArea = r.Amount(), maxArea = r.Amount(), minFront = r.Amount();
  const tF64 maxTime = r.Byte() / 8.0;  // 0: none
  const tF64 faceArea = r.Byte() / 4.0;
  tArray<tVector2> block;
  while (r.at + 4 <= r.size && block.count < 200) {
    const tF32 x = r.Coordinate();
    block.Append(tVector2(x, r.Coordinate()));
  }
  tArray<tLotPolygon*> lots;
  tObbLotGen::Subdivide(lots, block, split, access, minArea, maxArea, minFront, seed);
  if (lots.count > tObbLotGen::kMaxLotsPerBlock) abort();
  for (tLotPolygon* p : lots) {
    if (!p) abort();
    for (const tLotVertex& v : *p)
      if (v.kind < 0 || v.kind > kLotEdgeBack) abort();
    delete p;
  }

  static const bool quiet = [] {
    tSetLogHandler([](const char*, void*) {}, nullptr);
    return true;
  }();
  (void)quiet;
  tArray<tVector2d> points;
  for (const tVector2& v : block) points.Append(tVector2d(v.x, v.y));
  tStraightSkeleton* k = tStraightSkeleton::Create();
  k->Init(points, tArray<tF64>());
  k->maximumTime = maxTime;
  const tI32 result = k->Run();
  if (result != 1 && result != 2) abort();
  if (result == 2) {
    k->BuildGraph();
    k->ExtractFaces(faceArea);
    k->BuildRoofTriangles();
  }
  k->Destroy();
  return 0;
}
