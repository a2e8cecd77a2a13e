# Boxes, files, backups, the flush and the batch run, against real files.
add_library(engine_file_testing STATIC file_testing.cpp)
target_link_libraries(engine_file_testing PUBLIC engine)

okikae_engine_test(text_box_test text_box_test.cpp)
okikae_engine_test(error_text_test error_text_test.cpp)
okikae_engine_test(text_file_test text_file_test.cpp)
target_link_libraries(text_file_test PRIVATE engine_file_testing)
okikae_engine_test(backup_test backup_test.cpp)
target_link_libraries(backup_test PRIVATE engine_file_testing)
okikae_engine_test(pending_flush_test pending_flush_test.cpp)
target_link_libraries(pending_flush_test PRIVATE engine_file_testing)
okikae_engine_test(batch_run_test batch_run_test.cpp)
target_link_libraries(batch_run_test PRIVATE engine_file_testing)
