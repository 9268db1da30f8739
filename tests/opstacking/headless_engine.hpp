#pragma once
// A headless engine open for each test, for operators that build GPU meshes.

#include <gtest/gtest.h>

#include "engine/engine.hpp"

class HeadlessEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override { delete engine; }  // results are deleted by the tests before
  tEngine* engine = nullptr;
};
