# The operator clipboard's paste reader on a page scene, under Qt's offscreen platform.
find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Xml)
tavrin_fuzz(fuzz_clipboard SOURCES clipboard_fuzz.cpp DEPS gui)
target_include_directories(fuzz_clipboard PRIVATE ${CMAKE_SOURCE_DIR})
