# The checking builds, driven from the main Linux build like the Windows
# builds: the libFuzzer targets, built by clang in <build>/fuzz and rebuilt
# by the main build when a source file changed. The tests run them (vambrix_fuzz_run).
include(ExternalProject)
include(NestedBuildSources)

find_program(VAMBRIX_FUZZ_CXX clang++-14)
if(NOT VAMBRIX_FUZZ_CXX)
  message(FATAL_ERROR
    "clang++-14 not found: the fuzzers and the sanitizer builds "
    "(-DVAMBRIX_BUILD_CHECKS=ON) need it; ./setup test installs it with the "
    "rest of what the tests need")
endif()

# vambrix_checking_build(NAME BINARY_DIR COMPILER CMAKE_ARG...): this source
# tree built again in BINARY_DIR by COMPILER, optimised with debug
# information, without the Windows builds and the checking builds of its
# own, and without link-time optimisation of the engine (clang's link-time
# objects are bitcode, which the system linker cannot read beside the
# sanitizer runtimes); rebuilt by the main build when a source file changed.
function(vambrix_checking_build name binary_dir compiler)
  ExternalProject_Add(${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${binary_dir}
    CMAKE_ARGS
      -DCMAKE_CXX_COMPILER=${compiler}
      -DCMAKE_BUILD_TYPE=RelWithDebInfo
      -DVAMBRIX_BUILD_WINDOWS=OFF
      -DVAMBRIX_BUILD_CHECKS=OFF
      -DVAMBRIX_ENGINE_LTO=OFF
      ${ARGN}
    INSTALL_COMMAND ""
    BUILD_ALWAYS OFF
    USES_TERMINAL_BUILD OFF)
  vambrix_rebuild_on_source_change(${name})
endfunction()

set(VAMBRIX_FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz)
vambrix_checking_build(vambrix_fuzzers ${VAMBRIX_FUZZ_BUILD} ${VAMBRIX_FUZZ_CXX}
  -DVAMBRIX_BUILD_FUZZERS=ON
  -DVAMBRIX_BUILD_TESTS=OFF
  -DVAMBRIX_BUILD_PLUGINS=OFF)

# vambrix_fuzz_run(NAME PATH_IN_FUZZ_BUILD CORPUS RUNS MAX_LEN): a bounded,
# deterministic run as a test: the corpus replayed, then RUNS inputs from a
# fixed seed. New inputs go to a scratch folder, never into the corpus.
function(vambrix_fuzz_run name path corpus runs max_len)
  add_test(NAME fuzz.${name}
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/run_fuzzer.sh ${VAMBRIX_FUZZ_BUILD}/${path}
      ${CMAKE_CURRENT_BINARY_DIR}/${name}-scratch ${corpus} ${runs} ${max_len})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
endfunction()

# The test suite under AddressSanitizer (LeakSanitizer with it) and
# UndefinedBehaviorSanitizer, float-cast-overflow included: the same
# compiler at -O1 in <build>/sanitized, everything but the Windows builds,
# the checking builds and the ThreadSanitizer tests (the two sanitizers
# cannot share a process; the main build runs those). The test
# sanitized.address-undefined runs its tests (vambrix_sanitized_run).
set(VAMBRIX_SANITIZED_BUILD ${CMAKE_BINARY_DIR}/sanitized)
vambrix_checking_build(vambrix_sanitized ${VAMBRIX_SANITIZED_BUILD} ${CMAKE_CXX_COMPILER}
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g"
  -DVAMBRIX_SANITIZE=address,undefined,float-cast-overflow
  -DVAMBRIX_TSAN_TESTS=OFF
  -DVAMBRIX_WINAMP_TSAN_TEST=OFF
  # One compilation of the signal chain: the AVX2 one is the same source
  # under other code generation, which the sanitizers see alike.
  -DVAMBRIX_ENGINE_AVX2=OFF)

# The sanitized build's tests, two at a time, as one test of this build.
function(vambrix_sanitized_run)
  add_test(NAME sanitized.address-undefined
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/run_sanitized.sh ${VAMBRIX_SANITIZED_BUILD} 2)
  set_tests_properties(sanitized.address-undefined PROPERTIES TIMEOUT 1800 PROCESSORS 2)
endfunction()
