// The mesh and effect result classes, and the budgets releasing real mesh results.

#include <gtest/gtest.h>

#include "engine/effect.hpp"
#include "opexec_fixture.hpp"
#include "opstacking/opresults.hpp"

using namespace optest;

namespace {

TEST(MeshResult, BytesAreThoseOfTheArraysAndReleaseFreesThem) {
  tMeshOpResult r;
  EXPECT_EQ(r.GetByteSize(), 0u);
  // These five positions reach from x 0 to x 4. The three vertices added below bring a position
  // each, which makes 8, and the one at y 2 sets the height of the box.
  for (int i = 0; i < 5; ++i) r.AddPosition(tVector3(float(i), 0, 0));
  EXPECT_EQ(r.GetByteSize(), 5u * sizeof(tEditMesh::Position));
  const tU32 w0 = r.AddVertex(tVector3(0, 0, 0), tVector3(0, 0, 1), tVector2(0, 0), tColor());
  const tU32 w1 = r.AddVertex(tVector3(1, 0, 0), tVector3(0, 0, 1), tVector2(1, 0), tColor());
  const tU32 w2 = r.AddVertex(tVector3(0, 2, 0), tVector3(0, 0, 1), tVector2(0, 1), tColor());
  r.AddTriangle(w0, w1, w2, nullptr);
  r.UpdateBoundingBox();
  EXPECT_EQ(r.GetByteSize(), r.tEditMesh::GetByteSize());
  // Larger than the positions alone, because the vertex and face arrays count too.
  EXPECT_GT(r.GetByteSize(), 8u * sizeof(tEditMesh::Position));
  tOpResultFigures f;
  ASSERT_TRUE(r.GetFigures(f));
  EXPECT_EQ(f.positions, 8u);
  EXPECT_EQ(f.faces, 1u);
  EXPECT_FLOAT_EQ(f.boxSize.x, 4.0f);  // x from 0 to 4
  EXPECT_FLOAT_EQ(f.boxSize.y, 2.0f);
  // Release gives the memory back instead of only setting the counts to 0, hence the checks on
  // capacity and data pointer.
  static_cast<tIOpResult&>(r).ReleaseData();
  EXPECT_EQ(r.GetByteSize(), 0u);
  EXPECT_EQ(r.positions.capacity, 0u);
  EXPECT_EQ(r.faces.Data(), nullptr);
}

TEST(ModelResult, StartsEmptyAndCountsNothing) {
  tIOpResult* r = new tModelOpResult();
  tModelOpResult* model = static_cast<tModelOpResult*>(r);
  EXPECT_EQ(model->entries.count, 0u);
  EXPECT_EQ(model->subResults.count, 0u);
  EXPECT_EQ(model->assembleParams.enabled, 0.0f);
  EXPECT_TRUE(model->boundingBox.IsEmpty());
  // The pair's results are the model's: its destructor deletes them (ASan sees a leak or a
  // double delete otherwise).
  model->subResults.Append(tModelOpResult::SubResultPair{new tModelOpResult(), nullptr});
  EXPECT_EQ(sizeof(tModelOpResult::SubResultPair), 16u);
  // Releasing a model keeps its sub-results; they go only with the model itself.
  r->ReleaseData();
  EXPECT_EQ(r->GetByteSize(), 0u);
  EXPECT_EQ(model->subResults.count, 1u);
  tOpResultFigures f;
  ASSERT_TRUE(r->GetFigures(f));
  EXPECT_EQ(f.objects, 0u);
  EXPECT_FLOAT_EQ(f.boxSize.x, 0.0f);
  delete r;  // frees the records and the scene data
}

// Adds one to the caller's counter when destroyed, so a test can tell when and how often effects
// are deleted. The counter must outlive the effect.
class tCountedEffect : public tIEffect {
 public:
  explicit tCountedEffect(int* deaths) : m_deaths(deaths) {}
  ~tCountedEffect() override { ++*m_deaths; }
  tTexture2dDx11* Run(tF32, tTexture2dDx11**, tU32, const tI32*) override { return nullptr; }

