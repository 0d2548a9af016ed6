include(GoogleTest)

# Registers every case of a GoogleTest binary with CTest, with a list of
# labels and a time-out. gtest_discover_tests flattens list-valued
# PROPERTIES, so the labels are set by a script that CTest runs after the
# discovered cases are declared.
function(qf_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "LABELS")
  # Listing the cases starts the program once; through an emulator (Wine)
  # on a loaded machine that can take longer than the default 5 s.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120 TEST_LIST ${target}_cases)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
    "set_tests_properties(\${${target}_cases}\n"
    "  PROPERTIES LABELS \"${arg_LABELS}\" TIMEOUT ${arg_TIMEOUT})\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
