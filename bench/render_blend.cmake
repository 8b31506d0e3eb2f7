# Gain compensation and multi-band blending: the band stage on one block and
# whole renders of synthetic views with each blender, per output megapixel.
sw_add_bench(render_blend_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_blend_bench.cpp LIBS sw_render)
