// Releasing, sizes and figures of the framework result classes.

#include "opstacking/opresults.hpp"

#include "engine/effect.hpp"
#include "engine/graphics_dx11.hpp"

// An empty box reports a size of zero instead of doubling its half size; a half size of (1, 2,
// 0.5) is shown as (2, 4, 1).
bool tMeshOpResult::GetFigures(tOpResultFigures& out) {
  out.positions = positions.count;
  out.faces = faces.count;
  out.boxSize = boundingBox.IsEmpty() ? tVector3(0, 0, 0) : boundingBox.halfSize * 2.0f;
  return true;
}

// The pointer is dropped even when g_graphics is already gone, so a second call does nothing.
void tBmpOpResult::ReleaseData() {
  if (texture && g_graphics) g_graphics->RemoveTexture2d(texture);
  texture = nullptr;
}

// A 256 x 128 texture with 4 bytes per pixel counts 131072 bytes.
tU32 tBmpOpResult::GetByteSize() {
  return texture ? texture->height * texture->width * texture->bytesPerPixel : 0;
}

bool tBmpOpResult::GetFigures(tOpResultFigures& out) {
  out.width = texture ? texture->width : 0;
  out.height = texture ? texture->height : 0;
  return true;
}

tBmpBlurOpResult::~tBmpBlurOpResult() {
  if (tempTexture && g_graphics) g_graphics->RemoveTexture2d(tempTexture);
}

tModelOpResult::tModelOpResult() : assembleParams{} {}

tModelOpResult::~tModelOpResult() {
  // The pairs hold raw pointers, so the results must be deleted before the array storage goes.
  DeleteSubResults();
  subResults.Free();
}

void tModelOpResult::DeleteSubResults() {
  for (SubResultPair& p : subResults) {
    delete p.first;
    delete p.second;
  }
  subResults.Clear();
}

bool tModelOpResult::GetFigures(tOpResultFigures& out) {
  out.objects = entries.count;
  out.boxSize = boundingBox.IsEmpty() ? tVector3(0, 0, 0) : boundingBox.halfSize * 2.0f;
  return true;
}

tFxOpResult::~tFxOpResult() {
  delete effect;
  delete secondEffect;
}

// Clearing first keeps repeated execs from piling up inputs. The previous result->effect is
// overwritten without being deleted, so pass the same effect again on later runs.
tU32 tFxOpResult::AttachEffect(tFxOpResult* result, const tFxOpResult* input, tIEffect* effect) {
  effect->ClearInputs();
  if (input && input->effect) effect->AddInput(input->effect);
  result->effect = effect;
  return effect->inputs.count;
}
