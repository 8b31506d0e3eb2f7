# Area reduction, the stretched interpolation kernels and what they do to a
# whole render.
sw_add_test(render_resampling_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/resampling_test.cpp LIBS sw_render sw_synth)
