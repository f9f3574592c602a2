#include "engine/frame.h"

#include <cmath>
#include <cstring>

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

// Magnitudes from 2^128 - 2^103 up round to infinity when converted to a
// 32-bit float; everything below becomes a finite float.
constexpr double FLOAT_ROUNDS_TO_INFINITY = 0x1.ffffffp127;

// Whether both values become finite floats: false also for infinities and
// for values that are not a number. Both at once where the lanes allow.
#if defined(__SSE2__)
bool bothFitFloat(const StereoValue& v) {
    const PairMask fits = absLanes(Pair{v.left, v.right}) < pairOf(FLOAT_ROUNDS_TO_INFINITY);
    return _mm_movemask_pd(reinterpret_cast<__m128d>(fits)) == 3;
}
#else
bool fitsFloat(double x) { return std::fabs(x) < FLOAT_ROUNDS_TO_INFINITY; }
bool bothFitFloat(const StereoValue& v) { return fitsFloat(v.left) && fitsFloat(v.right); }
#endif

// Level memories that the chain only compares or divides by, and that would
// otherwise carry a lost value for good once settings allow a recovery. The
// AGC detector's is made in the front end, right after its update. The
// settings stay as they are through a chunk, so only the first frame of
// a chunk, and the first after the chain was reset, can have settings new to
// the memories' watches.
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

// The rest of the frame, from the band samples on. False when the output
// does not fit a float.
bool runBackEnd(SignalState& s, const EngineParams& p, const BandMixLevels& mix,
                const OutputValues& outputs, const double* band, StereoValue& out) {
    const CompressorGains gains =
        runBandCompressors(s.compressors, band, s.lines, p, s.output.gateLevel);
    runBandLimiters(s.limiters, s.lines, gains, p);
    advanceLookahead(s.lines, p);
    mixBands(s.limiters, mix);
    out = runOutputStage(s.output, outputs, s.limiters.bandMixL, s.limiters.bandMixR);
    return bothFitFloat(out);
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
    if (settingsChanged(state) && bandsHoldValuesBeyondReach(s)) {
        resetBandsToLoad(s);
        ++state.resets.bandResets;
    }
    const BandSamples* slot = runFrontEnd(s, p, in, 0, frames);
    const BandSamples* const linesEnd = s.lines.line + LOOKAHEAD_SLOTS;
    const BandMixLevels mix = bandMixLevels(p);
    const OutputValues outputs = outputValues(p);
    bool settingsNew = true;
    for (int32_t n = 0; n < frames;) {
        // The frames whose slots lie before the end of the lines, then
        // those from its start on.
        if (slot == linesEnd) slot = s.lines.line;
        const int32_t room = static_cast<int32_t>(linesEnd - slot);
        const int32_t end = frames - n < room ? frames : n + room;
        for (; n < end; ++n, ++slot) {
            StereoValue v;
            if (!runBackEnd(s, p, mix, outputs, &slot->band1, v)) {
                // The chain starts again from its values at load, and so
                // do the front end's frames after this one.
                resetSignalToLoad(s);
                ++state.resets.droppedFrames;
                out[n] = {0.0, 0.0};
                slot = runFrontEnd(s, p, in, ++n, frames);
                settingsNew = true;
                break;
            }
            restoreLostMemories(s, p, settingsNew);
            settingsNew = false;
            out[n] = v;
        }
    }
}

VAMBRIX_ISA_END

}  // namespace vambrix
