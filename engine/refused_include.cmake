# Run by ctest as `cmake -P`: builds TARGET, whose one source includes HEADER,
# a header of a layer above the source's own, in the build folder BUILD_DIR.
# Passes only if the build fails because the compiler finds no HEADER, while
# the header itself (HEADER_FILE) is there: the layer cannot see it.
foreach(given BUILD_DIR TARGET HEADER HEADER_FILE)
  if(NOT DEFINED ${given})
    message(FATAL_ERROR "refused_include.cmake: ${given} is not given")
  endif()
endforeach()
if(NOT EXISTS "${HEADER_FILE}")
  message(FATAL_ERROR "${HEADER_FILE} is not there: there is nothing to refuse")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" --build "${BUILD_DIR}" --target "${TARGET}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
message("${output}")
if(result EQUAL 0)
  message(FATAL_ERROR "${TARGET} was built: ${HEADER} was not refused")
endif()
string(FIND "${output}" "${HEADER}: No such file or directory" refusal)
if(refusal EQUAL -1)
  message(FATAL_ERROR "${TARGET} failed, but not for want of ${HEADER}")
endif()
message("${HEADER} is refused, as it should be")
