# The project file reader and writer through the operator view, under Qt's offscreen platform.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Xml)
tavrin_fuzz(fuzz_project SOURCES project_fuzz.cpp DEPS gui)
target_include_directories(fuzz_project PRIVATE ${CMAKE_SOURCE_DIR})
