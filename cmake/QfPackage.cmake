# The Debian package, made by `cpack -G DEB` from the install rules of a
# build configured for the prefix /usr (scripts/build-deb.sh): the
# programs, the plug-in and the host kit, the headers and the CMake and
# pkg-config files, and the Python module for Debian's python3. The
# libraries it links come from dpkg-shlibdeps; the module adds python3 of
# the version it was built for and NumPy.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarryflow)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "quarryflow developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Video-file reader plug-in, its host program and Python module")
set(CPACK_PACKAGE_DESCRIPTION
    "A reader plug-in for AVI, MPEG-1, WMV, ASF and ASX files that decodes\n\
frame ranges into a host's memory as planar RGB, seeking frame-accurately.\n\
With the host program quarryflow, the sample maker, the Python module\n\
quarryflow (NumPy arrays, Dask) and the headers to build a host against.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${QF_PYTHON_VERSION}), python3 (<< ${QF_PYTHON_NEXT_VERSION}), python3-numpy")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-dask, python3-distributed")
include(CPack)
