#pragma once
// Stand-ins for the two math types the device layer needs until the math library lands;
// same layout and meaning as there.

#include "system/types.hpp"

struct tColor {
  tU8 r, g, b, a;
  tColor() : r(0), g(0), b(0), a(255) {}
  tColor(tU8 r_, tU8 g_, tU8 b_, tU8 a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
};

struct tRect {
  tI32 x0, y0, x1, y1;
  tRect() : x0(0), y0(0), x1(0), y1(0) {}
  tRect(tI32 a, tI32 b, tI32 c, tI32 d) : x0(a), y0(b), x1(c), y1(d) {}
};
