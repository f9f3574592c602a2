# Files built into a program as data: web pages, their style sheets and
# scripts. Each file becomes an entry of a constant array in a generated
# header; the header is made again whenever one of the files changes.
#
#   include(EmbedFiles)
#   vambrix_embed_files(TARGET <lib> HEADER <path/name.h> NAMESPACE <ns>
#     [BASE <folder>] FILES <files...>)
#
# The header declares, inside namespace <ns>:
#   struct EmbeddedFile { std::string_view name; std::string_view type;
#                         std::string_view data; };
#   inline constexpr EmbeddedFile EMBEDDED_FILES[] = {...};
# `name` is the file's path relative to BASE (its file name alone when BASE
# is not given), `type` the media type its extension gives, `data` the bytes
# (any byte, NUL included). The target gets the header's folder on its
# include path: #include "<path/name.h>".
#
# Run as a script (cmake -P) by the build to write the header.

set(VAMBRIX_EMBED_FILES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(vambrix_embed_files)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "TARGET;HEADER;NAMESPACE;BASE" "FILES")
  if(NOT arg_TARGET OR NOT arg_HEADER OR NOT arg_NAMESPACE OR NOT arg_FILES)
    message(FATAL_ERROR "vambrix_embed_files needs TARGET, HEADER, NAMESPACE and FILES")
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(header "${out_dir}/${arg_HEADER}")
  set(files "")
  set(names "")
  foreach(file IN LISTS arg_FILES)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    if(arg_BASE)
      get_filename_component(base "${arg_BASE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
      file(RELATIVE_PATH name "${base}" "${file}")
    else()
      get_filename_component(name "${file}" NAME)
    endif()
    if(name IN_LIST names)
      message(FATAL_ERROR "vambrix_embed_files: two files named ${name} in ${arg_HEADER}")
    endif()
    list(APPEND files "${file}")
    list(APPEND names "${name}")
  endforeach()
  # Lists travel to the script with | between entries (no file name here
  # holds one).
  string(REPLACE ";" "|" files_arg "${files}")
  string(REPLACE ";" "|" names_arg "${names}")
  add_custom_command(OUTPUT "${header}"
    COMMAND "${CMAKE_COMMAND}"
      "-DEMBED_HEADER=${header}" "-DEMBED_NAMESPACE=${arg_NAMESPACE}"
      "-DEMBED_FILES=${files_arg}" "-DEMBED_NAMES=${names_arg}"
      -P "${VAMBRIX_EMBED_FILES_SCRIPT}"
    DEPENDS ${files} "${VAMBRIX_EMBED_FILES_SCRIPT}"
    COMMENT "Building ${arg_HEADER} from ${arg_FILES}"
    VERBATIM)
  target_sources(${arg_TARGET} PRIVATE "${header}")
  target_include_directories(${arg_TARGET} PUBLIC "${out_dir}")
endfunction()

# The media type a browser needs for each kind of file.
function(vambrix_embed_media_type file out)
  get_filename_component(ext "${file}" LAST_EXT)
  string(TOLOWER "${ext}" ext)
  set(type "application/octet-stream")
  if(ext STREQUAL ".html" OR ext STREQUAL ".htm")
    set(type "text/html; charset=utf-8")
  elseif(ext STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(ext STREQUAL ".js" OR ext STREQUAL ".mjs")
    set(type "text/javascript; charset=utf-8")
  elseif(ext STREQUAL ".json")
    set(type "application/json")
  elseif(ext STREQUAL ".svg")
    set(type "image/svg+xml")
  elseif(ext STREQUAL ".png")
    set(type "image/png")
  elseif(ext STREQUAL ".ico")
    set(type "image/x-icon")
  elseif(ext STREQUAL ".txt")
    set(type "text/plain; charset=utf-8")
  endif()
  set(${out} "${type}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED EMBED_HEADER)
  string(REPLACE "|" ";" files "${EMBED_FILES}")
  string(REPLACE "|" ";" names "${EMBED_NAMES}")
  set(text "// Made by the build (cmake/EmbedFiles.cmake); edit the files it names.\n")
  string(APPEND text "#pragma once\n\n#include <string_view>\n\n")
  string(APPEND text "namespace ${EMBED_NAMESPACE} {\n\n")
  string(APPEND text "struct EmbeddedFile {\n    std::string_view name;\n")
  string(APPEND text "    std::string_view type;\n    std::string_view data;\n};\n\n")
  string(APPEND text "inline constexpr EmbeddedFile EMBEDDED_FILES[] = {\n")
  foreach(file name IN ZIP_LISTS files names)
    file(READ "${file}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    # Every byte as a \x escape: any byte survives, and each escape ends
    # where the next backslash starts. Lines of 16 bytes.
    string(REGEX REPLACE "(................................)" "\\1|" hex "${hex}")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
    string(REPLACE "|" "\"\n        \"" escaped "${escaped}")
    vambrix_embed_media_type("${file}" type)
    string(APPEND text "    {\"${name}\", \"${type}\",\n")
    string(APPEND text "     std::string_view(\n        \"${escaped}\",\n        ${size})},\n")
  endforeach()
  string(APPEND text "};\n\n}  // namespace ${EMBED_NAMESPACE}\n")
  file(WRITE "${EMBED_HEADER}.new" "${text}")
  file(RENAME "${EMBED_HEADER}.new" "${EMBED_HEADER}")
endif()
