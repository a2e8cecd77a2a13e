# The file list and file drops, offscreen.
add_executable(file_list_test file_list_test.cpp)
target_link_libraries(file_list_test PRIVATE gui_parts Qt6::Test GTest::gtest GTest::gmock)
gtest_discover_tests(file_list_test DISCOVERY_TIMEOUT 60
  PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
