# The window's tests run offscreen, under the application object of the
# program (gui_test_main.cpp), each test binary registered with ctest.
function(okikae_window_test name)
  add_executable(${name} ${ARGN} gui_test_main.cpp)
  target_link_libraries(${name} PRIVATE gui_parts Qt6::Test GTest::gtest)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

okikae_window_test(app_title_test app_title_test.cpp)
okikae_window_test(code_page_test code_page_test.cpp)
okikae_window_test(text_box_view_test text_box_view_test.cpp)
okikae_window_test(window_test window_test.cpp message_box_watch.cpp)
