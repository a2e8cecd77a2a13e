# The file list and file drops, offscreen, also on the real window; under
# the program's own application object (gui_test_main.cpp).
okikae_window_test_binary(file_list_test file_list_test.cpp message_box_watch.cpp)
okikae_discover_tests(file_list_test PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)

# End to end under a private X server: a real drag from pcmanfm onto the
# real okikae window, then a run. Exit 77 means a needed tool is missing.
add_test(NAME e2e_drag
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_drag.sh $<TARGET_FILE:okikae>)
set_tests_properties(e2e_drag PROPERTIES
  SKIP_RETURN_CODE 77
  TIMEOUT 180
  # Real mouse timing: keep other tests from crowding the two cores.
  RUN_SERIAL TRUE)

# Under a private X server with a window manager (openbox), at scales 1 and
# 2: the window on the screen, the "Finished!" box centred on it with its
# caption. Exit 77 means a needed tool is missing.
add_test(NAME e2e_boxes
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e_boxes.sh $<TARGET_FILE:okikae>)
set_tests_properties(e2e_boxes PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 RUN_SERIAL TRUE)
