# The OBJ and ".xyz" import on random and mutated texts; its reader also runs under
# UndefinedBehaviorSanitizer (float-to-integer conversions of crafted numbers among others).
set_source_files_properties(${CMAKE_SOURCE_DIR}/opstacking/objimport.cpp
  DIRECTORY ${CMAKE_SOURCE_DIR}/opstacking
  PROPERTIES COMPILE_OPTIONS "-fsanitize=undefined;-fno-sanitize-recover=undefined")
tavrin_fuzz(fuzz_objimport SOURCES objimport_fuzz.cpp DEPS opstacking)
target_link_options(fuzz_objimport PRIVATE -fsanitize=undefined)
