#pragma once
// The gizmo input record of a cursor over a world point, for scripted handle drags on a back
// buffer of width x height pixels.
#include <cmath>

#include "engine/camera.hpp"
#include "engine/transformwidget.hpp"

inline tGizmoInput tGizmoCursorAt(const tCamera& c, const tVector3& p, tU32 width, tU32 height,
                                  tU32 buttons = 0) {
  const tVector4 clip = tVector4(p.x, p.y, p.z, 1) * (c.view * c.projection);
  tGizmoInput in = {};
  in.x = tI32(std::lround((clip.x / clip.w + 1) * 0.5 * width));
  in.y = tI32(std::lround((1 - clip.y / clip.w) * 0.5 * height));
  in.buttons = buttons;
  return in;
}
