# The render handed over a row of blocks at a time, in 8 and 16 bits, and
# by tiles.
sw_add_test(render_row_sink_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/row_sink_test.cpp
  LIBS sw_render)
