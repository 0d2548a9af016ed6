# Runs PROGRAM read SAMPLE 10 14 --raw OUTPUT and requires exit 0, "5" (the
# frames read) on standard output and BYTES bytes in OUTPUT. Run with -P.
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${PROGRAM} read ${SAMPLE} 10 14 --raw ${OUTPUT}
  OUTPUT_VARIABLE printed
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "read exited with ${status}: ${errors}")
endif()
string(STRIP "${printed}" printed)
if(NOT printed MATCHES "(^|\n)5$")
  message(FATAL_ERROR "read printed '${printed}', wanted 5 frames")
endif()
file(SIZE ${OUTPUT} size)
if(NOT size EQUAL BYTES)
  message(FATAL_ERROR "${OUTPUT} holds ${size} bytes, wanted ${BYTES}")
endif()
