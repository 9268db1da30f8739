tavrin_fuzz(fuzz_tsvg SOURCES tsvg_fuzz.cpp DEPS tsvg)
