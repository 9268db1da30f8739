#pragma once
// Scopes for the grammar fuzz targets, drawn from a Park-Miller state: mostly plain boxes,
// sometimes turned, huge, negative, infinite or not a number.

#include <cmath>

#include "modules/city/buildinggen/cgashape.hpp"
#include "system/random.hpp"

inline CgaScope FuzzScope(tRandom& r) {
  CgaScope s;
  const tU32 kind = r.Next() % 16;
  const tF32 range = kind == 1 ? 1e30f : kind == 2 ? 1e4f : 150.0f;
  for (tU32 k = 0; k < 3; k++) {
    s.size[k] = r.NextFloat(kind == 3 ? -5.0f : 0.0f, kind == 1 ? 1e30f : 20.0f);
    s.position[k] = r.NextFloat(-range, range);
  }
  if (kind == 4) {
    const tF32 a = r.NextFloat(0, 6.2831853f);
    s.axisX = tVector3(std::cos(a), 0, -std::sin(a));
    s.axisZ = tVector3(std::sin(a), 0, std::cos(a));
  }
  if (kind == 5) s.position.x = 1.0f / 0.0f;
  if (kind == 6) s.size.y = std::nanf("");
  s.UpdateCentre();
  return s;
}
