// Random and mutated bytes as a packed vector-graphics file. The first byte picks the detail
// (1..64); the rest is the file, decoded into segment records and imported into a mesh under
// a small point cap, so that copies looping around a ring stay quick. Every link must name a
// record or be -1, every triangle must have its own three finite corners.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "modules/tsvg/tsvgops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  const tU32 detail = 1 + (data[0] & 63);
  tArray<tU8> bits;
  ExpandBits(data + 1, tU32(size - 1), bits);
  if (bits.count != (size - 1) * 8) abort();

  constexpr tU32 kPoints = 1 << 12;
  tArray<tSvgSegment> segments;
  const tU32 decoded = tSvgReadSegments(bits.Data(), bits.count, segments, kPoints / 2);
  if (segments.count > kPoints / 2) abort();
  for (const tSvgSegment& s : segments) {
    if (s.link < -1 || s.link >= tI32(segments.count)) abort();
    for (const tVector2& p : s.p)
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::fabs(p.x) > 8 || std::fabs(p.y) > 8)
        abort();
  }

  tEditMesh mesh;
  const tU32 shapes = tSvgImport(bits.Data(), bits.count, detail, mesh, kPoints);
  if (shapes != decoded) abort();
  if (mesh.positions.count != mesh.faces.count * 3 || mesh.wedges.count != mesh.positions.count)
    abort();
  for (const tEditMesh::Position& p : mesh.positions)
    if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || p.position.z != 0) abort();
  for (const tEditMesh::Face& f : mesh.faces)
    if (f.cornerCount != 3 || (shapes < 255 && f.selectionTag > shapes)) abort();
  return 0;
}
