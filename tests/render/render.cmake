# Geometry, extent, blocks and the simple blenders, piece by piece.
sw_add_test(render_pieces_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/warping_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/extent_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/simple_blend_test.cpp
  LIBS sw_render)
# Whole renderings of synthetic scenes.
sw_add_test(render_renderer_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp
  LIBS sw_render sw_synth)
# Crop to content: the rectangle search and the coverage of a render.
sw_add_test(render_content_crop_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/content_crop_test.cpp
  LIBS sw_render)
