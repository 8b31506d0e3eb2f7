# The gains file of a tiled render: its text, its checks, and tiles that use
# it. The cases named EndToEnd* run on the shared photographs and carry the
# label end_to_end, as the stitch job's do.
add_executable(gains_file_test gains_file_test.cpp)
target_link_libraries(gains_file_test PRIVATE sw_pipeline GTest::gtest GTest::gtest_main Threads::Threads)
target_compile_definitions(gains_file_test PRIVATE SW_SHARED_DATA="${SW_SHARED_DATA}"
                                                   SW_BINARY_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(gains_file_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     TEST_FILTER "-*EndToEnd*")
gtest_discover_tests(gains_file_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     TEST_FILTER "*EndToEnd*" PROPERTIES LABELS end_to_end)
