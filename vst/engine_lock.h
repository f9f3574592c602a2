// The library's one engine, shared by every effect object, and the one
// lock that keeps calls into it apart: blocks from two effect objects
// played on two host threads, and the refresh of a new object's
// constructor while another object plays. Host parameter calls never take
// it (see parameter_posts.h).
#pragma once

#include <mutex>

#include "engine/engine.h"
#include "vst/parameter_posts.h"

namespace vambrix::vst {

inline std::mutex gEngineLock;

// Initialised while the library loads.
inline EngineState gEngine;

// Runs call(gEngine) as one call into the engine: pending host parameters
// go in first, the fields the host reads back come out after.
template <class EngineCall>
void callEngine(EngineCall&& call) {
    const std::lock_guard<std::mutex> guard(gEngineLock);
    applyHostParameterPosts(gEngine);
    call(gEngine);
    publishParameterFields(gEngine);
}

}  // namespace vambrix::vst
