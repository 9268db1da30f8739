// What the Misc results release, and the path evaluation of scripts.

#include "opstacking/miscresults.hpp"

#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"

tTextOpResult::~tTextOpResult() { delete[] text; }

void tTextOpResult::SetText(const char* chars) {
  char* copy = nullptr;
  if (chars) {
    const size_t length = strlen(chars);
    copy = new ("miscops", __LINE__) char[length + 1];
    memcpy(copy, chars, length + 1);
  }
  delete[] text;
  text = copy;
}

// The device layer removes every texture when it closes; a result outliving it has nothing
// left to remove.
tTex2dOpResult::~tTex2dOpResult() {
  if (ownsTexture && texture && g_graphics) g_graphics->RemoveTexture2d(texture);
}

tTexCubeOpResult::~tTexCubeOpResult() {
  if (texture && g_graphics) g_graphics->RemoveTextureCube(texture);
}

tR2tOpResult::~tR2tOpResult() {
  if (!g_renderTargetPool) return;
  if (colorTarget) g_renderTargetPool->Release(colorTarget);
  if (depthTarget) g_renderTargetPool->Release(depthTarget);
}

bool tR2tOpResult::GetFigures(tOpResultFigures& out) {
  out.width = colorTarget ? colorTarget->width : 0;
  out.height = colorTarget ? colorTarget->height : 0;
  return true;
}

bool tPathOpResult::EvaluateForScript(tIOpResult* result, tF32 time, tF32 channels[6]) {
  for (tU32 i = 0; i < tPath::kMaxChannels; i++) channels[i] = 0.0f;
  static_cast<tPathOpResult*>(result)->Evaluate(time, channels);
  return true;
}
