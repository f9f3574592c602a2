# The nested builds (the Windows cross builds, the fuzzers, the sanitizer
# build) are this source tree configured again in a build folder of its
# own. Asking each of them to bring itself up to date at every build of
# the main one costs a walk of its whole dependency graph even when
# nothing changed; instead their build step depends on the files of the
# source tree, and runs only when one of them changed (or a file was added
# or removed, which reconfigures the main build).
include_guard(GLOBAL)
include(ExternalProject)

# vambrix_source_files(DIR OUT_VAR): every file under DIR but those of
# build folders (named build*, or holding CMakeCache.txt, or this build's
# own), the release folder, version control, hidden files, node packages
# and the files at the top other than CMakeLists.txt. Each folder is globbed on its own with CONFIGURE_DEPENDS, so
# that a file added or removed there reconfigures the main build (a
# dependency on a file that is gone would stop the build).
function(vambrix_source_files dir out_var)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${dir}/*")
  set(files "")
  foreach(entry IN LISTS entries)
    get_filename_component(name ${entry} NAME)
    if(name MATCHES "^\\.")
      continue()
    endif()
    if(NOT IS_DIRECTORY ${entry})
      # Of the files at the top, the build reads only CMakeLists.txt (the
      # README, the presets file and the set-up scripts are not built).
      if(NOT dir STREQUAL PROJECT_SOURCE_DIR OR name STREQUAL "CMakeLists.txt")
        list(APPEND files ${entry})
      endif()
      continue()
    endif()
    cmake_path(IS_PREFIX entry ${CMAKE_BINARY_DIR} NORMALIZE inside_build)
    if(name MATCHES "^(build.*|dist|node_modules)$" OR EXISTS ${entry}/CMakeCache.txt
       OR inside_build)
      continue()
    endif()
    vambrix_source_files(${entry} found)
    list(APPEND files ${found})
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# vambrix_rebuild_on_source_change(NAME): the ExternalProject NAME
# (added with BUILD_ALWAYS OFF) builds again when a source file changes.
function(vambrix_rebuild_on_source_change name)
  get_property(files GLOBAL PROPERTY VAMBRIX_SOURCE_TREE_FILES)
  if(NOT files)
    vambrix_source_files(${PROJECT_SOURCE_DIR} files)
    set_property(GLOBAL PROPERTY VAMBRIX_SOURCE_TREE_FILES ${files})
  endif()
  ExternalProject_Add_StepDependencies(${name} build ${files})
endfunction()
