# Picture-quality figures for the README (PSNR against the true scene,
# sharpness); built only when asked for: cmake --build ... --target
# seamwright-quality.
add_executable(seamwright-quality EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/render_quality.cpp)
target_link_libraries(seamwright-quality PRIVATE sw_synth sw_render)
