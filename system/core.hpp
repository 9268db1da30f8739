#pragma once
// The whole core runtime in one include.
#include "system/array.hpp"
#include "system/cstr.hpp"
#include "system/file.hpp"
#include "system/log.hpp"
#include "system/memory.hpp"
#include "system/random.hpp"
#include "system/string.hpp"
#include "system/thread.hpp"
#include "system/timer.hpp"
#include "system/types.hpp"
