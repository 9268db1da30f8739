# The L-system target also runs under UndefinedBehaviorSanitizer: the library is instrumented
# here, for the fuzz build only.
target_compile_options(tinylsys3 PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
tavrin_fuzz(fuzz_lsys3 SOURCES lsys3_fuzz.cpp DEPS tinylsys3)
target_compile_options(fuzz_lsys3 PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
target_link_options(fuzz_lsys3 PRIVATE -fsanitize=undefined)
