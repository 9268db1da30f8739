#pragma once
// The result classes of the mesh, bitmap, model and effect operators: each is an operator result
// and the engine type that holds its data. Exec functions create them with new and refill them; the
// budgets release their heavy data and read their bytes; the operator deletes them through the
// virtual destructor (a bitmap result also through its tGpuBitmap part). GUI thread only.

#include "engine/editmesh.hpp"
#include "engine/gpubitmap.hpp"
#include "engine/scene.hpp"
#include "opstacking/opresult.hpp"

class tIEffect;

// An edit mesh. Releasing frees its six arrays; its bytes are theirs (count x element size).
class tMeshOpResult : public tIOpResult, public tEditMesh {
 public:
  // The first step of every mesh exec (meshops.cpp): a new result in an empty slot, else the
  // slot's result emptied for a refill, keeping the storage of its arrays: no positions,
  // normals, texture coordinates, wedges or faces, an empty box, the all-triangles flag set.
  // The edges stay as they were until something rebuilds them. Never leaves the slot empty.
  static tMeshOpResult* GetOrCreate(tIOpResult** result);
  void ReleaseData() override { Clear(); }
  tU32 GetByteSize() override { return tEditMesh::GetByteSize(); }
  bool GetFigures(tOpResultFigures& out) override;
};

// A GPU bitmap. Releasing removes the texture; its bytes are those of mip level 0.
class tBmpOpResult : public tIOpResult, public tGpuBitmap {
 public:
  void ReleaseData() override;
  tU32 GetByteSize() override;
  bool GetFigures(tOpResultFigures& out) override;

  // The bitmap result in *slot (created without a texture when the slot is empty) with an RGBA8
  // texture of width x height, no mips and an unordered view: kept when it has that size,
  // replaced otherwise. When the device cannot create the texture the result keeps none and
  // one line goes to the log. Slot must hold a tBmpOpResult or null.
  static tBmpOpResult* GetOrCreate(tIOpResult** slot, tU32 width, tU32 height);
  // GetOrCreate at the smallest width and, independently, the smallest height of the inputs'
  // textures; when one of them has no texture the result keeps none either.
  static tBmpOpResult* GetOrCreateForInputs(tIOpResult** slot, tU32 count,
                                            tIOpResult* const* inputs);
  // Makes t a bitmap texture of width x height (kept when it is one already); false and t null
  // when the device cannot create it. Shared by the results holding more than one texture.
  static bool EnsureTexture(tTexture2dDx11*& t, tU32 width, tU32 height);
};

class tNaturalSkinOpResult : public tBmpOpResult {
 public:
  // As tBmpOpResult::GetOrCreate for this class (defined with the operator, in its module).
  static tNaturalSkinOpResult* GetOrCreate(tIOpResult** slot, tU32 width, tU32 height);
};

// A blurred bitmap with a second texture holding the image between the horizontal and the
// vertical pass, which release leaves alive and the bytes do not count; removed with the
// result, before the bitmap's texture.
class tBmpBlurOpResult : public tBmpOpResult {
 public:
  tBmpBlurOpResult() : tempTexture(nullptr) {}
  ~tBmpBlurOpResult() override;

  tTexture2dDx11* tempTexture;  // owned; may be null
};

// Scene data, the results a model operator created and owns (subResults), and the per-input
// overrides AssembleParams leaves for an Assemble below it. Nothing is released for the
// budgets; the model operators' own results derive from this class (modelops.hpp) and share
// its destructor, which deletes every sub-result.
class tModelOpResult : public tIOpResult, public tSceneData {
 public:
  struct SubResultPair {
    tIOpResult* first;   // owned; may be null
    tIOpResult* second;  // owned; may be null
  };
  struct AssembleParams {
    tF32 enabled;        // 1 once AssembleParams wrote the values, else 0
    tF32 timeOffset;     // seconds
    tVector3 direction;  // units per second
    tVector3 rotation;   // Euler angles per second
    tF32 connectionSecs;
  };

  tModelOpResult();
  ~tModelOpResult() override;
  bool GetFigures(tOpResultFigures& out) override;

  // The first step of most model execs (modelops.cpp): the slot's result with its scene data
  // cleared (subResults and assembleParams kept), or a new one in an empty slot. The slot must
  // hold a tModelOpResult (of any model class) or nothing. Never null.
  static tModelOpResult* GetOrCreate(tIOpResult** slot);
  // Deletes both results of every pair and empties the array.
  void DeleteSubResults();

  tArray<SubResultPair> subResults;
  AssembleParams assembleParams;
};

// An effect of the post-processing graph, owned; the two-pass blur keeps its first pass in
// secondEffect. Nothing is released for the budgets.
class tFxOpResult : public tIOpResult {
 public:
  explicit tFxOpResult(tIEffect* e) : effect(e), secondEffect(nullptr) {}
  ~tFxOpResult() override;
  // Shown, though with nothing of its own: the status bar names the editor camera.
  bool GetFigures(tOpResultFigures&) override { return true; }

  // The slot's effect as a T; on the first call (empty slot) a new T with its constructor's
  // values in a new result, both allocated with the positioned form (file: the exec family).
  // Needs the device layer open (effects load their shaders). Never null.
  template <class T>
  static T* GetOrCreate(tIOpResult** slot, const char* file, int line) {
    if (!*slot) *slot = new (file, line) tFxOpResult(new (file, line) T());
    return static_cast<T*>(static_cast<tFxOpResult*>(*slot)->effect);
  }
  // Wires effect to the input result's effect as its only input and takes over that input's
  // viewport; stores effect as result's effect (it is there already unless result is new).
  // A null input (or one without effect) leaves the effect without inputs and its viewport as
  // it was. Returns the input count (1, or 0 without input).
  static tU32 AttachEffect(tFxOpResult* result, const tFxOpResult* input, tIEffect* effect);

  tIEffect* effect;        // owned
  tIEffect* secondEffect;  // owned; null unless built from two effect passes
};
