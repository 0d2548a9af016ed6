# A host in one folder loads the plug-in by its full path from another, in
# which only the host kit's DLLs lie beside it; the host has its own DLLs
# (the host kit, and for a host built with g++'s defaults its runtime)
# beside itself. Nothing else is on the way: the work folder is a third one.
# Run with -DEMULATOR=wine -DHOST=... -DHOST_DLLS=a|b -DPLUGIN=...
# -DPLUGIN_DLLS=a|b -DSAMPLE=... -DFRAMES=n -DFOLDER=... -P.
string(REPLACE "|" ";" HOST_DLLS "${HOST_DLLS}")
string(REPLACE "|" ";" PLUGIN_DLLS "${PLUGIN_DLLS}")
file(REMOVE_RECURSE ${FOLDER})
file(MAKE_DIRECTORY ${FOLDER}/host ${FOLDER}/plugins ${FOLDER}/work)
file(COPY ${HOST} ${HOST_DLLS} DESTINATION ${FOLDER}/host)
file(COPY ${PLUGIN} ${PLUGIN_DLLS} DESTINATION ${FOLDER}/plugins)
get_filename_component(host_name ${HOST} NAME)
get_filename_component(plugin_name ${PLUGIN} NAME)

# Wine sees the build machine's files on Z:.
set(prefix "")
if(EMULATOR MATCHES "wine")
  set(prefix "Z:")
endif()
execute_process(
  COMMAND ${EMULATOR} ${FOLDER}/host/${host_name}
          ${prefix}${FOLDER}/plugins/${plugin_name} ${SAMPLE}
          ${prefix}${FOLDER}/work/not-there.avi ${FRAMES}
  WORKING_DIRECTORY ${FOLDER}/work
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${host_name} (exit status ${status}):\n${output}")
endif()
file(REMOVE_RECURSE ${FOLDER})
