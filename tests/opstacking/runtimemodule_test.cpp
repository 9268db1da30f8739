// The runtime module over a user library built beside the tests, and the Func mode through it.

#include <gtest/gtest.h>

#include <vector>

#include "opstacking/multiply.hpp"
#include "opstacking/runtimemodule.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"

namespace {

class RuntimeModuleTest : public ::testing::Test {
 protected:
  void TearDown() override { tRuntimeModule::GetInstance()->Unload(); }
  static tRuntimeModule* Module() { return tRuntimeModule::GetInstance(); }
};

TEST_F(RuntimeModuleTest, NamesResolveOnlyInTheLoadedLibrary) {
  EXPECT_EQ(Module(), tRuntimeModule::GetInstance());
  // Nothing loaded: not even the editor's own names ("exit" would end the process).
  EXPECT_FALSE(Module()->IsLoaded());
  ExpectVec3(Module()->CallPathFunction("exit", 0.5f), 0, 0, 0);
  ExpectVec3(Module()->CallPathFunction("linex", 0.5f), 0, 0, 0);

  ASSERT_TRUE(Module()->Load(TAVRIN_TEST_PATHFUNCS));
  EXPECT_TRUE(Module()->IsLoaded());
  ExpectVec3(Module()->CallPathFunction("linex", 0.25f), 0.25f, 0, 0);
  ExpectVec3(Module()->CallPathFunction("circle", 0.25f), 0, 0, 1, 1e-5f);
  // Names of the library's dependencies (the C library) and unknown names give zeros.
  for (const char* name : {"exit", "abort", "cosf", "no_such_function", ""})
    ExpectVec3(Module()->CallPathFunction(name, 0.5f), 0, 0, 0);
  ExpectVec3(Module()->CallPathFunction(nullptr, 0.5f), 0, 0, 0);

  Module()->Unload();
  ExpectVec3(Module()->CallPathFunction("linex", 0.5f), 0, 0, 0);
}

TEST_F(RuntimeModuleTest, AFailedLoadLogsAndLeavesNothingLoaded) {
  ASSERT_TRUE(Module()->Load(TAVRIN_TEST_PATHFUNCS));
  tLogCapture log;
  EXPECT_FALSE(Module()->Load("/nonexistent/libpaths.so"));
  EXPECT_FALSE(Module()->IsLoaded());
  EXPECT_TRUE(log.Contains("Runtime module: cannot load \"/nonexistent/libpaths.so\""))
      << log.Text();
  ExpectVec3(Module()->CallPathFunction("linex", 0.5f), 0, 0, 0);
}

void Record(void* user, tIOpResult*, const tMatrix4x4& placement, const tMatrix4x4&, bool) {
  static_cast<std::vector<tVector3>*>(user)->push_back(placement.GetTranslation());
}

std::vector<tVector3> FuncCopies(const char* name, tI32 count) {
  std::vector<tVector3> at;
  const tVector3 z(0, 0, 0), one(1, 1, 1);
  GenerateMultiplyCopies(kMultiplyFunc, count, tVector3(1, 0, 0), z, one, 5, z, 0, 1, one,
                         tVector3(0, 1, 0), nullptr, name, one, one, one, false, 3, false, false,
                         &at, nullptr, Record);
  return at;
}

TEST_F(RuntimeModuleTest, FuncModePlacesCopiesAtTheFunctionsPoints) {
  ASSERT_TRUE(Module()->Load(TAVRIN_TEST_PATHFUNCS));
  // (t, 0, 0) at t = k / Count: x from 0 to (Count - 1) / Count; no random part in this mode.
  std::vector<tVector3> at = FuncCopies("linex", 4);
  ASSERT_EQ(at.size(), 4u);
  for (tU32 k = 0; k < 4; k++) ExpectVec3(at[k], tF32(k) / 4.0f, 0, 0);
  // An unknown name: every copy at the origin.
  at = FuncCopies("no_such_function", 3);
  ASSERT_EQ(at.size(), 3u);
  for (const tVector3& p : at) ExpectVec3(p, 0, 0, 0);
  // NaN or infinity: that copy at the origin.
  at = FuncCopies("broken", 2);
  ASSERT_EQ(at.size(), 2u);
  for (const tVector3& p : at) ExpectVec3(p, 0, 0, 0);
  // A null name makes no copies.
  EXPECT_TRUE(FuncCopies(nullptr, 3).empty());
}

}  // namespace
