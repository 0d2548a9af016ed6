# Fails unless the DLL's export table names exactly the plug-in's three entry
# points, undecorated. Run with -DLIBRARY=... -DOBJDUMP=... -P.
execute_process(
  COMMAND ${OBJDUMP} -p ${LIBRARY}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
endif()
# The name pointer table: lines "\t[   n] +base[   k] name" after its title.
string(FIND "${listing}" "[Ordinal/Name Pointer] Table" start)
if(start LESS 0)
  message(FATAL_ERROR "${LIBRARY} has no export table")
endif()
string(SUBSTRING "${listing}" ${start} -1 table)
string(REPLACE "\n" ";" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    string(STRIP "${CMAKE_MATCH_1}" name)
    string(REGEX REPLACE "^\\+base\\[ *[0-9]+\\] [0-9a-f]+ " "" name "${name}")
    list(APPEND names "${name}")
  elseif(names AND line STREQUAL "")
    break()
  endif()
endforeach()
list(SORT names)
set(expected createPlugin quarryflow_build_date quarryflow_version)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: [${names}], wanted exactly: [${expected}]")
endif()
message(STATUS "exports: ${names}")
