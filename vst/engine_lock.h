// The one lock that keeps calls into the shared engine apart: blocks from
// two effect objects played on two host threads, and the refresh of a new
// object's constructor while another object plays. Host parameter calls
// never take it (see parameter_posts.h).
#pragma once

#include <mutex>

#include "engine/engine_state.h"
#include "vst/parameter_posts.h"

namespace vambrix::vst {

inline std::mutex gEngineLock;

// Runs call(gEngineState) as one call into the engine: pending host
// parameters go in first, the fields the host reads back come out after.
template <class EngineCall>
void callEngine(EngineCall&& call) {
    const std::lock_guard<std::mutex> guard(gEngineLock);
    applyHostParameterPosts(gEngineState);
    call(gEngineState);
    publishParameterFields(gEngineState);
}

}  // namespace vambrix::vst
