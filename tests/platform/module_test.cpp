// The library loader: opening, failures with the loader's reason, and lookups that see only
// the library's own exports.
#include "platform/module/module.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

typedef void (*tPathFunction)(float t, float* x, float* y, float* z);

TEST(PlatformModule, FailuresSayWhy) {
  EXPECT_EQ(tPlatformModuleOpen(nullptr), nullptr);
  EXPECT_STREQ(tPlatformModuleError(), "no library named");
  EXPECT_EQ(tPlatformModuleOpen(""), nullptr);
  EXPECT_EQ(tPlatformModuleOpen("/nonexistent/libpaths.so"), nullptr);
  EXPECT_NE(std::string(tPlatformModuleError()).find("/nonexistent/libpaths.so"), std::string::npos)
      << tPlatformModuleError();
  // Not a library at all.
  EXPECT_EQ(tPlatformModuleOpen(TAVRIN_TEST_DATA "/../platform/module_test.cpp"), nullptr);
  EXPECT_STRNE(tPlatformModuleError(), "");
  // Nothing to close or search.
  tPlatformModuleClose(nullptr);
  EXPECT_EQ(tPlatformModuleSymbol(nullptr, "linex"), nullptr);
}

TEST(PlatformModule, OnlyTheLibrarysOwnExportsResolve) {
  tPlatformModule* m = tPlatformModuleOpen(TAVRIN_TEST_PATHFUNCS);
  ASSERT_NE(m, nullptr) << tPlatformModuleError();
  EXPECT_STREQ(tPlatformModuleError(), "");
  tPathFunction f = reinterpret_cast<tPathFunction>(tPlatformModuleSymbol(m, "linex"));
  ASSERT_NE(f, nullptr);
  float x = 0, y = 1, z = 1;
  f(0.75f, &x, &y, &z);
  EXPECT_EQ(x, 0.75f);
  EXPECT_EQ(y, 0.0f);
  // Its dependencies' names (the C and math libraries), the program's, unknown and empty names.
  for (const char* name :
       {"exit", "printf", "cosf", "malloc", "tPlatformModuleOpen", "no_such_function", ""})
    EXPECT_EQ(tPlatformModuleSymbol(m, name), nullptr) << name;
  EXPECT_EQ(tPlatformModuleSymbol(m, nullptr), nullptr);

  // A second handle on the same library stays usable after the first is closed.
  tPlatformModule* again = tPlatformModuleOpen(TAVRIN_TEST_PATHFUNCS);
  ASSERT_NE(again, nullptr);
  tPlatformModuleClose(m);
  EXPECT_EQ(tPlatformModuleSymbol(again, "linex"), reinterpret_cast<void*>(f));
  tPlatformModuleClose(again);
}

}  // namespace
