# The programs the wine tests run, built in each Windows cross build: the
# engine and plug-in drivers, the window reader for the message box, and the
# plug-ins' test hosts from the same sources as on Linux, on GoogleTest built from
# Debian's sources.
# The shared test support, built here from the same sources.
add_subdirectory(${PROJECT_SOURCE_DIR}/tests/support tests-support)

add_executable(engine_driver engine_driver.cpp)
target_link_libraries(engine_driver PRIVATE vambrix_loaded_engine)
add_executable(window_text window_text.cpp)
foreach(target engine_driver window_text)
  vambrix_warnings(${target})
endforeach()

set(VAMBRIX_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross builds")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${VAMBRIX_GTEST_SOURCE} googletest EXCLUDE_FROM_ALL)

# A test host beside the plug-in it loads: the host finds the DLL in its
# own folder.
function(add_windows_test_host target plugin)
  add_executable(${target} ${ARGN})
  target_link_libraries(${target} PRIVATE vambrix_loaded_engine GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  vambrix_warnings(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${plugin}> $<TARGET_FILE_DIR:${target}>)
endfunction()

if(VAMBRIX_BUILD_PLUGINS)
  foreach(driver dsp_driver vst_driver)
    add_executable(${driver} ${driver}.cpp raw_signal.cpp)
    target_link_libraries(${driver} PRIVATE vambrix_test_support)
    vambrix_warnings(${driver})
  endforeach()

  set(winamp_tests ${PROJECT_SOURCE_DIR}/tests/winamp)
  add_windows_test_host(winamp_tests dsp_Vambrix
    ${winamp_tests}/test_signals.cpp
    ${winamp_tests}/reference_engine.cpp
    ${winamp_tests}/module_records_test.cpp
    ${winamp_tests}/sample_conversion_test.cpp
    ${winamp_tests}/sample_path_test.cpp
    ${winamp_tests}/refresh_test.cpp
    ${winamp_tests}/fixed_paths_test.cpp)
  target_compile_definitions(winamp_tests PRIVATE DSP_LIBRARY_PATH="dsp_Vambrix.dll")

  # The VST host's tests that hold on Windows too: the exports and the
  # third-party hosts are checked from the Linux side.
  set(vst_tests ${PROJECT_SOURCE_DIR}/tests/vst)
  add_windows_test_host(vst_tests Vambrix
    ${vst_tests}/plugin_sandbox.cpp
    ${vst_tests}/reference_engine.cpp
    ${vst_tests}/vst_plugin_test.cpp
    ${vst_tests}/vst_parameter_test.cpp
    ${vst_tests}/vst_fixed_paths_test.cpp)
  target_link_libraries(vst_tests PRIVATE vambrix_vst_adapter)
  target_compile_definitions(vst_tests PRIVATE
    VAMBRIX_VST_PLUGIN_PATH="Vambrix.dll"
    VAMBRIX_VST_VENDOR_EXPECTED="${VAMBRIX_VST_VENDOR}")

  # The knob table and its display texts, as the VST's knobs show them.
  set(knobs_tests ${PROJECT_SOURCE_DIR}/tests/knobs)
  add_executable(knobs_tests ${knobs_tests}/knob_table_test.cpp ${knobs_tests}/display_text_test.cpp)
  target_link_libraries(knobs_tests PRIVATE vambrix_knobs GTest::gtest_main)
  vambrix_warnings(knobs_tests)
endif()
