tavrin_fuzz(fuzz_bitstream_rle SOURCES bitstream_rle_fuzz.cpp DEPS system)
