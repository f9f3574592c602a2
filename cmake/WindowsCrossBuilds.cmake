# The Windows builds, driven from the Linux build: this project configured
# again with each mingw-w64 tool chain file, in <build>/win64 and
# <build>/win32, and rebuilt by the Linux build when a source file changed. The wine tests
# (tests/windows) run what they produce.
include(ExternalProject)
include(NestedBuildSources)

set(VAMBRIX_WINDOWS_ARCHS x86_64 i686)
set(VAMBRIX_WINDOWS_DIR_x86_64 win64)
set(VAMBRIX_WINDOWS_DIR_i686 win32)

foreach(arch IN LISTS VAMBRIX_WINDOWS_ARCHS)
  find_program(VAMBRIX_MINGW_CXX_${arch} ${arch}-w64-mingw32-g++-posix)
  if(NOT VAMBRIX_MINGW_CXX_${arch})
    message(FATAL_ERROR
      "${arch}-w64-mingw32-g++-posix not found: the Windows builds "
      "(-DVAMBRIX_BUILD_WINDOWS=ON) need the mingw-w64 tool chain; ./setup test "
      "installs it with the rest of what the tests need")
  endif()
  find_program(VAMBRIX_MINGW_OBJDUMP_${arch} ${arch}-w64-mingw32-objdump REQUIRED)
  set(dir ${CMAKE_BINARY_DIR}/${VAMBRIX_WINDOWS_DIR_${arch}})
  set(VAMBRIX_WINDOWS_BUILD_${arch} ${dir})
  ExternalProject_Add(vambrix_windows_${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-mingw-${arch}.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
      -DVAMBRIX_BUILD_TOOLS=OFF
      -DVAMBRIX_BUILD_TESTS=OFF
      -DVAMBRIX_BUILD_BENCH=OFF
      -DVAMBRIX_BUILD_PLUGINS=${VAMBRIX_BUILD_PLUGINS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS OFF
    USES_TERMINAL_BUILD OFF)
  vambrix_rebuild_on_source_change(vambrix_windows_${arch})
endforeach()
