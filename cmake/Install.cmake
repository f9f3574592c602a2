# make install: the renderer, its manual page, the plug-ins, the presets
# and the documents, at the places cmake/InstallLayout.cmake names.
# VAMBRIX_INSTALLED_TARGETS: what must be built before installing.
set(VAMBRIX_INSTALLED_TARGETS vambrix_changelog)
if(TARGET vambrix)
  install(TARGETS vambrix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page names the presets folder as installed: it is written
  # when the prefix is known, at install time (DESTDIR stays out of it).
  set(installed_page ${CMAKE_BINARY_DIR}/cli/installed/vambrix.1)
  install(CODE "
    set(presets \"\${CMAKE_INSTALL_PREFIX}/${VAMBRIX_INSTALL_PRESETS_DIR}\")
    file(MAKE_DIRECTORY \"${CMAKE_BINARY_DIR}/cli/installed\")
    execute_process(COMMAND \"$<TARGET_FILE:vambrix_man_page>\" \"\${presets}\" \"${installed_page}\"
      RESULT_VARIABLE failed)
    if(NOT failed)
      execute_process(COMMAND gzip -9nf \"${installed_page}\" RESULT_VARIABLE failed)
    endif()
    if(failed)
      message(FATAL_ERROR \"cannot write the manual page ${installed_page}.gz\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE
      FILES \"${installed_page}.gz\")")
  list(APPEND VAMBRIX_INSTALLED_TARGETS vambrix vambrix_man_page)
endif()
# A plug-in library, where this build makes it, into its folder.
macro(vambrix_install_plugin target folder)
  if(TARGET ${target})
    install(TARGETS ${target} LIBRARY DESTINATION ${folder}
      PERMISSIONS ${VAMBRIX_PLUGIN_PERMISSIONS})
    list(APPEND VAMBRIX_INSTALLED_TARGETS ${target})
  endif()
endmacro()
vambrix_install_plugin(Vambrix ${VAMBRIX_INSTALL_VST_DIR})
vambrix_install_plugin(dsp_Vambrix ${VAMBRIX_INSTALL_DSP_DIR})
# The LV2 bundle installs itself (lv2/CMakeLists.txt) into
# VAMBRIX_INSTALL_LV2_DIR/Vambrix.lv2.
if(TARGET vambrix_lv2)
  list(APPEND VAMBRIX_INSTALLED_TARGETS vambrix_lv2 vambrix_lv2_descriptions)
endif()

file(GLOB preset_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/presets/*.in)
install(FILES ${preset_files} DESTINATION ${VAMBRIX_INSTALL_PRESETS_DIR})

# The documents, with the copyright and the change log where Debian wants
# them (the change log compressed, as its policy asks).
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in
  ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(vambrix_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/packaging/debian/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  DESTINATION ${VAMBRIX_INSTALL_DOC_DIR})

# make install builds these alone, not the tests.
add_custom_target(installable)
add_dependencies(installable ${VAMBRIX_INSTALLED_TARGETS})
