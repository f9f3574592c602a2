# Warnings for every target, and the floating-point rules of the engine:
# no contraction into fused multiply-adds and no fast-math, so the output is
# bit-identical across block sizes, optimisation levels and builds.
function(vambrix_warnings target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
      -Wnon-virtual-dtor -Wcast-align -Wold-style-cast -Wformat=2)
  endif()
endfunction()

function(vambrix_engine_flags target)
  vambrix_warnings(${target})
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PUBLIC -ffp-contract=off -fno-fast-math)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "i[3-6]86|x86$" OR CMAKE_SIZEOF_VOID_P EQUAL 4)
      # Doubles in SSE2 registers, not the x87's extended precision.
      target_compile_options(${target} PUBLIC -msse2 -mfpmath=sse)
      if(WIN32)
        # The 32-bit Windows heap aligns to 8 bytes, not the 16 the compiler
        # assumes: the engine's SSE2 pairs need `new` to ask for their
        # alignment.
        target_compile_options(${target} PUBLIC -faligned-new=8)
      endif()
    endif()
  endif()
endfunction()

# The frame's stages live in files of their own; link-time optimisation
# lets the compiler see the whole frame at once. Left out where the tool
# chain cannot do it, and in the Windows cross builds, whose linker trips
# over the engine's inline functions in link-time objects; a profile of the
# stages one by one may turn it off.
option(VAMBRIX_ENGINE_LTO "Link-time optimisation of the engine library" ON)
function(vambrix_engine_whole_frame target)
  if(WIN32 OR NOT VAMBRIX_ENGINE_LTO)
    return()
  endif()
  include(CheckIPOSupported)
  check_ipo_supported(RESULT supported LANGUAGES CXX)
  if(supported)
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ON)
  endif()
endfunction()

# The signal chain compiled a second time for AVX2 (no FMA), beside the
# baseline one; the engine picks it at load where the processor has AVX2.
# Only on 64-bit x86 Linux builds that optimise: the Windows DLLs keep the
# one baseline path, and an unoptimised build would leave functions of the
# shared types compiled for AVX2 where baseline code could reach them.
option(VAMBRIX_ENGINE_AVX2 "A second, AVX2 compilation of the signal chain, chosen at load" ON)
function(vambrix_engine_avx2_chain target)
  if(WIN32 OR NOT VAMBRIX_ENGINE_AVX2 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
     OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64"
     OR NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo)$")
    return()
  endif()
  add_library(${target}_avx2 OBJECT ${ARGN})
  target_include_directories(${target}_avx2 PRIVATE ${PROJECT_SOURCE_DIR})
  vambrix_engine_flags(${target}_avx2)
  vambrix_engine_whole_frame(${target}_avx2)
  target_compile_options(${target}_avx2 PRIVATE -mavx2 -mno-fma)
  target_compile_definitions(${target}_avx2 PRIVATE VAMBRIX_ISA_AVX2)
  # Linked, not listed among the sources: builds that take the engine's
  # source list (the sanitizer builds) keep the baseline chain alone.
  target_link_libraries(${target} PRIVATE ${target}_avx2)
  target_compile_definitions(${target} PRIVATE VAMBRIX_ENGINE_AVX2)
endfunction()
