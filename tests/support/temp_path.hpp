#pragma once
// A path in the test temporary folder that no other test process uses: ctest runs cases as
// processes at once, and several builds may run their tests side by side.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

inline std::string tProcessTempPath(const std::string& name) {
  return testing::TempDir() + std::to_string(getpid()) + "_" + name;
}
