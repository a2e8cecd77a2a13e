# The window's tests run offscreen, under the application object of the
# program (gui_test_main.cpp), each test binary registered with ctest.
# The screens the tests run on (the offscreen platform's configuration).
set(okikae_test_screens ${CMAKE_CURRENT_SOURCE_DIR}/screens)
function(okikae_window_test_binary name)
  add_executable(${name} ${ARGN} gui_test_main.cpp)
  target_link_libraries(${name} PRIVATE gui_parts test_support Qt6::Test GTest::gtest)
  target_compile_definitions(${name} PRIVATE OKIKAE_TEST_SCREENS="${okikae_test_screens}")
endfunction()
function(okikae_window_test name)
  okikae_window_test_binary(${name} ${ARGN})
  okikae_discover_tests(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

okikae_window_test(app_title_test app_title_test.cpp)
okikae_window_test(code_page_test code_page_test.cpp)
okikae_window_test(error_box_text_test error_box_text_test.cpp)
okikae_window_test(text_box_test text_box_test.cpp)
okikae_window_test(boxes_run_test boxes_run_test.cpp)
okikae_window_test(text_box_view_test text_box_view_test.cpp)
okikae_window_test(shown_text_test shown_text_test.cpp)
okikae_window_test(window_fit_size_test window_fit_size_test.cpp)
okikae_window_test(window_test window_test.cpp message_box_watch.cpp)

# The window on screens smaller than it is at a scale: one run for each
# screen and scale, as Qt takes both once, at its start.
okikae_window_test_binary(window_fit_test window_fit_test.cpp)
foreach(fit IN ITEMS full_hd:1 full_hd:2 small:1.5 small:2)
  string(REPLACE ":" ";" fit ${fit})
  list(GET fit 0 screen)
  list(GET fit 1 scale)
  add_test(NAME window_fit_${screen}_scale_${scale} COMMAND window_fit_test)
  set_tests_properties(window_fit_${screen}_scale_${scale} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${okikae_test_screens}/${screen}.json;QT_SCALE_FACTOR=${scale}")
endforeach()
# The window's look at both scales the screenshots show.
okikae_window_test_binary(window_look_test window_look_test.cpp message_box_watch.cpp)
foreach(scale IN ITEMS 1 2)
  add_test(NAME window_look_scale_${scale} COMMAND window_look_test)
  set_tests_properties(window_look_scale_${scale} PROPERTIES ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${scale}")
endforeach()
okikae_window_test(window_arguments_test window_arguments_test.cpp message_box_watch.cpp)

# The command line's conversion of typed text against the window's, for every
# code page: no window, no application object.
add_executable(conversion_agreement_test conversion_agreement_test.cpp)
target_link_libraries(conversion_agreement_test PRIVATE code_page_text okikae_cli_parts test_support
                      GTest::gtest_main)
okikae_discover_tests(conversion_agreement_test)
