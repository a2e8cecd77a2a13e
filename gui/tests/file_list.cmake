# file list and drop tests
