# The path editor's key paste reader on foreign clipboard bytes.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Xml)
tavrin_fuzz(fuzz_path_keys SOURCES pathkeys_fuzz.cpp DEPS gui)
target_include_directories(fuzz_path_keys PRIVATE ${CMAKE_SOURCE_DIR})
