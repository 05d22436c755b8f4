# Builds TARGET in BUILD_DIR and passes when the build fails with exactly COUNT dropped-result errors
# (the compiler's "nodiscard" diagnostics): a write's result cannot be dropped without the build failing.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX MATCHALL "error:[^\n]*nodiscard" found "${out}${err}")
list(LENGTH found count)
if(code EQUAL 0 OR NOT count EQUAL ${COUNT})
  message(FATAL_ERROR "expected the build of ${TARGET} to fail with ${COUNT} dropped results, "
                      "got exit code ${code} and ${count}:\n${out}${err}")
endif()
message(STATUS "${count} dropped write results refused by the compiler")
