// Which compilation of the signal chain the frame loop runs: chosen once at
// load from what the processor can do, and open to tests and benchmarks.
#include "engine/frame.h"

namespace vambrix {

#if defined(VAMBRIX_ENGINE_AVX2)
inline namespace avx2 {
void runSignalChain(EngineState& state, const StereoValue* in, StereoValue* out, int32_t frames);
}
#endif

namespace {

using Chain = void (*)(EngineState&, const StereoValue*, StereoValue*, int32_t);

bool processorRuns(ChainPath path) {
    switch (path) {
        case ChainPath::Baseline: return true;
        case ChainPath::Avx2:
#if defined(VAMBRIX_ENGINE_AVX2)
            // The first call comes from the initialiser of pathInUse, during static
            // initialisation, so the processor data the query reads is set up explicitly here.
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2");
#else
            return false;
#endif
    }
    return false;
}

// Does not check the processor: callers pass a path that processorRuns has accepted, since running
// AVX2 code elsewhere would fault.
Chain chainOf([[maybe_unused]] ChainPath path) {
#if defined(VAMBRIX_ENGINE_AVX2)
    if (path == ChainPath::Avx2) return avx2::runSignalChain;
#endif
    return baseline::runSignalChain;
}

ChainPath fastestPath() {
    return processorRuns(ChainPath::Avx2) ? ChainPath::Avx2 : ChainPath::Baseline;
}

// Must stay above chainInUse: within a file, initialisers run in order of definition, and the next
// one reads this value.
ChainPath pathInUse = fastestPath();
Chain chainInUse = chainOf(pathInUse);

}  // namespace

bool chainPathAvailable(ChainPath path) { return processorRuns(path); }

ChainPath chainPathInUse() { return pathInUse; }

// A refused path leaves both variables as they were. They are written without synchronisation, so
// no other thread may run frames during a switch.
bool useChainPath(ChainPath path) {
    if (!processorRuns(path)) return false;
    pathInUse = path;
    chainInUse = chainOf(path);
    return true;
}

void runSignalFrames(EngineState& state, const StereoValue* in, StereoValue* out,
                     int32_t frames) {
    chainInUse(state, in, out, frames);
}

StereoValue runSignalFrame(EngineState& state, double inL, double inR) {
    StereoValue frame = {inL, inR};
    // Input and output are the same frame, so a chain must read a frame before overwriting it.
    runSignalFrames(state, &frame, &frame, 1);
    return frame;
}

}  // namespace vambrix
