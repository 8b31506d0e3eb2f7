# The pipeline driver's own pieces: option conversions, log destinations and
# the stitch job.
sw_add_test(option_conversions_test SOURCES option_conversions_test.cpp LIBS sw_pipeline)
sw_add_test(log_destination_test SOURCES log_destination_test.cpp LIBS sw_pipeline)
