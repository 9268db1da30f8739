// Random bytes as L-system rules. The first byte picks the iterations (0..7), the second the
// seed; the rest is the rules text, loaded both as it stands and stripped as the operator
// strips it. Every field of every rule is evaluated expression by expression (each stops
// inside its field and moves on), the axiom is rewritten within the symbol cap, the turtle
// walks the production, and when it is small enough the tubes are swept with two to four
// rings of one to three sides: every vertex must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "modules/tinylsys3/tinylsys3ops.hpp"

namespace {

void EvaluateFields(tLsys3Grammar& g, const tF32* params) {
  for (const tArray<tLsys3Grammar::Rule>& list : g.rules)
    for (const tLsys3Grammar::Rule& r : list) {
      // Each field ends at its own ";".
      if (r.predecessorStart > r.predecessorEnd || r.predecessorEnd + 1 != r.successorStart ||
          r.successorStart > r.successorEnd || r.successorEnd >= g.text.Length() ||
          g.text[r.predecessorEnd] != ';' || g.text[r.successorEnd] != ';')
        abort();
      const tU32 fields[2][2] = {{r.predecessorStart, r.predecessorEnd},
                                 {r.successorStart, r.successorEnd}};
      for (const auto& f : fields)
        for (tU32 p = f[0]; p < f[1];) {
          tF32 value;
          const tU32 next = g.Evaluate(p, f[1], params, value);
          if (next < p || next > f[1]) abort();
          p = next == p ? p + 1 : next;  // a "," or ")" stops it at once
        }
    }
}

void CheckProduction(const tArray<tLsys3Symbol>& p, const tString& text) {
  // Without rules the axiom stays.
  if (text.Length() == 0 && (p.count != 1 || p[0].character != 'W')) abort();
  if (p.count > kLsys3MaxSymbols) abort();
  for (const tLsys3Symbol& s : p)
    if (s.character < 0 || s.character > 255) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 16) return 0;
  const tU32 iterations = data[0] & 7;
  const tI32 seed = data[1];
  const tString raw(reinterpret_cast<const char*>(data + 2), tU32(size - 2));
  tString stripped;
  tLsys3StripRules(raw.c_str(), stripped);

  tLsys3Symbol axiom('W');
  for (tU32 i = 0; i < 4; i++) axiom.params[i] = tF32(data[i % 2]) - 7;
  tLsys3OpResult result;
  const tString* texts[2] = {&raw, &stripped};
  for (const tString* text : texts) {
    tLsys3Grammar& g = result.grammar;
    g.Load(*text);
    EvaluateFields(g, axiom.params);
    result.production.Clear();
    g.Rewrite(axiom, result.production, iterations, seed);
    CheckProduction(result.production, *text);
  }

  tU32 moves = 0;
  for (const tLsys3Symbol& s : result.production) moves += s.character == 'F';
  tLsys3Turtle& turtle = result.turtle;
  turtle.angleUnits = tVector3(tF32(data[0]), tF32(data[1]), 0.25f) * 0.1f;
  turtle.decay = 1.0f - tF32(data[1] & 3) * 0.25f;
  turtle.Run(tLsys3TurtleState(), result.production, result.segments);
  if (result.segments.count != moves + 1) abort();
  ComputeSegmentFrames(result.segments);
  if (result.segments.count > 4096) return 0;

  const tF32 scaleDecayUV[4] = {1, turtle.decay, 2, 3};
  const tU32 dx = 1 + (data[0] >> 3 & 1), dy = 1 + data[0] % 3;
  result.sections.Append(result.mesh.GetSection(nullptr, tMesh::kTriangles));
  result.BuildTubes(scaleDecayUV, data[1] % 3, data[0] & 64, dx, dy);
  if (result.mesh.vertices.count % ((dx + 1) * (dy + 1))) abort();
  for (const tMesh::Vertex& v : result.mesh.vertices) {
    const tF32 words[11] = {v.position.x, v.position.y,   v.position.z,  v.id,
                            v.normal.x,   v.normal.y,     v.normal.z,    v.u,
                            v.v,          v.faceNormal.x, v.faceNormal.y};
    for (tF32 w : words)
      if (!std::isfinite(w)) abort();
  }
  for (const tMesh::Primitive& t : result.sections[0]->primitives)
    for (tU32 c = 0; c < 3; c++)
      if (t.index[c] >= result.mesh.vertices.count) abort();
  return 0;
}
