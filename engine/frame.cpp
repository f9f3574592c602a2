#include "engine/frame.h"

#include <cmath>
#include <cstring>

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// Magnitudes from 2^128 - 2^103 up round to infinity when converted to a
// 32-bit float; everything below becomes a finite float.
constexpr double FLOAT_ROUNDS_TO_INFINITY = 0x1.ffffffp127;

// Which of the two values become finite floats (bit 0 the left, bit 1 the
// right): not infinities, nor values that are not a number. Both at once
// where the lanes allow.
constexpr int32_t BOTH_FIT_FLOAT = 3;
#if defined(__SSE2__)
int32_t fitFloatBits(const StereoValue& v) {
    const PairMask fits = absLanes(Pair{v.left, v.right}) < pairOf(FLOAT_ROUNDS_TO_INFINITY);
    return _mm_movemask_pd(reinterpret_cast<__m128d>(fits));
}
#else
int32_t fitsFloat(double x) { return std::fabs(x) < FLOAT_ROUNDS_TO_INFINITY ? 1 : 0; }
int32_t fitFloatBits(const StereoValue& v) { return fitsFloat(v.left) | fitsFloat(v.right) << 1; }
#endif

// Level memories that the chain only compares or divides by, and that would
// otherwise carry a lost value for good once settings allow a recovery. The
// AGC detector's is made in the front end, right after its update. Only
// the first frame after a settings change, and the first after the chain
// was reset, can have settings new to the memories' watches.
void restoreLostMemories(SignalState& s, const EngineParams& p, bool settingsNew) {
    restoreLostLevelMemories(s.compressors, p, settingsNew);
    restoreLostOutputLevels(s.output, p, settingsNew);
}

// The input stage, the low-pass and the band split take nothing from the
// stages after them, so they run over the frames of a chunk ahead of the
// rest, leaving each frame's nine band samples in the look-ahead lines.
// Gives the slot of frame `from`; the frames after it follow slot by slot,
// from the start of the lines on after their end. Kept out of the back
// end's frame loop, whose registers it would otherwise share.
static_assert(CHUNK_FRAMES <= LOOKAHEAD_WRITE_AHEAD);
[[gnu::noinline]] const BandSamples* runFrontEnd(SignalState& s, const EngineParams& p,
                                                 const StereoValue* in, int32_t from,
                                                 int32_t frames) {
    LookaheadLines& lines = s.lines;
    BandSamples* first = &nextWriteSlot(lines);
    const int32_t count = frames - from;
    if (count <= 0) return first;
    Pair splitIn[CHUNK_FRAMES];
    runInputStageFrames(s.input, p, in + from, splitIn, count);
    const int32_t room = slotsToEnd(lines);
    const int32_t beforeEnd = count < room ? count : room;
    runBandSplitFrames(s.split, p, splitIn, &first->band1, beforeEnd);
    if (beforeEnd < count) {
        runBandSplitFrames(s.split, p, splitIn + beforeEnd, &lines.line[0].band1,
                           count - beforeEnd);
    }
    lookaheadWritten(lines, count);
    // The band split's input as the low-pass, when on, left it.
    s.input.splitInL = splitIn[count - 1][0];
    s.input.splitInR = splitIn[count - 1][1];
    return first;
}

// The rest of the frame, from the band samples on. Gives which output
// values fit a float (fitFloatBits).
int32_t runBackEnd(SignalState& s, const EngineParams& p, const BandMixLevels& mix,
                   const OutputValues& outputs, const double* band, StereoValue& out) {
    const CompressorGains gains =
        runBandCompressors(s.compressors, band, s.lines, p, s.output.gateLevel);
    const StereoValue mixed = runBandLimiters(s.limiters, s.lines, gains, p, mix);
    advanceLookahead(s.lines, p);
    out = runOutputStage(s.output, outputs, mixed.left, mixed.right);
    return fitFloatBits(out);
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

// What settings far out of range leave behind in the stages after the
// input: a band level beyond LOST_LEVEL, or band samples that large in the
// band filters or the look-ahead lines, which would take the levels there
// within the lines' delay. Of the lines, the latest LOOKAHEAD_LENGTH frames
// (those written since the lines were clear, the rest being zero).
bool bandsHoldValuesBeyondReach(const SignalState& s) {
    if (levelsBeyondReach(s.compressors)) return true;
    for (int32_t age = 0; age < 3; ++age) {
        if (beyondReach(crossoverMemory(s.split, age))) return true;
    }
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

// True when this chunk's settings differ from the last chunk's (the first
// chunk after load sets them without counting as a change).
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

void runSignalChain(EngineState& state, const StereoValue* in, StereoValue* out, int32_t frames) {
    const EngineParams& p = state.params;
    SignalState& s = state.signal;

    // Settings change only between chunks. What settings far out of range
    // left in the stages after the input would keep the sound away for
    // minutes to hours once they are gone: at the change those stages start
    // again from their values at load (the AGC keeps its gain). Settings
    // held as they are never make this happen.
    if (settingsChanged(state)) {
        s.compressors.watchesCurrent = false;
        if (bandsHoldValuesBeyondReach(s)) {
            resetBandsToLoad(s);
            ++state.resets.bandResets;
        }
    }
    const BandSamples* slot = runFrontEnd(s, p, in, 0, frames);
    const BandSamples* const linesEnd = s.lines.line + LOOKAHEAD_SLOTS;
    const BandMixLevels mix = bandMixLevels(p);
    const OutputValues outputs = outputValues(p);
    // The first frame after a settings change or a reset runs under
    // settings new to the memories' watches; they run after it, and a frame
    // under the settings they last saw can neither make them fire nor change
    // them. A bit beside the output values', so that one comparison finds
    // the frames that need no more.
    constexpr int32_t SETTINGS_NEW = 4;
    int32_t settingsNew = s.compressors.watchesCurrent ? 0 : SETTINGS_NEW;
    for (int32_t n = 0; n < frames;) {
        // The frames whose slots lie before the end of the lines, then
        // those from its start on; a run ends early at a frame whose output
        // does not fit a float.
        if (slot == linesEnd) slot = s.lines.line;
        const int32_t room = static_cast<int32_t>(linesEnd - slot);
        StereoValue* const runEnd = out + (frames - n < room ? frames : n + room);
        StereoValue* o = out + n;
        for (; o != runEnd; ++o, ++slot) {
            StereoValue v;
            const int32_t frame = runBackEnd(s, p, mix, outputs, &slot->band1, v) | settingsNew;
            if (frame != BOTH_FIT_FLOAT) [[unlikely]] {
                if ((frame & BOTH_FIT_FLOAT) != BOTH_FIT_FLOAT) break;
                restoreLostMemories(s, p, true);
                s.compressors.watchesCurrent = true;
                settingsNew = 0;
            }
            *o = v;
        }
        n = static_cast<int32_t>(o - out);
        if (o == runEnd) continue;
        // The chain starts again from its values at load, and so do the
        // front end's frames after this one.
        resetSignalToLoad(s);
        ++state.resets.droppedFrames;
        out[n] = {0.0, 0.0};
        slot = runFrontEnd(s, p, in, ++n, frames);
        settingsNew = SETTINGS_NEW;
    }
}

VAMBRIX_ISA_END

}  // namespace vambrix
