/*
 * Builds one operator descriptor on first use and hands out a reference to it from then on. Param
 * fills a single parameter record, the enum gives its slot in the params array, and EditorType
 * joins the two before it computes the signature. Several entries sit at an edge: a default past
 * its items, a list of more than 32 names, text outside ASCII.
 */
#pragma once
// An operator type of the tests' own with one parameter of every kind an editor exists for,
// shared by the editor tests under offscreen and on X11.
#include <cstdio>
#include <string>

#include "opstacking/opdescriptors.hpp"

namespace editortest {

// Name and items are copied, and cut off if they exceed their fields, so the caller's strings may
// go away afterwards.
inline tOpParamDescriptor Param(tParamType type, const char* name, tOpParamValue value,
                                float lo = 0, float hi = 0, const char* items = "") {
  tOpParamDescriptor p{};
  p.type = type;
  snprintf(p.name, sizeof p.name, "%s", name);
  p.defaultValue = value;
  p.minValue = lo;
  p.maxValue = hi;
  snprintf(p.items, sizeof p.items, "%s", items);
  return p;
}

enum : tU32 {
  kScale,
  kSize,
  kMode,
  kMixed,
  kToggles,
  kWidths,
  kWide,
  kPast,
  kOn,
  kName,
  kBody,
  kSong,
  kColor,
  kTint,
  kParamCount
};

inline std::string WideItems() {  // 33 single names: one more than the bits
  std::string s;
  // The separator precedes every name but the first, so no empty name trails: f0;f1 up to f32, 121
  // characters.
  for (int i = 0; i < 33; i++) s += (i ? ";f" : "f") + std::to_string(i);
  return s;
}

inline const tOpDescriptor& EditorType() {
  static const tOpDescriptor d = [] {
    tOpDescriptor t{};
    t.typeId = 251;
    t.outputType = tOpResultType::Bitmap;
    snprintf(t.name, sizeof t.name, "Editors");
    snprintf(t.opClass, sizeof t.opClass, "Test");
    const float big = 3.4028235e38f;
    t.params[kScale] =
        Param(tParamType::Float, "Scale", tOpParamValue(1.0f, 0.0f, 0.0f, 0.0f), 0, 10);
    t.params[kSize] = Param(tParamType::Int2, "Size", tOpParamValue(5, 6, 0, 0), 0, big);
    t.params[kMode] = Param(tParamType::Enum, "Mode", tOpParamValue(1, 0, 0, 0), 0, 0, "A|B|C");
    t.params[kMixed] =
        Param(tParamType::Flags, "Mixed", tOpParamValue(4, 0, 0, 0), 0, 0, "A|B|C;D");
    t.params[kToggles] =
        Param(tParamType::Flags, "Toggles", tOpParamValue(5, 0, 0, 0), 0, 0, "X;Y;Z");
    t.params[kWidths] = Param(tParamType::Flags, "Widths", tOpParamValue(0, 0, 0, 0), 0, 0,
                              "a|b;c|d|e|f;g|h|i|j|k;l");
    static const std::string wide = WideItems();
    t.params[kWide] =
        Param(tParamType::Flags, "Wide", tOpParamValue(-1, 0, 0, 0), 0, 0, wide.c_str());
    // Two items have the indices 0 and 1, so the default 7 matches neither.
    t.params[kPast] = Param(tParamType::Enum, "Past", tOpParamValue(7, 0, 0, 0), 0, 0, "A|B");
    t.params[kOn] = Param(tParamType::Bool, "On", tOpParamValue(0, 0, 0, 0));
    // The two escapes are the UTF-8 bytes of one accented letter: 6 bytes make 5 characters.
    t.params[kName] = Param(tParamType::String, "Name", tOpParamValue("h\xc3\xa9llo"));
    t.params[kBody] = Param(tParamType::Text, "Body", tOpParamValue("one\ntwo"));
    t.params[kSong] = Param(tParamType::File, "Song", tOpParamValue("songs/a.song"));
    t.params[kColor] = Param(tParamType::Rgb, "Color", tOpParamValue(64, 128, 200, 255), 0, 255);
    t.params[kTint] = Param(tParamType::Rgba, "Tint", tOpParamValue(255, 0, 0, 128), 0, 255);
    // Comes last because the signature is computed from the descriptor as filled so far.
    t.paramSignature = ComputeOpParamSignature(t);
    return t;
  }();
  return d;
}

}  // namespace editortest
