# The dock layout reader alone (Qt Core only, no widgets).
find_package(Qt5 5.15 REQUIRED COMPONENTS Core)
tavrin_fuzz(fuzz_layoutstate SOURCES layoutstate_fuzz.cpp ${CMAKE_SOURCE_DIR}/gui/docking/layoutstate.cpp DEPS Qt5::Core)
target_include_directories(fuzz_layoutstate PRIVATE ${CMAKE_SOURCE_DIR})
