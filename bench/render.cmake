# Rendering: whole renders of the shared photographs and of synthetic
# 12-megapixel views, source preparation and the per-pixel warp.
sw_add_bench(render_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp LIBS sw_pipeline)
