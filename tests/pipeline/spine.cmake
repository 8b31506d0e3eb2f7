# The pipeline driver's own pieces: option conversions, log destinations and
# the stitch job.
sw_add_test(option_conversions_test SOURCES option_conversions_test.cpp LIBS sw_pipeline)
sw_add_test(log_destination_test SOURCES log_destination_test.cpp LIBS sw_pipeline)
sw_add_test(photograph_report_test SOURCES photograph_report_test.cpp LIBS sw_pipeline)

# The job runs the whole pipeline on small synthetic pictures; its cases
# named EndToEnd* run it on the shared photographs and carry the label
# end_to_end, so that slow builds (the sanitizer one) can leave them out.
add_executable(stitch_job_test stitch_job_test.cpp)
target_link_libraries(stitch_job_test PRIVATE sw_pipeline GTest::gtest GTest::gtest_main Threads::Threads)
target_compile_definitions(stitch_job_test PRIVATE SW_SHARED_DATA="${SW_SHARED_DATA}"
                                                   SW_BINARY_DIR="${CMAKE_BINARY_DIR}")
gtest_discover_tests(stitch_job_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     TEST_FILTER "-*EndToEnd*")
gtest_discover_tests(stitch_job_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60
                     TEST_FILTER "*EndToEnd*" PROPERTIES LABELS end_to_end)
# The run report: its lines, its JSON and its file.
sw_add_test(run_report_test SOURCES run_report_test.cpp LIBS sw_pipeline)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(run_report_test PRIVATE nlohmann_json::nlohmann_json)
sw_add_test(not_registered_test SOURCES not_registered_test.cpp LIBS sw_pipeline)
