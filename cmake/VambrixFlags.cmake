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
    endif()
  endif()
endfunction()
