# Bilinear sampling of a whole row of a piece on every vector width.
sw_add_test(render_row_sampling_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/row_sampling_test.cpp LIBS sw_render)
