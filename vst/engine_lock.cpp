/*
 * All EngineLock objects share one non-recursive mutex, so a thread must not nest them.
 */
#include "vst/engine_lock.h"

namespace vambrix::vst {
namespace {

std::mutex gEngineMutex;

}  // namespace

EngineLock::EngineLock() : guard_(gEngineMutex) {}

}  // namespace vambrix::vst
