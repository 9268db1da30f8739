# The rewrite-grammar genome coding alone (it needs only the core runtime).
tavrin_fuzz(fuzz_genome SOURCES genome_fuzz.cpp ${CMAKE_SOURCE_DIR}/opstacking/genetic/rewritegrammar.cpp
  DEPS system)
target_include_directories(fuzz_genome PRIVATE ${CMAKE_SOURCE_DIR})
