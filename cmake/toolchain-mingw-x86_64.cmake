# Cross build for 64-bit Windows with mingw-w64 (POSIX thread model, so that
# std::mutex and std::thread exist). Runtime linked in statically: the
# binaries import only system DLLs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VAMBRIX_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
