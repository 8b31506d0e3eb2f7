# Gain compensation and multi-band blending.
sw_add_test(blend_gain_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/gain_compensation_test.cpp LIBS sw_render)
sw_add_test(blend_multiband_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/multiband_test.cpp LIBS sw_render)
