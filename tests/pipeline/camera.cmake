# Cameras: registration, orientation and the description file.
sw_add_test(pipeline_registration_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/registration_test.cpp LIBS sw_pipeline)
sw_add_test(pipeline_orientation_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/orientation_test.cpp LIBS sw_pipeline)
sw_add_test(pipeline_description_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/description_test.cpp LIBS sw_pipeline)
# Matching, registration and straightening of views rendered from the shared
# photographs used as sphere maps, compared with their true cameras.
sw_add_test(pipeline_camera_synthetic_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_synthetic_test.cpp
            LIBS sw_pipeline sw_synth)
