# The options' checks and the table of user options, which the README's
# option table is compared with.
sw_add_test(option_check_test SOURCES option_check_test.cpp LIBS sw_pipeline)
target_compile_definitions(option_check_test PRIVATE SW_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
