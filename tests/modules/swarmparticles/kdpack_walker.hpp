#pragma once
// A CPU walk of the packed sample tree, as a compute shader walks it: the nearest point to q in
// world units, near child first, far subtrees pruned by their split plane.
#include <cstring>
#include <vector>

#include "modules/swarmparticles/sparticles_ops.hpp"

struct tPackedNearest {
  tU32 index = 0xFFFFFFFFu;
  tF32 dist2 = 3.4e38f;
};

inline tF32 tPackedFloat(tU32 word) {
  tF32 f;
  memcpy(&f, &word, 4);
  return f;
}

inline tPackedNearest tWalkPackedNearest(const tU32* words, tU32 unitCount, const tVector3& q) {
  tPackedNearest best;
  struct Far {
    tU32 unit;
    tF32 plane2;
  };
  std::vector<Far> stack;
  if (unitCount == 0) return best;
  stack.push_back({0, 0});
  while (!stack.empty()) {
    const Far f = stack.back();
    stack.pop_back();
    if (f.plane2 >= best.dist2) continue;
    tU32 unit = f.unit;
    for (;;) {
      const tU32* w = words + 4 * unit;
      if (w[0] == kSwarmKdLeafTag) {
        for (tU32 j = 0; j < w[2]; j++) {
          const tU32* p = w + 4 * (j + 1);
          const tVector3 d =
              tVector3(tPackedFloat(p[0]), tPackedFloat(p[1]), tPackedFloat(p[2])) - q;
          const tF32 d2 = d.LengthSqr();
          if (d2 < best.dist2) best = {p[3], d2};
        }
        break;
      }
      const tU32 axis = w[0] & 3;
      const tF32 gap = q[axis] - tPackedFloat(w[0]);
      const tU32 nearUnit = gap < 0 ? w[2] : w[3];
      stack.push_back({gap < 0 ? w[3] : w[2], gap * gap});
      unit = nearUnit;
    }
  }
  return best;
}
