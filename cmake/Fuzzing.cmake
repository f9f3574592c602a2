# libFuzzer targets, built by clang in a build of their own (see
# FuzzBuild.cmake): every source of the project is compiled with the
# fuzzer's coverage and with AddressSanitizer and UndefinedBehaviorSanitizer
# (float-cast-overflow included), and any finding stops the run.
set(VAMBRIX_FUZZ_SANITIZERS address,undefined,float-cast-overflow)
add_compile_options(-fsanitize=fuzzer-no-link,${VAMBRIX_FUZZ_SANITIZERS}
  -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=${VAMBRIX_FUZZ_SANITIZERS})

# vambrix_fuzzer(NAME SOURCES files... LIBRARIES targets...)
function(vambrix_fuzzer name)
  cmake_parse_arguments(PARSE_ARGV 1 fuzz "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${fuzz_SOURCES})
  target_link_libraries(${name} PRIVATE ${fuzz_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vambrix_warnings(${name})
endfunction()
