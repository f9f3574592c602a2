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
