// The bitmap "Text" operator: the input read back, the text drawn into the pixels one byte at a
// time by the text layer, one upload into the result.

#include <cmath>
#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "opstacking/bitmap/bitmapops.hpp"
#include "opstacking/opfont.hpp"
#include "opstacking/opparams.hpp"
#include "system/log.hpp"

namespace {

// extent x factor truncated toward zero, as whole pixels; factors that are not finite count as
// 0 and products beyond a billion pixels stop there (nothing that far is visible).
tI64 Pixels(tU32 extent, tF32 factor) {
  const tF32 v = tF32(extent) * tOpFiniteOr0(factor);
  const tF32 limit = 1e9f;
  return tI64(v < -limit ? -limit : v > limit ? limit : v);
}

int ClipCoordinate(tI64 v, tU32 extent) {
  return int(v < 0 ? 0 : v > tI64(extent) ? tI64(extent) : v);
}

// Reused by every run: an unchanged frame allocates nothing. GUI thread.
tArray<tU32>& WorkPixels() {
  static tArray<tU32> pixels;
  return pixels;
}

}  // namespace

void tBmpTextOp_Exec(tIOpResult** result, tVector2 position, tF32 size, tF32 stretch, tF32 leading,
                     tF32 kerning, tI32 flags, tU32 color, const char* font, const char* text,
                     tIOpResult* input) {
  tTexture2dDx11* source = input ? static_cast<tBmpOpResult*>(input)->texture : nullptr;
  if (!source) {
    tGetOrCreateOpResult<tBmpOpResult>(result, "bitmapops", __LINE__)->ReleaseData();
    return;
  }
  const tU32 W = source->width, H = source->height;
  tBmpOpResult* r = tBmpOpResult::GetOrCreate(result, W, H);
  tArray<tU32>& pixels = WorkPixels();
  if (!r->texture) return;
  if (!g_graphics->ReadTexture2d(source, pixels) || pixels.count < W * H) {
    // Nothing to draw on: a transparent black result rather than what the texture held.
    tWriteLog("Text: the input bitmap cannot be read back; the result is cleared");
    pixels.Resize(W * H);
    if (pixels.count) memset(pixels.Data(), 0, size_t(pixels.count) * sizeof(tU32));
    g_graphics->UpdateTexture2d(r->texture, pixels.Data());
    return;
  }

  const tI64 charHeight = Pixels(H, size), charWidth = Pixels(W, stretch);
  const tI64 lineAdvance = Pixels(H, leading), extraAdvance = Pixels(W, kerning);
  const tI64 startX = Pixels(W, position.x), startY = Pixels(H, position.y);

  if (text && *text) {
    tText::tFontDesc desc;
    desc.family = font;
    // A negative height asks for the character height; a positive one (a negative "Size")
    // for the cell height, as the face record reads the sign.
    desc.sizing = charHeight >= 0 ? tText::tSizing::CharHeight : tText::tSizing::CellHeight;
    const tI64 height = charHeight < 0 ? -charHeight : charHeight;
    const tI64 width = charWidth < 0 ? -charWidth : charWidth;
    desc.height = int(height > 0x7fffffff ? 0x7fffffff : height);
    desc.width = int(width > 0x7fffffff ? 0x7fffffff : width);
    desc.bold = (flags & 1) != 0;
    desc.italic = (flags & 2) != 0;
    desc.underline = (flags & 4) != 0;
    tText::tFont f;
    tOpenOpFont(f, desc);
    // The layer keeps every pixel's alpha, so the result keeps the input's.
    const tU32 rgb = color & 0xffffffu;
    tI64 left = startX, y = startY;
    for (const char* p = text; *p; p++) {
      const unsigned char c = static_cast<unsigned char>(*p);
      if (c == '\n') {
        y += lineAdvance;
        left = startX;
        continue;
      }
      const tI64 width = f.Advance(c);
      if (left < tI64(W) && y < tI64(H))
        f.DrawChar(pixels.Data(), int(W), int(H), ClipCoordinate(left, W), ClipCoordinate(y, H),
                   int(W), int(H), left, y, c, rgb);
      left += width + extraAdvance;
    }
  }
  g_graphics->UpdateTexture2d(r->texture, pixels.Data());
}
