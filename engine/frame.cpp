#include "engine/frame.h"

#include "engine/guards.h"

namespace vambrix {
VAMBRIX_ISA_BEGIN
namespace {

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
    runInputStageFrames(s.input, s.watches.agcDetector, p, in + from, splitIn, count);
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

}  // namespace

void runSignalChain(EngineState& state, const StereoValue* in, StereoValue* out, int32_t frames) {
    const EngineParams& p = state.params;
    SignalState& s = state.signal;

    // Settings change only between chunks.
    guardSettingsChange(state);
    const BandSamples* slot = runFrontEnd(s, p, in, 0, frames);
    const BandSamples* const linesEnd = s.lines.line + LOOKAHEAD_SLOTS;
    const BandMixLevels mix = bandMixLevels(p);
    const OutputValues outputs = outputValues(p);
    // The first frame after a settings change or a reset runs under
    // settings new to the watches; they run after it.
    int32_t settingsNew = settingsNewBit(s.watches.bands);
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
                restoreLostMemories(s, p);
                settingsNew = 0;
            }
            *o = v;
        }
        n = static_cast<int32_t>(o - out);
        if (o == runEnd) continue;
        // The chain starts again from its values at load, and so do the
        // front end's frames after this one.
        dropFrame(state);
        out[n] = {0.0, 0.0};
        slot = runFrontEnd(s, p, in, ++n, frames);
        settingsNew = SETTINGS_NEW;
    }
}

VAMBRIX_ISA_END

}  // namespace vambrix
