# The panorama's file written while the render works, and tiles joined.
sw_add_test(panorama_file_test SOURCES panorama_file_test.cpp LIBS sw_pipeline)
