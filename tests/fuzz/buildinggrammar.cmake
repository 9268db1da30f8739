# The building-grammar targets also run under UndefinedBehaviorSanitizer: the library is
# instrumented here, for the fuzz build only.
target_compile_options(buildinggen PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
tavrin_fuzz(fuzz_building_grammar SOURCES building_grammar_fuzz.cpp DEPS buildingops)
tavrin_fuzz(fuzz_grammar_expression SOURCES grammar_expression_fuzz.cpp DEPS buildinggen)
foreach(t fuzz_building_grammar fuzz_grammar_expression)
  target_compile_options(${t} PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
  target_link_options(${t} PRIVATE -fsanitize=undefined)
endforeach()
