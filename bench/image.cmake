# JPEG decoding, halving and Gaussian blur, per megapixel.
sw_add_bench(image_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/image_bench.cpp LIBS sw_image)
