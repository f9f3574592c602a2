# make dist: the release folder dist/ at the project root, with one zip per
# platform (packaging/make-dist.sh lays it out).
if(NOT (TARGET Vambrix AND TARGET dsp_Vambrix))
  return()
endif()

set(VAMBRIX_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where make dist puts the release folder")
set(dist_files $<TARGET_FILE:Vambrix> $<TARGET_FILE:dsp_Vambrix>)
if(VAMBRIX_BUILD_WINDOWS)
  foreach(arch x86_64 i686)
    list(APPEND dist_files
      ${VAMBRIX_WINDOWS_BUILD_${arch}}/vst/Vambrix.dll
      ${VAMBRIX_WINDOWS_BUILD_${arch}}/winamp/dsp_Vambrix.dll)
  endforeach()
else()
  # The script says what is missing.
  list(APPEND dist_files no-win64-vst no-win64-dsp no-win32-vst no-win32-dsp)
endif()

add_custom_target(dist
  COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/make-dist.sh ${VAMBRIX_DIST_DIR}
    ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION} ${CMAKE_SYSTEM_PROCESSOR} ${dist_files}
  VERBATIM)
add_dependencies(dist Vambrix dsp_Vambrix)
if(VAMBRIX_BUILD_WINDOWS)
  add_dependencies(dist vambrix_windows_x86_64 vambrix_windows_i686)
endif()
