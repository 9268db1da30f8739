#pragma once
// Opening a font of the text layer for an operator: the layer's log lines (a family that
// matched nothing, a height lowered to the cap) go to the system log.

#include "platform/text/text.hpp"
#include "system/log.hpp"

inline bool tOpenOpFont(tText::tFont& font, const tText::tFontDesc& desc) {
  tText::SetLogSink(&tWriteLog);
  return font.Open(desc);
}
