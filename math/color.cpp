/*
 * Backs the byte colour with a fixed palette, clamped channel addition and conversion to float
 * vectors, where ToVector3 leaves alpha out.
 */
#include "math/color.hpp"

#include "math/vector.hpp"

namespace {
// Entries stand in tPaletteColor order, because FromPalette indexes straight with the enum value.
const tColor kPalette[tPALETTE_COUNT] = {
    tColor(255, 0, 0),     tColor(0, 255, 0),   tColor(0, 0, 255),     tColor(215, 108, 0),
    tColor(255, 255, 0),   tColor(255, 0, 255), tColor(0, 255, 255),   tColor(255, 0, 128),
    tColor(255, 255, 255), tColor(0, 0, 0),     tColor(128, 128, 128), tColor(64, 64, 64),
    tColor(204, 204, 204),
};

tU8 SaturatedSum(tU8 a, tU8 b) {
  // Widened before adding: 200 + 100 gives 300, which clamps to 255 instead of wrapping to 44.
  tU32 s = tU32(a) + b;
  return tU8(s > 255 ? 255 : s);
}
}  // namespace

tColor tColor::FromPalette(tU32 index) {
  return index < tPALETTE_COUNT ? kPalette[index] : tColor();
}

tColor tColor::operator+(const tColor& o) const {
  return tColor(SaturatedSum(r, o.r), SaturatedSum(g, o.g), SaturatedSum(b, o.b),
                SaturatedSum(a, o.a));
}

tVector3 tColor::ToVector3() const {
  const tF32 k = 0.003921569f;
  return tVector3(r * k, g * k, b * k);
}

tVector4 tColor::ToVector4() const {
  const tF32 k = 0.003921569f;
  return tVector4(r * k, g * k, b * k, a * k);
}
