# Fails unless LIBRARY's dynamic symbol table defines exactly the plug-in's
# three entry points. Run with -DLIBRARY=... -DNM=... -P.
execute_process(
  COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ ]+) ")
    list(APPEND names "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(SORT names)
set(expected createPlugin quarryflow_build_date quarryflow_version)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: [${names}], wanted exactly: [${expected}]")
endif()
message(STATUS "exports: ${names}")
