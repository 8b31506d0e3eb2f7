# The sources kept between the blocks of one render.
sw_add_test(source_cache_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/source_cache_test.cpp LIBS sw_render)