 private:
  int* m_deaths;
};

TEST(EffectResult, OwnsBothEffectsAndReportsNoBytes) {
  int deaths = 0;
  tIOpResult* r = new tFxOpResult(new tCountedEffect(&deaths));
  tFxOpResult* fx = static_cast<tFxOpResult*>(r);
  EXPECT_EQ(fx->secondEffect, nullptr);
  fx->secondEffect = new tCountedEffect(&deaths);
  // Both effects survive a release, so deaths is still 0. Deleting the result then destroys each
  // of them once.
  r->ReleaseData();
  EXPECT_EQ(r->GetByteSize(), 0u);
  EXPECT_EQ(deaths, 0);
  tOpResultFigures f;
  EXPECT_TRUE(r->GetFigures(f)) << "the status bar shows effects";
  delete r;
  EXPECT_EQ(deaths, 2);
}

// A mesh of as many positions as its "Positions" parameter says, in a real mesh result.
void MeshExec(tIOpResult** result, tI32 count) {
  // The result object is created once and refilled on later runs. The budget test relies on this
  // when it reads a rebuilt mesh through its old pointer.
  if (!*result) *result = new tMeshOpResult();
  tMeshOpResult* mesh = static_cast<tMeshOpResult*>(*result);
  // Without this, running again would append to the positions of the previous run.
  mesh->Clear();
  for (tI32 i = 0; i < count; ++i) mesh->AddPosition(tVector3(float(i), 0, 0));
}
constexpr tParamSpec kMeshParams[] = {
    {tParamType::Int, "Positions", tOpParamValue(1000, 0, 0, 0), 0}};
constexpr tOpDescriptor kMeshType =
    MakeDescriptor(249, tOpResultType::Mesh, 0, kMeshParams, 3, tU32(tOpResultType::Any));
const tOpDescriptor kMesh = WithExec(kMeshType, tOpExecAddress<&MeshExec>());
static_assert(tOpExecSignatureMatches<decltype(&MeshExec)>(kMeshType), "mesh");

using MeshBudgetTest = DocTest;

TEST_F(MeshBudgetTest, BudgetReleasesTheLeastRecentlyUsedMeshResult) {
  const tU32 bytes = 1000 * sizeof(tEditMesh::Position);
  // Room for two and a half meshes, that is 2500 positions. Two meshes fit with 2000, and a third
  // would make 3000, so one has to be released and the use returns to 2000.
  tOpBudget::Set(tU16(tOpResultType::Mesh), 2 * bytes + bytes / 2);
  tOp* a = Place(kMesh, 0, 0);
  tOp* b = Place(kMesh, 10, 0);
  tOp* c = Place(kMesh, 20, 0);
  Connect();
  for (tOp* op : {a, b}) EXPECT_EQ(op->Process(0, nullptr, nullptr), 1);
  tOpBudget* meshes = tOpBudget::Find(tU16(tOpResultType::Mesh));
  EXPECT_EQ(meshes->used, 2 * bytes);
  EXPECT_EQ(c->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(meshes->used, 2 * bytes);
  // The result object stays and only its data is gone. The changed mark set on the operator makes
  // its next update build the mesh again.
  tMeshOpResult* released = static_cast<tMeshOpResult*>(a->result);
  EXPECT_EQ(released->GetByteSize(), 0u);
  EXPECT_EQ(released->positions.Data(), nullptr);
  EXPECT_EQ(a->changed, 1);
  EXPECT_EQ(static_cast<tMeshOpResult*>(b->result)->positions.count, 1000u);
  // Processing a again rebuilds its mesh and releases b.
  EXPECT_EQ(a->Process(0, nullptr, nullptr), 1);
  // This mesh is back in the same object. Between b and c, b was processed longer ago, so it is
  // the one that made room.
  EXPECT_EQ(released->positions.count, 1000u);
  EXPECT_EQ(static_cast<tMeshOpResult*>(b->result)->GetByteSize(), 0u);
}

}  // namespace
