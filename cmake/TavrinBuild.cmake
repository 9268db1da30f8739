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

# GCC 12.2's loop optimisers miscompile a search loop run once per separator once basic-block
# vectorisation has reshaped it: the induction-variable rewrite takes the start of the next part
# as the previous start + 1 instead of the found position + 1. The grammar compiler's text
# splitting is such a loop; the probe is that loop cut down, with nothing undefined in it, built
# with this build's optimisation flags. Where it comes out wrong, tavrin_guard_loop_fault builds
# the sources that hold such loops without that vectorisation and without link-time
# optimisation: the flag alone would be dropped where the link inlines their functions into
# callers built without it.
# The answer is kept per set of flags, so a second configure builds and writes nothing.
set(TAVRIN_LOOP_FAULT OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" tavrin_config)
  set(tavrin_probe_key "${CMAKE_CXX_COMPILER_VERSION} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tavrin_config}}")
  if(NOT TAVRIN_LOOP_FAULT_KEY STREQUAL tavrin_probe_key)
    separate_arguments(tavrin_probe_flags UNIX_COMMAND
                       "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${tavrin_config}}")
    try_run(tavrin_probe_run tavrin_probe_built "${CMAKE_BINARY_DIR}/CMakeFiles/probes/split_loop"
            "${CMAKE_CURRENT_LIST_DIR}/probes/split_loop_probe.cpp"
            COMPILE_DEFINITIONS ${tavrin_probe_flags}
            RUN_OUTPUT_VARIABLE tavrin_probe_output)
    set(tavrin_fault OFF)
    if(tavrin_probe_built AND NOT tavrin_probe_output MATCHES "^7")
      set(tavrin_fault ON)
    endif()
    set(TAVRIN_LOOP_FAULT_FOUND ${tavrin_fault} CACHE INTERNAL "The compiler miscompiles the split-loop probe")
    set(TAVRIN_LOOP_FAULT_KEY "${tavrin_probe_key}" CACHE INTERNAL "Compiler and flags the probe ran with")
    if(tavrin_fault)
      message(STATUS "The compiler miscompiles the split-loop probe at ${CMAKE_CXX_FLAGS_${tavrin_config}}: "
                     "the grammar's text splitting builds without basic-block vectorisation and link-time optimisation")
    endif()
  endif()
  set(TAVRIN_LOOP_FAULT ${TAVRIN_LOOP_FAULT_FOUND})
endif()
