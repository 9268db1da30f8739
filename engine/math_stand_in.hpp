#pragma once
// The device layer's colour and rectangle types are the math library's.

#include "math/color.hpp"
#include "math/vector.hpp"
