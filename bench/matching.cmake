# Pairwise verification on the shared photographs (features extracted once,
# outside the timing) and the hypothesis search on a synthetic pair.
sw_add_bench(matching_bench SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/matching_bench.cpp LIBS sw_matching)
