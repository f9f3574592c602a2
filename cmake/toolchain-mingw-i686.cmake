# Cross build for 32-bit Windows with mingw-w64 (POSIX thread model).
# Runtime linked in statically. The engine computes its doubles with SSE2
# (cmake/VambrixFlags.cmake), so its output matches the 64-bit builds.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VAMBRIX_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
