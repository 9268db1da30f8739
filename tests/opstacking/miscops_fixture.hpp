#pragma once
// A document on an open headless device for the Misc and Sequencer operators, with source
// operators of the tests' own that hand over bitmaps, effects, models and materials the tests
// control.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "engine/effect.hpp"
#include "gpu_doc_fixture.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opresults.hpp"

namespace misctest {

using namespace optest;

// An effect that draws nothing.
class tLeafEffect : public tIEffect {
 public:
  tTexture2dDx11* Run(tF32, tTexture2dDx11**, tU32, const tI32*) override { return nullptr; }
};

// A bitmap of "Size" filled with "Color"; a new texture only when the size changes.
inline void BitmapSourceExec(tIOpResult** result, tPoint size, tU32 color) {
  tBmpOpResult* r = tBmpOpResult::GetOrCreate(result, tU32(size.x), tU32(size.y));
  if (!r->texture) return;
  tArray<tU32> pixels;
  pixels.Resize(tU32(size.x * size.y));
  for (tU32& p : pixels) p = color;
  g_graphics->UpdateTexture2d(r->texture, pixels.Data());
}
inline void EffectSourceExec(tIOpResult** result) {
  if (!*result) *result = new tFxOpResult(new tLeafEffect());
}
inline void ModelSourceExec(tIOpResult** result, tF32 x) {
  if (!*result) *result = new tModelOpResult();
  tModelOpResult* r = static_cast<tModelOpResult*>(*result);
  r->entries.Clear();
  tSceneData::Entry e = {};
  e.transform.SetIdentity();
  e.transform.Translate(tVector3(x, 0, 0));
  r->entries.Append(e);
}
// A material whose diffuse slot holds the texture of its "Texture" link (a bitmap), if any.
inline void MaterialSourceExec(tIOpResult** result, tIOpResult* bitmap) {
  tMatOpResult* r = tGetOrCreateOpResult<tMatOpResult>(result, "test", __LINE__);
  r->textures[tMaterialTex_Diffuse] =
      bitmap ? static_cast<tBmpOpResult*>(bitmap)->texture : nullptr;
}

constexpr tParamSpec kBitmapParams[] = {
    {tParamType::Int2, "Size", tOpParamValue(8, 4, 0, 0), 0},
    {tParamType::Rgba, "Color", tOpParamValue(255, 0, 0, 255), 0},
};
constexpr tParamSpec kNoParams[] = {{tParamType::None, "", tOpParamValue(), 0}};
constexpr tParamSpec kModelParams[] = {{tParamType::Float, "X", tOpParamValue(), 0}};
constexpr tParamSpec kMaterialParams[] = {
    {tParamType::Link, "Texture", tOpParamValue(), tU32(tOpResultType::Bitmap)}};

inline const tOpDescriptor kBitmapSource =
    WithExec(MakeDescriptor(240, tOpResultType::Bitmap, 0, kBitmapParams, 0, 0),
             tOpExecAddress<&BitmapSourceExec>());
inline const tOpDescriptor kEffectSource =
    WithExec(MakeDescriptor(241, tOpResultType::Effect, 0, kNoParams, 0, 0),
             tOpExecAddress<&EffectSourceExec>());
inline const tOpDescriptor kModelSource =
    WithExec(MakeDescriptor(242, tOpResultType::Model, 0, kModelParams, 0, 0),
             tOpExecAddress<&ModelSourceExec>());
inline const tOpDescriptor kMaterialSource =
    WithExec(MakeDescriptor(243, tOpResultType::Material, 0, kMaterialParams, 0, 0),
             tOpExecAddress<&MaterialSourceExec>());

class MiscOpTest : public GpuDocTest {
 protected:
  // Animated and base values alike, as a user edit followed by SetChanged(true) leaves them.
  static void SetFloats(tOp* op, const char* name, std::initializer_list<tF32> v) {
    tF32* base = op->GetFloatBase(Param(op, name));
    for (tF32 x : v) *base++ = x;
    op->SetChanged(true);
  }
  static void SetInts(tOp* op, const char* name, std::initializer_list<tI32> v) {
    tI32* base = op->GetIntBase(Param(op, name));
    for (tI32 x : v) *base++ = x;
    op->SetChanged(true);
  }
  void SetLink(tOp* op, const char* name, tOp* target) {
    op->SetLink(Param(op, name), target ? target->id : 0);
    Connect();
  }
  // Processes op's stack at time; true when it ran through.
  static bool Update(tOp* op, tF32 time = 0) { return op->Process(time, nullptr, nullptr) != 0; }

  static tU32 Stat(tU32 which) { return g_graphics->GetStatistics()[which]; }
  static tTexture2dDx11* BitmapTexture(tOp* op) {
    return static_cast<tBmpOpResult*>(op->result)->texture;
  }
};

}  // namespace misctest
