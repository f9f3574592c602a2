// A type both compilations share, with a member function that is neither
// inlined into its callers nor kept apart by a namespace of its own: each
// compilation leaves one body of it, and the linker keeps only one of them
// for both. The trap the lane-inline marker (lanes.h) keeps the engine's
// shared types out of.
#pragma once

#include "engine/lanes.h"

namespace vambrix::isa_fixture {

struct SharedBlock {
    double v[64];

    [[gnu::noinline]] void scale(double k) {
        for (double& x : v) x *= k;
    }
};

VAMBRIX_ISA_BEGIN
void scaleBlock(SharedBlock& b, double k);
VAMBRIX_ISA_END

}  // namespace vambrix::isa_fixture
