#pragma once
// Model inputs for the model operator tests without a GPU: a model result whose scene data holds
// one renderable that has nothing but a box, and a model operator type producing one.

#include <cstring>

#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"

class tTestBoxRenderable : public tIRenderable {
 public:
  tTestBoxRenderable(const tVector3& centre, const tVector3& halfSize) {
    box.centre = centre;
    box.halfSize = halfSize;
  }
  void GetRenderJobs(const tMatrix4x4&, tF32, tRenderJobQueue&) override {}
  tAABB GetBoundingBox() override { return box; }
  tAABB box;
};

// The renderable under the identity; its box is the model's box.
struct tTestBoxModel : tModelOpResult {
  explicit tTestBoxModel(const tVector3& centre = tVector3(0, 0, 0),
                         const tVector3& halfSize = tVector3(0.5f, 0.5f, 0.5f))
      : part(centre, halfSize) {
    AddRenderable(&part, tMatrix4x4());
  }
  tTestBoxRenderable part;
};

// A model operator type of the tests' own: each operator's result holds one unit box.
inline void tTestModelSourceExec(tIOpResult** result) {
  static tTestBoxRenderable part(tVector3(0, 0, 0), tVector3(0.5f, 0.5f, 0.5f));
  tModelOpResult::GetOrCreate(result)->AddRenderable(&part, tMatrix4x4());
}
inline const tOpDescriptor& tTestModelSourceDescriptor() {
  static tOpDescriptor source{};
  source.typeId = 245;
  source.outputType = tOpResultType::Model;
  std::strcpy(source.name, "ModelSource");
  std::strcpy(source.opClass, "Model");
  std::strcpy(source.subClass, "Test");
  source.execFunc = tOpExecAddress<&tTestModelSourceExec>();
  return source;
}
