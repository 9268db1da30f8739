tavrin_fuzz(fuzz_song SOURCES song_fuzz.cpp DEPS synth)
