# Feature stage on the shared photographs: detection on one photograph at
# the default feature size, matching (tree build and searches) per set, and
# the whole stage per set.
sw_add_bench(features_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/features_bench.cpp LIBS sw_features)
