# make deb: the Debian package vambrix_VERSION_ARCH.deb in dist/, made by
# CPack from the install rules with the prefix /usr. The run-time
# dependencies come from dpkg-shlibdeps, by Debian package name.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vambrix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VAMBRIX_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/vambrix/vambrix")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "five-band loudness processor for stereo audio")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "five-band loudness processor for stereo audio
 Vambrix makes a stream, a station or a podcast loud and even: a slow
 wideband AGC, a five-band split with coupled look-ahead compressors and
 per-band limiters, and a final look-ahead limiter.
 .
 This package holds the command-line renderer vambrix, the plug-ins for
 Linux hosts (VST 2 in /usr/lib/vst, the Winamp DSP module in
 /usr/lib/vambrix) and the shipped presets.")
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE deb_architecture
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(deb_architecture STREQUAL "")
  return()
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${deb_architecture})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)

set(VAMBRIX_DEB_FILE ${CPACK_PACKAGE_DIRECTORY}/vambrix_${PROJECT_VERSION}_${deb_architecture}.deb)
add_custom_target(deb
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_SOURCE_DIR}/dist
  COMMAND ${CMAKE_COMMAND} -E copy ${VAMBRIX_DEB_FILE} ${PROJECT_SOURCE_DIR}/dist/
  COMMAND ${CMAKE_COMMAND} -E echo "made ${PROJECT_SOURCE_DIR}/dist/vambrix_${PROJECT_VERSION}_${deb_architecture}.deb"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
