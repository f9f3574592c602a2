# The nested builds (the Windows cross builds, the fuzzers, the sanitizer
# build) are this source tree configured again in a build folder of its
# own. Asking each of them to bring itself up to date at every build of
# the main one costs a walk of its whole dependency graph even when
# nothing changed; instead their build step depends on the files of the
# source tree, and runs only when one of them changed (or a file was added
# or removed, which reconfigures the main build).
include_guard(GLOBAL)
include(ExternalProject)

# Every file of the source tree but its build folders, release folder and
# version control: each folder at the top is taken unless it is a build
# folder (one holding CMakeCache.txt, or named build*), and of the files
# at the top only those the build reads.
function(vambrix_source_tree_files out_var)
  file(GLOB top LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
  set(files ${PROJECT_SOURCE_DIR}/CMakeLists.txt)
  foreach(entry IN LISTS top)
    set(path ${PROJECT_SOURCE_DIR}/${entry})
    if(NOT IS_DIRECTORY ${path} OR entry MATCHES "^(\\.|build|dist$)"
       OR EXISTS ${path}/CMakeCache.txt)
      continue()
    endif()
    cmake_path(IS_PREFIX path ${CMAKE_BINARY_DIR} NORMALIZE inside_build)
    if(inside_build)
      continue()
    endif()
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${path}/*)
    list(APPEND files ${found})
  endforeach()
  set(${out_var} ${files} PARENT_SCOPE)
endfunction()

# vambrix_rebuild_on_source_change(NAME): the ExternalProject NAME
# (added with BUILD_ALWAYS OFF) builds again when a source file changes.
function(vambrix_rebuild_on_source_change name)
  get_property(files GLOBAL PROPERTY VAMBRIX_SOURCE_TREE_FILES)
  if(NOT files)
    vambrix_source_tree_files(files)
    set_property(GLOBAL PROPERTY VAMBRIX_SOURCE_TREE_FILES ${files})
  endif()
  ExternalProject_Add_StepDependencies(${name} build ${files})
endfunction()
