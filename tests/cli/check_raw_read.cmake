# Runs PROGRAM read SAMPLE 10 14 --raw OUTPUT and requires exit 0, "5" (the
# frames read) on standard output, and in OUTPUT five frames of WIDTH x
# HEIGHT that carry the stamps 10 to 14, as STAMPS (the stamp reader, with
# the emulator if any) reads them. Run with -P.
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
math(EXPR bytes "5 * 3 * ${WIDTH} * ${HEIGHT}")
if(NOT size EQUAL bytes)
  message(FATAL_ERROR "${OUTPUT} holds ${size} bytes, wanted ${bytes}")
endif()
execute_process(
  COMMAND ${STAMPS} ${OUTPUT} ${WIDTH} ${HEIGHT}
  OUTPUT_VARIABLE stamps
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
string(STRIP "${stamps}" stamps)
if(NOT status EQUAL 0 OR NOT stamps STREQUAL "10 11 12 13 14")
  message(FATAL_ERROR
    "the frames in ${OUTPUT} carry the stamps '${stamps}', wanted "
    "'10 11 12 13 14' ${errors}")
endif()
