# What `cmake --install` puts where. Components: runtime (the plug-in, the
# graph wrapper, the host kit libraries), programs (quarryflow, samplemaker),
# development (the contract headers, the loader, the CMake package and the
# pkg-config file), python and python_files (the module and the package
# around it, see python/CMakeLists.txt). The wheel takes runtime and python
# only, with the library folder inside its package.
include(CMakePackageConfigHelpers)

set(QF_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/quarryflow)
set(QF_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/quarryflow)

# A target installed into folder (relative to the prefix) finds the
# libraries through an RPATH relative to itself.
function(qf_install_rpath target folder)
  file(RELATIVE_PATH up ${CMAKE_INSTALL_PREFIX}/${folder}
       ${CMAKE_INSTALL_FULL_LIBDIR})
  string(REGEX REPLACE "/$" "" up "${up}")
  if(up STREQUAL "")
    set(rpath "$ORIGIN")
  else()
    set(rpath "$ORIGIN/${up}")
  endif()
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "${rpath}")
endfunction()

# Once every target exists.
function(qf_install_products)
  install(TARGETS quarryflow zedx
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)

  # What a host builds against: the contracts, the host kit and the loader,
  # as imported targets quarryflow::NAME.
  set_target_properties(qf_platform PROPERTIES EXPORT_NAME platform)
  set_target_properties(qf_host_headers PROPERTIES EXPORT_NAME host_headers)
  set_target_properties(qf_ext_headers PROPERTIES EXPORT_NAME ext_headers)
  set_target_properties(qf_loader PROPERTIES
    EXPORT_NAME loader OUTPUT_NAME quarryflow_loader)
  install(TARGETS qf_platform qf_host_headers zedx_headers qf_ext_headers
                  korvutil korvobjsys korvimframe korvbridge lumbrixcore
                  qf_loader
    EXPORT quarryflowTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${QF_INSTALL_INCLUDEDIR})
  foreach(contract platform host zedx ext)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/contracts/${contract}/include/
      DESTINATION ${QF_INSTALL_INCLUDEDIR} COMPONENT development)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/loader/find_plugin.h
                ${PROJECT_SOURCE_DIR}/loader/plugin_module.h
    DESTINATION ${QF_INSTALL_INCLUDEDIR}/loader COMPONENT development)

  foreach(program quarryflow_cli samplemaker)
    qf_install_rpath(${program} ${CMAKE_INSTALL_BINDIR})
  endforeach()
  install(TARGETS quarryflow_cli samplemaker
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

  install(EXPORT quarryflowTargets NAMESPACE quarryflow::
    DESTINATION ${QF_INSTALL_CMAKEDIR} COMPONENT development)
  set(QF_PLUGIN_FILE ${CMAKE_INSTALL_LIBDIR}/libquarryflow.so)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quarryflowConfig.cmake.in
    ${PROJECT_BINARY_DIR}/quarryflowConfig.cmake
    INSTALL_DESTINATION ${QF_INSTALL_CMAKEDIR}
    PATH_VARS QF_PLUGIN_FILE)
  write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/quarryflowConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/quarryflowConfig.cmake
                ${PROJECT_BINARY_DIR}/quarryflowConfigVersion.cmake
    DESTINATION ${QF_INSTALL_CMAKEDIR} COMPONENT development)

  # pkg-config: the prefix found from the file's own folder, so that the
  # installed tree may move.
  file(RELATIVE_PATH QF_PC_TO_PREFIX
       ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" QF_PC_TO_PREFIX "${QF_PC_TO_PREFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/quarryflow.pc.in
    ${PROJECT_BINARY_DIR}/quarryflow.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/quarryflow.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)
endfunction()
