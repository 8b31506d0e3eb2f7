# Gains that vary smoothly across each photograph: the fit and the seams of
# a two-row set.
sw_add_test(render_exposure_field_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/exposure_field_test.cpp LIBS sw_render)
