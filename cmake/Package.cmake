# make deb: the Debian package vambrix_VERSION_ARCH.deb in dist/, made by
# packaging/make-deb.sh from the install rules with the prefix /usr.
find_program(VAMBRIX_DPKG_DEB dpkg-deb)
if(NOT VAMBRIX_DPKG_DEB)
  return()
endif()

add_custom_target(deb
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-deb.sh ${CMAKE_BINARY_DIR}
    ${PROJECT_SOURCE_DIR}/dist ${PROJECT_VERSION} ${VAMBRIX_DEB_MAINTAINER}
  VERBATIM)
add_dependencies(deb installable)
