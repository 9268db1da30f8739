# Build type and code generation flags shared by every target.
#
# A folder configured without a build type is a release build: the editor, the tools and the
# benchmarks all come from it (scripts/build.sh, scripts/run.sh), so the figures the benchmarks
# print are those of the program users run. Debug information is kept (it changes no code) and
# link-time optimisation lets the small helpers of one folder's library inline into the hot
# loops of another.

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Debug, Release, RelWithDebInfo or MinSizeRel" FORCE)
endif()

option(TAVRIN_DEBUG_INFO "Debug information in optimised builds (no run-time cost)" ON)
option(TAVRIN_IPO "Link-time optimisation in optimised builds" ON)

# Results stay bitwise the same whatever the compiler or target: no fused multiply-add.
add_compile_options(-ffp-contract=off)

if(TAVRIN_DEBUG_INFO)
  foreach(lang C CXX)
    foreach(config RELEASE MINSIZEREL)
      if(NOT CMAKE_${lang}_FLAGS_${config} MATCHES "(^| )-g")
        set(CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}} -g")
      endif()
    endforeach()
  endforeach()
endif()

set(TAVRIN_IPO_ACTIVE OFF)
if(TAVRIN_IPO AND NOT TAVRIN_SANITIZE AND NOT TAVRIN_FUZZ
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  include(CheckIPOSupported)
  check_ipo_supported(RESULT tavrin_ipo_ok OUTPUT tavrin_ipo_output LANGUAGES C CXX)
  if(tavrin_ipo_ok)
    set(CMAKE_INTERPROCEDURAL_OPTIMIZATION ON)
    set(TAVRIN_IPO_ACTIVE ON)
  else()
    message(WARNING "Link-time optimisation is not available, building without: ${tavrin_ipo_output}")
  endif()
endif()
