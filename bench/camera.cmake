# Cameras: incremental registration and bundle adjustment on exact synthetic
# correspondences of known cameras (no images needed).
sw_add_bench(camera_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_bench.cpp LIBS sw_camera)
