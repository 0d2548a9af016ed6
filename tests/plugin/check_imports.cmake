# Fails unless the plug-in takes from the host's libraries only what they
# document (tests/plugin/host_functions.cmake), naming every other name, and,
# for a DLL, needs no DLL but those and the system's: a Windows without the
# compiler's runtime loads it. With -DHOST_ONLY=ON (the host kit's own DLLs)
# only the second. Run with -DLIBRARY=... -DCXXFILT=... and -DOBJDUMP=... (a
# DLL) or -DNM=... (an ELF library) -P.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/host_functions.cmake)

set(system_dlls
  kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll
  oleaut32.dll msvcrt.dll ntdll.dll winmm.dll ws2_32.dll)
set(host_dlls korvutil.dll korvobjsys.dll korvimframe.dll korvbridge.dll
  lumbrixcore.dll)

# Mangled names in, one per line; demangled, one list entry each, out.
function(demangle mangled out)
  # -n: the names as the tables hold them, without a leading underscore.
  execute_process(COMMAND ${CXXFILT} -n INPUT_FILE ${mangled}
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CXXFILT} failed")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  list(FILTER lines EXCLUDE REGEX "^$")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

set(problems "")
get_filename_component(library_name ${LIBRARY} NAME)
set(mangled_file ${CMAKE_CURRENT_BINARY_DIR}/${library_name}.imports)
# The names taken from the host's libraries, and where from (" from" a DLL's
# name, or nothing for an ELF library, which does not say).
set(names "")
set(froms "")

if(OBJDUMP)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} failed on ${LIBRARY}")
  endif()
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(dll "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*DLL Name: (.+)$")
      string(STRIP "${CMAKE_MATCH_1}" dll)
      string(TOLOWER "${dll}" lower)
      if(NOT lower IN_LIST system_dlls AND NOT lower IN_LIST host_dlls)
        list(APPEND problems
          "needs ${dll}, which is neither a host library nor part of Windows")
      endif()
    elseif(line MATCHES "^\t[0-9a-f]+\t *[0-9]+ +([^ \t]+)$")
      string(TOLOWER "${dll}" lower)
      if(lower IN_LIST host_dlls)
        list(APPEND names "${CMAKE_MATCH_1}")
        list(APPEND froms " from ${dll}")
      endif()
    elseif(line MATCHES "The Export Tables")
      break()
    endif()
  endforeach()
else()
  execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY}
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*U[ \t]+([^ \t@]+)")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()

if(NOT HOST_ONLY AND names)
  string(REPLACE ";" "\n" text "${names}")
  file(WRITE ${mangled_file} "${text}\n")
  demangle(${mangled_file} demangled)
  string(JOIN "|" spaces ${QF_HOST_NAMESPACES})
  set(index 0)
  foreach(name IN LISTS demangled)
    set(from "")
    if(OBJDUMP)
      list(GET froms ${index} from)
    endif()
    math(EXPR index "${index} + 1")
    # Of an ELF library's undefined names only the host's namespaces are the
    # host's; a DLL says where each comes from.
    if(name MATCHES "^(typeinfo|typeinfo name|vtable|VTT) for (.+)$")
      set(class "${CMAKE_MATCH_2}")
      if((OBJDUMP OR class MATCHES "^(${spaces})::") AND
         NOT class IN_LIST QF_HOST_CLASSES)
        list(APPEND problems
          "takes the ${name}${from}; the host has no such class")
      endif()
    elseif((OBJDUMP OR name MATCHES "^(${spaces})::") AND
           NOT name IN_LIST QF_HOST_FUNCTIONS)
      list(APPEND problems
        "takes ${name}${from}, which the host's libraries do not offer")
    endif()
  endforeach()
endif()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${library_name}:\n  ${text}")
endif()
message(STATUS "${library_name}: imports only what the host documents")
