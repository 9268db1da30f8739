tavrin_fuzz(fuzz_lot_polygon SOURCES lot_polygon_fuzz.cpp DEPS obblotgen skeleton)
