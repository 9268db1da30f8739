#pragma once
// RGBA byte colour. Packed as a u32 red sits in bits 0-7, green 8-15, blue 16-23, alpha 24-31.

#include "system/types.hpp"

class tVector3;
class tVector4;

// Indices of the fixed palette (tColor::FromPalette).
enum tPaletteColor : tU32 {
  tPALETTE_RED = 0,
  tPALETTE_GREEN,
  tPALETTE_BLUE,
  tPALETTE_ORANGE,
  tPALETTE_YELLOW,
  tPALETTE_PURPLE,
  tPALETTE_CYAN,
  tPALETTE_PINK,
  tPALETTE_WHITE,
  tPALETTE_BLACK,
  tPALETTE_GREY,
  tPALETTE_DARKGREY,
  tPALETTE_LIGHTGREY,
  tPALETTE_COUNT
};

class tColor {
 public:
  constexpr tColor() : r(0), g(0), b(0), a(255) {}  // opaque black
  constexpr tColor(tU8 r_, tU8 g_, tU8 b_, tU8 a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}

  // Palette entry by index; an index past the palette gives opaque black.
  static tColor FromPalette(tU32 index);
  static tColor FromPacked(tU32 v) {
    return tColor(tU8(v), tU8(v >> 8), tU8(v >> 16), tU8(v >> 24));
  }
  tU32 GetPacked() const { return tU32(r) | tU32(g) << 8 | tU32(b) << 16 | tU32(a) << 24; }

  // Per channel, saturating at 255.
  tColor operator+(const tColor& o) const;
  tColor& operator+=(const tColor& o) { return *this = *this + o; }
  bool operator==(const tColor& o) const { return GetPacked() == o.GetPacked(); }
  bool operator!=(const tColor& o) const { return !(*this == o); }

  // Channels scaled to 0..1.
  tVector3 ToVector3() const;
  tVector4 ToVector4() const;
  // The packed value with red and blue exchanged.
  tU32 SwapRB() const { return tU32(b) | tU32(g) << 8 | tU32(r) << 16 | tU32(a) << 24; }
  // Luminance 0..255 with weights 11, 16, 5 of 32.
  tI32 Grey() const { return (11 * tI32(r) + 16 * tI32(g) + 5 * tI32(b)) >> 5; }

  tU8 r, g, b, a;
};
static_assert(sizeof(tColor) == 4, "tColor is four bytes");

// The colour of vertices that bring none of their own (what the mesh generators give).
constexpr tColor tOPAQUE_WHITE(255, 255, 255, 255);
