# Helpers shared by every folder, so that adding a source file needs no CMake edit.

# tavrin_library(<name> [DIRS <subdir>...] [DEPS <target>...])
# A static library from the *.cpp of the current folder (and the listed subfolders).
function(tavrin_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(globs "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(d ${ARG_DIRS})
    list(APPEND globs "${CMAKE_CURRENT_SOURCE_DIR}/${d}/*.cpp")
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}")
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
endfunction()

# tavrin_test(<name> SOURCES <files>... DEPS <targets>... [LABELS <label>...])
# A GoogleTest executable registered with CTest. Label "gpu" or "gui" for tests that need a
# GPU context or a display; the sanitizer run takes those in a step of their own.
function(tavrin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TAVRIN_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${ARG_LABELS}")
endfunction()

# tavrin_bench(<name> SOURCES <files>... DEPS <targets>...)
# A Google Benchmark executable; its main goes through bench/support (TAVRIN_BENCHMARK_MAIN or
# tBenchInit), which prints the build and refuses unoptimised builds.
function(tavrin_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  foreach(src ${ARG_SOURCES})
    file(STRINGS "${src}" plain_main REGEX "^BENCHMARK_MAIN\\(\\)")
    if(plain_main)
      message(FATAL_ERROR "${src}: use TAVRIN_BENCHMARK_MAIN() from bench/support/bench_support.hpp "
                          "so the benchmark states the build it measures")
    endif()
  endforeach()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} bench_support benchmark::benchmark)
endfunction()

# tavrin_fuzz(<name> SOURCES <files>... DEPS <targets>...)
# A libFuzzer target (configure with clang and TAVRIN_FUZZ=ON); scripts/fuzz.sh runs each one.
function(tavrin_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  set_property(GLOBAL APPEND PROPERTY TAVRIN_FUZZ_TARGETS ${name})
endfunction()

# tavrin_guard_loop_fault(<source>...)
# Builds sources that hold loops of the kind the compiler gets wrong (see TAVRIN_LOOP_FAULT in
# TavrinBuild.cmake) without basic-block vectorisation and outside link-time optimisation, so no
# caller's optimisation inlines their code back into reach of the fault. Call it in the folder
# that makes the target. Nothing on sound compilers.
function(tavrin_guard_loop_fault)
  if(TAVRIN_LOOP_FAULT)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -fno-tree-slp-vectorize -fno-lto)
  endif()
endfunction()
