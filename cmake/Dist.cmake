# make dist: the release folder dist/ at the project root, with one folder
# and one zip per platform (packaging/make-dist.sh lays them out). The
# Windows release needs the Windows builds; without them it is skipped and
# the Linux release made alone.
if(NOT (TARGET vambrix AND TARGET Vambrix AND TARGET dsp_Vambrix))
  return()
endif()

set(VAMBRIX_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "Where make dist puts the release folder")
set(make_dist bash ${PROJECT_SOURCE_DIR}/packaging/make-dist.sh)
set(dist_common ${VAMBRIX_DIST_DIR} ${PROJECT_SOURCE_DIR} ${PROJECT_VERSION})
# What a Linux user installs: the renderer and its manual page, the
# plug-ins, and the LV2 bundle folder where it is built.
set(VAMBRIX_DIST_LINUX_FILES $<TARGET_FILE:vambrix> ${VAMBRIX_MAN_PAGE}
  $<TARGET_FILE:Vambrix> $<TARGET_FILE:dsp_Vambrix>)
set(dist_linux_targets vambrix vambrix_manual Vambrix dsp_Vambrix)
if(TARGET vambrix_lv2)
  get_property(lv2_bundle GLOBAL PROPERTY VAMBRIX_LV2_BUNDLE)
  list(APPEND VAMBRIX_DIST_LINUX_FILES ${lv2_bundle})
  list(APPEND dist_linux_targets vambrix_lv2 vambrix_lv2_descriptions)
endif()

# The list, for the test that lays out a Linux release from it.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/dist-linux-files
  CONTENT "$<JOIN:${VAMBRIX_DIST_LINUX_FILES},\n>\n")

set(dist_commands
  COMMAND ${make_dist} linux ${dist_common} ${CMAKE_SYSTEM_PROCESSOR} ${VAMBRIX_DIST_LINUX_FILES})
if(VAMBRIX_BUILD_WINDOWS)
  list(APPEND dist_commands COMMAND ${make_dist} windows ${dist_common})
  foreach(arch x86_64 i686)
    list(APPEND dist_commands
      ${VAMBRIX_WINDOWS_BUILD_${arch}}/vst/Vambrix.dll
      ${VAMBRIX_WINDOWS_BUILD_${arch}}/winamp/dsp_Vambrix.dll)
  endforeach()
else()
  list(APPEND dist_commands COMMAND ${CMAKE_COMMAND} -E echo
    "make dist: the Windows release was skipped (this build has no Windows builds: VAMBRIX_BUILD_WINDOWS is OFF)")
endif()

add_custom_target(dist ${dist_commands} VERBATIM)
add_dependencies(dist ${dist_linux_targets})
if(VAMBRIX_BUILD_WINDOWS)
  add_dependencies(dist vambrix_windows_x86_64 vambrix_windows_i686)
endif()
