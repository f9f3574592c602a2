// The one lock that keeps calls into the library's engine apart: blocks
// from two effect objects played on two host threads, and the refresh of a
// new object's constructor while another object plays. Host parameter
// calls never take it (see parameter_posts.h).
#pragma once

#include <mutex>

namespace vambrix::vst {

// Held for the length of one call into the engine.
class EngineLock {
public:
    EngineLock();

private:
    std::lock_guard<std::mutex> guard_;
};

}  // namespace vambrix::vst
