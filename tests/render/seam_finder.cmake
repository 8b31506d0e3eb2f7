# Minimum cuts and the seams found with them.
sw_add_test(render_seam_finder_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/seam_finder_test.cpp LIBS sw_render)
