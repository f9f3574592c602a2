/*
 * Backs every EngineLock with one process-wide mutex.
 */
#include "winamp/engine_lock.h"

namespace vambrix {
namespace {

std::mutex gEngineMutex;

}  // namespace

// Blocks until free; nesting on one thread is undefined.
EngineLock::EngineLock() : guard_(gEngineMutex) {}

}  // namespace vambrix
