#include "engine/guards.h"

#include <cmath>
#include <cstring>

#include "engine/engine_state.h"

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// The working values a freshly loaded library starts from.
constexpr BandCompressors COMPRESSORS_AT_LOAD{};
constexpr OutputStage OUTPUT_STAGE_AT_LOAD{};

// The one coefficient of a band's detectors, or of its gain average.
bool recoversUnder(MemoryWatch& watch, double c) {
    return watch.recovers(leavesUnitRange(c), isDecayCoefficient(c));
}

// The level memory's coefficients that settings choose, release and gate
// release; the fixed ones (hold, attack, smoothing) lie in [0, 1].
bool levelRecovers(MemoryWatch& watch, const EngineParams& p, int32_t band) {
    const double release = p.bands.release[band];
    return watch.recovers(leavesUnitRange(release) || leavesUnitRange(p.bx_release_gate),
                          isDecayCoefficient(release) && isDecayCoefficient(p.bx_release_gate));
}

// Both sides' detector powers of one of bands 2 to 5 (lane band - 1).
void restoreDetectorLane(Quad (&power)[2], int32_t lane) {
    for (int32_t side = 0; side < 2; ++side) {
        Pair& half = lane < 2 ? power[side].low : power[side].high;
        half[lane % 2] = COMPRESSORS_AT_LOAD.detectorPower[side][lane];
    }
}

// Values no audio within full scale gives under settings within their
// ranges (see LOST_LEVEL); not a number counts too.
bool beyondReach(double x) { return !(std::fabs(x) <= LOST_LEVEL); }
bool beyondReach(const Quad& q) {
    return beyondReach(q[0]) || beyondReach(q[1]) || beyondReach(q[2]) || beyondReach(q[3]);
}
// Every lane of the crossover's memory feeds a band (band 1's low-pass runs
// in two of them).
bool beyondReach(const CrossoverFrame& c) {
    return beyondReach(c.highpass[0]) || beyondReach(c.highpass[1]) || beyondReach(c.lowpass[0]) ||
           beyondReach(c.lowpass[1]);
}

// Records with the same bytes hold the same settings, and the record copied
// from the parameters keeps their bytes until they are written, so the key
// by key comparison runs only after a write.
bool sameRecordedSettings(const EngineState& state) {
    return std::memcmp(&state.chainSettings, &state.params, KEY_FIELD_BYTES) == 0 ||
           sameSettings(state.chainSettings, state.params);
}

bool settingsChanged(EngineState& state) {
    if (state.chainSettingsKnown && sameRecordedSettings(state)) return false;
    const bool changed = state.chainSettingsKnown;
    state.chainSettings = state.params;
    state.chainSettingsKnown = true;
    return changed;
}

}  // namespace

void guardSettingsChange(EngineState& state) {
    SignalState& s = state.signal;
    if (!settingsChanged(state)) return;
    s.watches.bands.current = false;
    if (bandsHoldValuesBeyondReach(s)) {
        resetBandsToLoad(s);
        ++state.resets.bandResets;
    }
}

void restoreLostMemories(SignalState& s, const EngineParams& p) {
    restoreLostLevelMemories(s.compressors, s.watches.bands, p);
    restoreLostOutputLevels(s.output, s.watches.bands, p);
    s.watches.bands.current = true;
}

void restoreLostLevelMemories(BandCompressors& s, BandWatches& w, const EngineParams& p) {
    // Their inputs can overflow (a band sample squared, a coupled level), so
    // a value that is not finite is no sign of a lost memory on its own.
    const BandCompressors& load = COMPRESSORS_AT_LOAD;
    for (int32_t band = 0; band < BANDS; ++band) {
        if (recoversUnder(w.detector[band], p.bands.detectTime[band])) {
            if (band == 0) {
                s.band1Power = load.band1Power;
            } else {
                restoreDetectorLane(s.detectorPower, band - 1);
            }
        }
        if (levelRecovers(w.level[band], p, band)) {
            setLane(s.compLevel, band, laneOf(load.compLevel, band));
            if (band < 2) s.compLevelSmooth[band] = load.compLevelSmooth[band];
        }
    }
    for (int32_t band = 2; band < BANDS; ++band) {
        if (recoversUnder(w.gainAverage[band - 2], p.bands.gainAverageTime[band])) {
            BandLanes average = {Pair{}, s.gainAverage};
            setLane(average, band, load.gainAverage[band - 2]);
            s.gainAverage = average.high;
        }
    }
}

void restoreLostOutputLevels(OutputStage& s, BandWatches& w, const EngineParams& p) {
    // The gate detector hears the output, which fits a float whenever the
    // frame is kept: its input is finite and not negative. Under a decaying
    // coefficient a power that is finite and not negative stays so, each
    // step rounding to a value between 0 and the larger of the power and
    // the input (far below the largest double). So a level that is not
    // finite under a decaying coefficient (a lost power, or the root of a
    // negative one) is lost too, and it can only be found in the first frame
    // that runs under these settings.
    const OutputStage& load = OUTPUT_STAGE_AT_LOAD;
    const double gate = p.GateLevelDetector_detecttime;
    if (recoversUnder(w.gate, gate) || (!std::isfinite(s.gateLevel) && isDecayCoefficient(gate))) {
        s.gatePower = load.gatePower;
        s.gateLevel = load.gateLevel;
    }
    if (recoversUnder(w.average, p.final_average_t)) s.finalGainAverage = load.finalGainAverage;
    // The fast coefficient is fixed; the slow release is the setting.
    if (recoversUnder(w.limiter, p.final_slowrelease)) {
        s.limiter.finalLimiterGain = load.limiter.finalLimiterGain;
    }
}

void dropFrame(EngineState& state) {
    resetSignalToLoad(state.signal);
    ++state.resets.droppedFrames;
}

bool levelsBeyondReach(const BandCompressors& s) {
    bool beyond = false;
    for (int32_t band = 0; band < BANDS; ++band) beyond = beyond || laneOf(s.compLevel, band) > LOST_LEVEL;
    return beyond;
}

bool bandsHoldValuesBeyondReach(const SignalState& s) {
    if (levelsBeyondReach(s.compressors)) return true;
    for (int32_t age = 0; age < 3; ++age) {
        if (beyondReach(crossoverMemory(s.split, age))) return true;
    }
    // Of the lines, the latest LOOKAHEAD_LENGTH frames (those written since
    // the lines were clear, the rest being zero).
    const LookaheadLines& lines = s.lines;
    const int32_t written = lines.slotsWrittenSinceClear;
    const int32_t latest = written < LOOKAHEAD_LENGTH ? written : LOOKAHEAD_LENGTH;
    for (int32_t back = 1; back <= latest; ++back) {
        const int32_t at = lines.writePos - back;
        const BandSamples& slot = lines.line[at < 0 ? at + LOOKAHEAD_SLOTS : at];
        if (beyondReach(slot.band1) || beyondReach(slot.stereo[0]) || beyondReach(slot.stereo[1])) {
            return true;
        }
    }
    return false;
}

VAMBRIX_ISA_END
}  // namespace vambrix
