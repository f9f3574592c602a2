// Compiled once for the baseline and once for AVX2, as the signal chain is.
#include "tests/engine/isa/shared_block.h"

namespace vambrix::isa_fixture {
VAMBRIX_ISA_BEGIN

void scaleBlock(SharedBlock& b, double k) { b.scale(k); }

VAMBRIX_ISA_END
}  // namespace vambrix::isa_fixture
