# Cameras: orientation before rendering and the description file.
sw_add_test(pipeline_orientation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/orientation_test.cpp LIBS sw_pipeline)
sw_add_test(pipeline_description_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/description_test.cpp LIBS sw_pipeline)
# Matching, registration and straightening of views rendered from the shared
# photographs used as sphere maps, compared with their true cameras, and
# registration of the shared photographs themselves. Whole matching runs, so
# labelled end_to_end: slow builds (the sanitizer one) leave them out.
add_executable(pipeline_camera_end_to_end_test ${CMAKE_CURRENT_LIST_DIR}/camera_synthetic_test.cpp
               ${CMAKE_CURRENT_LIST_DIR}/camera_photos_test.cpp)
target_link_libraries(pipeline_camera_end_to_end_test PRIVATE sw_pipeline sw_synth GTest::gtest GTest::gtest_main
                      Threads::Threads)
target_compile_definitions(pipeline_camera_end_to_end_test PRIVATE SW_SHARED_DATA="${SW_SHARED_DATA}"
                                                                   SW_BINARY_DIR="${CMAKE_BINARY_DIR}"
                           SW_SOFT_PICTURE="/usr/share/backgrounds/mate/nature/Wood.jpg")
gtest_discover_tests(pipeline_camera_end_to_end_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     DISCOVERY_TIMEOUT 60 PROPERTIES LABELS end_to_end)
# A low-texture hand-held ring that only the re-test after registration
# closes (mate-backgrounds' Storm as the sphere).
add_executable(pipeline_loop_closure_end_to_end_test ${CMAKE_CURRENT_LIST_DIR}/loop_closure_synthetic_test.cpp)
target_link_libraries(pipeline_loop_closure_end_to_end_test PRIVATE sw_pipeline sw_synth GTest::gtest GTest::gtest_main
                      Threads::Threads)
target_compile_definitions(pipeline_loop_closure_end_to_end_test PRIVATE
                           SW_BINARY_DIR="${CMAKE_BINARY_DIR}"
                           SW_LOW_TEXTURE_PICTURE="/usr/share/backgrounds/mate/nature/Storm.jpg")
gtest_discover_tests(pipeline_loop_closure_end_to_end_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                     DISCOVERY_TIMEOUT 60 PROPERTIES LABELS end_to_end)
