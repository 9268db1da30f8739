#pragma once
// Component-wise comparison of vectors within a tolerance, for the math tests and whoever
// checks positions and directions.
#include <gtest/gtest.h>

#include "math/vector.hpp"

inline void ExpectVec3(const tVector3& v, tF32 x, tF32 y, tF32 z, tF32 tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

inline void ExpectVec3(const tVector3& v, const tVector3& e, tF32 tol = 1e-5f) {
  ExpectVec3(v, e.x, e.y, e.z, tol);
}
