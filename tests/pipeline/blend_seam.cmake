# Seamless output on real photographs: the brightness step across the seam of
# the shared exposure pair with linear blending and with gain compensation
# plus multi-band blending. End-to-end, so labelled end_to_end like the
# stitch job's runs on the shared photographs.
add_executable(exposure_seam_test ${CMAKE_CURRENT_LIST_DIR}/exposure_seam_test.cpp)
target_link_libraries(exposure_seam_test PRIVATE sw_pipeline GTest::gtest GTest::gtest_main Threads::Threads)
target_compile_definitions(exposure_seam_test PRIVATE SW_SHARED_DATA="${SW_SHARED_DATA}")
gtest_discover_tests(exposure_seam_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS end_to_end)
