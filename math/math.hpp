#pragma once
// The whole math library in one include.
#include "math/color.hpp"
#include "math/geometry.hpp"
#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "math/scalar.hpp"
#include "math/vector.hpp"
