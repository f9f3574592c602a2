#include "render/render_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/engine_params.h"
#include "render/engine_resets.h"
#include "render/engine_stream.h"
#include "after_engine/loudness_target.h"
#include "after_engine/stage_chain.h"
#include "render/preroll.h"
#include "render/sample_spool.h"
#include "audio_io/sound_file.h"
#include "audio_io/output_file.h"
#include "audio_io/stereo_blocks.h"
#include "base/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr size_t NOTE_TEXT_MAX = 512;

void checkRenderable(const SoundReader& reader) {
    const AudioFormat& f = reader.format();
    if (f.channels != MONO && f.channels != STEREO)
        throw ToolError(
            reader.path(),
            std::to_string(f.channels) + " channels; only mono and stereo are processed",
            EXIT_REFUSED);
    if (f.sampleRate <= 0) throw ToolError(reader.path(), "gives no sample rate");
}

void checkNotTheInput(const RenderJob& job) {
    if (job.input == STANDARD_STREAM || job.output == STANDARD_STREAM) return;
    std::error_code error;
    if (std::filesystem::equivalent(job.input, job.output, error))
        throw ToolError(job.output, "is the input file; the output must go elsewhere");
}

std::string ownRateNote(const SoundReader& reader) {
    const int rate = reader.format().sampleRate;
    char note[NOTE_TEXT_MAX];
    std::snprintf(note, sizeof note,
                  "warning: %s: processing at %d Hz without resampling; the engine's time "
                  "constants and band edges scale by %.3f",
                  reader.path().c_str(), rate, static_cast<double>(rate) / SAMPLE_RATE);
    return note;
}

// Notes on an input that did not hold what its header promised.
void noteShortfall(const SoundReader& reader, int64_t framesRead, RenderReport& report) {
    const std::string& path = reader.path();
    if (!reader.readError().empty())
        report.notes.push_back("warning: " + path + ": cannot be read past frame " +
                               std::to_string(framesRead) + " (" + reader.readError() +
                               "); the output ends there");
    const std::optional<int64_t> stated = reader.format().frames;
    if (stated && *stated != framesRead)
        report.notes.push_back("warning: " + path + ": the header gives " +
                               std::to_string(*stated) + " frames, the file holds " +
                               std::to_string(framesRead) + "; the output has " +
                               std::to_string(framesRead));
}

// Where processed frames go, in the file's channels.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void take(const float* samples, int64_t frames) = 0;
};

// An input's rate and its output's.
struct RatePair {
    int input;
    int output;
    // The output frames that `inputFrames` become, to the nearest.
    int64_t outputFrames(int64_t inputFrames) const {
        if (input == output) return inputFrames;
        // Whole seconds apart from the rest, so that nothing overflows.
        const int64_t seconds = inputFrames / input, rest = inputFrames % input;
        return seconds * output + (rest * output + input / 2) / input;
    }
};

// The processed stream on its way out: back to the file's channels and
// never longer than what the input read so far becomes.
class OutputSink {
public:
    OutputSink(FrameSink& next, int channels, RatePair rates)
        : next_(next), channels_(channels), rates_(rates) {}

    // Passes on what fits within what the first `inputFrames` frames become.
    void write(const std::vector<float>& stereo, int64_t inputFrames) {
        const auto frames = std::min<int64_t>(rates_.outputFrames(inputFrames) - written_,
                                              std::ssize(stereo) / STEREO);
        if (frames <= 0) return;
        block_.clear();
        stereoToChannels(stereo.data(), static_cast<size_t>(frames), channels_, block_);
        countSilence(frames);
        next_.take(block_.data(), frames);
        written_ += frames;
    }

    // The frames passed on, and those of them that are 0 in every channel.
    int64_t framesWritten() const { return written_; }
    int64_t silentFrames() const { return silent_; }

    // Resampling back can end a frame or two short of the input's length.
    void padTo(int64_t inputFrames) {
        for (int64_t missing; (missing = rates_.outputFrames(inputFrames) - written_) > 0;)
            write(std::vector<float>(
                      static_cast<size_t>(std::min(missing, FILE_BLOCK_FRAMES)) * STEREO, 0.0f),
                  inputFrames);
    }

private:
    void countSilence(int64_t frames) {
        const auto zero = [](float x) { return x == 0.0f; };
        for (auto frame = block_.begin(); frames > 0; --frames, frame += channels_)
            if (std::all_of(frame, frame + channels_, zero)) ++silent_;
    }

    FrameSink& next_;
    int channels_;
    RatePair rates_;
    int64_t written_ = 0;
    int64_t silent_ = 0;
    std::vector<float> block_;
};

// The stages after the engine (target gain, ceiling) on the way to `next`.
class StagesSink : public FrameSink {
public:
    StagesSink(OutputStages& stages, FrameSink& next, int channels)
        : stages_(stages), next_(next), channels_(channels) {}

    void take(const float* samples, int64_t frames) override {
        staged_.clear();
        stages_.push(samples, static_cast<size_t>(frames), staged_);
        pass();
    }
    void finish() {
        staged_.clear();
        stages_.finish(staged_);
        pass();
    }

private:
    void pass() {
        if (const auto frames = std::ssize(staged_) / channels_; frames > 0)
            next_.take(staged_.data(), frames);
    }

    OutputStages& stages_;
    FrameSink& next_;
    int channels_;
    std::vector<float> staged_;
};

// The file: written, and measured as written unless `meter` is nullptr.
class WriterSink : public FrameSink {
public:
    WriterSink(SoundWriter& writer, LoudnessMeter* meter) : writer_(writer), meter_(meter) {}
    void take(const float* samples, int64_t frames) override {
        writer_.write(samples, frames);
        if (meter_ != nullptr)
            meter_->add(writer_.lastWritten().data(), static_cast<size_t>(frames));
    }

private:
    SoundWriter& writer_;
    LoudnessMeter* meter_;
};

class MeterSink : public FrameSink {
public:
    explicit MeterSink(LoudnessMeter& meter) : meter_(meter) {}
    void take(const float* samples, int64_t frames) override {
        meter_.add(samples, static_cast<size_t>(frames));
    }

private:
    LoudnessMeter& meter_;
};

// The engine's output kept for the passes of a loudness target, and measured.
class SpoolSink : public FrameSink {
public:
    SpoolSink(SampleSpool& spool, LoudnessMeter& meter) : spool_(spool), meter_(meter) {}
    void take(const float* samples, int64_t frames) override {
        spool_.write(samples, frames);
        meter_.add(samples, static_cast<size_t>(frames));
    }

private:
    SampleSpool& spool_;
    LoudnessMeter& meter_;
};

// The spooled output, from its start, through `stages` into `next`.
void playSpool(SampleSpool& spool, int channels, OutputStages& stages, FrameSink& next) {
    StagesSink staged(stages, next, channels);
    std::vector<float> block(static_cast<size_t>(FILE_BLOCK_FRAMES * channels));
    spool.rewind();
    while (const int64_t frames = spool.read(block.data(), FILE_BLOCK_FRAMES))
        staged.take(block.data(), frames);
    staged.finish();
}

// A lossy file encoded at most this often, each time under a ceiling
// lowered by the excess its decoded true peak showed and this much more.
constexpr int MAX_LOSSY_ENCODINGS = 4;
constexpr double LOSSY_CEILING_MARGIN_DB = 0.2;
// A gain closer than this to the last one is not worth another encoding.
constexpr double MIN_GAIN_STEP_DB = 0.01;

// A level or a loudness with one decimal, as the table shows it.
std::string decibelText(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A few passes at most: each lands far closer than the one before.
constexpr int MAX_CORRECTION_PASSES = 6;

// The gain that brings the spooled output to the target with the ceiling
// after it: first the difference to the loudness as spooled. Where the
// gain lifts true peaks over the ceiling, the ceiling takes some loudness
// off them; then passes play the spool through the gain and the ceiling
// and measure only, each correcting the gain (GainSearch), until one lands
// within the tolerance or the ceiling is seen to keep the target out of
// reach. The gain kept is the measured one that came closest.
TargetOutcome targetGain(SampleSpool& spool, int channels, int sampleRate,
                         const LoudnessFigures& spooled, double targetLufs,
                         std::optional<double> ceilingDbtp) {
    GainSearch search(correctedGainDb(0.0, spooled.integratedLufs, targetLufs));
    TargetOutcome outcome{targetLufs, search.gainDb(), 0, std::nullopt};
    if (!ceilingDbtp || !std::isfinite(spooled.integratedLufs) ||
        spooled.truePeakDbtp + outcome.gainDb <= *ceilingDbtp)
        return outcome;
    while (outcome.correctionPasses < MAX_CORRECTION_PASSES && !search.outOfReach()) {
        OutputStages stages(channels, sampleRate, search.gainDb(), ceilingDbtp);
        LoudnessMeter meter(channels, sampleRate, Measures::IntegratedAndTruePeak);
        MeterSink measured(meter);
        playSpool(spool, channels, stages, measured);
        ++outcome.correctionPasses;
        const double lufs = meter.integratedLufs();
        search.measured(lufs, targetLufs);
        if (std::abs(targetLufs - lufs) <= TARGET_TOLERANCE_LU) break;
    }
    outcome.gainDb = search.bestGainDb();
    outcome.reachedLufs = search.bestLufs();
    return outcome;
}

// Forwards to an observer, if there is one.
class Progress {
public:
    explicit Progress(RenderObserver* observer) : observer_(observer) {}
    void started(int64_t totalFrames, int rate) {
        if (observer_ != nullptr) observer_->started(totalFrames, rate);
    }
    void advanced(int64_t framesDone) {
        if (observer_ != nullptr) observer_->advanced(framesDone);
    }
    void finished() {
        if (observer_ != nullptr) observer_->finished();
    }

private:
    RenderObserver* observer_;
};

// Every frame of the file through the engine into the sink, then the
// engine's tail; the input is measured unless `inputMeter` is nullptr. The
// progress has run over `prerolled` frames already. Returns the frames read.
int64_t streamFile(SoundReader& reader, EngineStream& stream, OutputSink& sink,
                   LoudnessMeter* inputMeter, Progress& progress, int64_t prerolled) {
    StereoBlockReader blocks(reader);
    std::vector<float> processed;
    int64_t framesRead = 0;
    while (const int64_t frames = blocks.next()) {
        if (inputMeter != nullptr)
            inputMeter->add(blocks.fileFrames(), static_cast<size_t>(frames));
        processed.clear();
        stream.push(blocks.stereoFrames(), static_cast<size_t>(frames), processed);
        framesRead += frames;
        sink.write(processed, framesRead);
        progress.advanced(prerolled + framesRead);
    }
    processed.clear();
    stream.finish(processed);
    sink.write(processed, framesRead);
    sink.padTo(framesRead);
    progress.finished();
    return framesRead;
}

std::optional<LoudnessFigures> figuresOf(const std::optional<LoudnessMeter>& meter) {
    if (!meter) return std::nullopt;
    return meter->figures();
}

// Audio on standard output goes to a pipe or a file, not to a terminal.
void checkStandardOutput(const RenderJob& job) {
    if (job.output == STANDARD_STREAM && isatty(STDOUT_FILENO) == 1)
        throw ToolError("standard output", "is a terminal; send it to a file or a pipe",
                        EXIT_REFUSED);
}

// Standard output carries WAV unless --format names another format.
RenderOptions withStreamFormat(const RenderJob& job) {
    RenderOptions options = job.options;
    if (job.output == STANDARD_STREAM && !options.format.container)
        options.format.container = "wav";
    return options;
}

// Where the engine's settings come from, for a line about them.
std::string settingsName(const EngineSettings& settings) {
    if (settings.settingsFile) return *settings.settingsFile;
    if (settings.preset != nullptr) return "the preset '" + std::string(settings.preset->name) + "'";
    return "the engine's defaults";
}

// Seconds with one decimal.
std::string secondsText(int64_t frames, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(frames) / rate);
    return text;
}

// The frames the engine could not compute since the render's start. Each
// starts the chain again, whose look-ahead then gives silence for a while:
// an output that holds nothing but silence is refused (settings that
// silence a whole render must not pass for a render); in an output that
// sounds they are a warning with how much of it is silent.
void checkEngineResets(const RenderJob& job, const EngineHost& engine, const EngineResets& atStart,
                       uint64_t framesAtStart, const OutputSink& sink, int rate,
                       RenderReport& report) {
    report.engineResets = resetsBetween(atStart, engine.view().resets);
    const std::string text = resetsText(report.engineResets, engine.framesRun() - framesAtStart);
    if (text.empty()) return;
    const std::string settings = settingsName(job.engine);
    if (report.engineResets.droppedFrames > 0 && sink.silentFrames() == sink.framesWritten())
        throw ToolError(job.engine.settingsFile ? settings : job.input,
                        "settings values far out of range: " + text +
                            "; the whole output is silence, nothing written to " + job.output,
                        EXIT_REFUSED);
    std::string silence;
    if (report.engineResets.droppedFrames > 0)
        silence = "; " + secondsText(sink.silentFrames(), rate) + " of the output's " +
                  secondsText(sink.framesWritten(), rate) + " are silence";
    report.notes.push_back("warning: " + job.output + ": " + text + silence + "; " +
                           likelyResetCause(settings));
}

// What a render's spooled output is written as.
struct SpoolOutput {
    int channels;
    int rate;
    LoudnessFigures spooled;  // the engine's output as spooled
    const RenderOptions& options;
    bool lossy;
    const std::string& path;
};

struct SpoolEncoding {
    std::optional<LoudnessFigures> decoded;  // a lossy file's, as a player decodes it
    int encodings = 0;                       // of a lossy file
};

// The loudness of the spool through the target's gain and the ceiling, as
// the passes measured it or, where the ceiling did not act, as the gain
// moves it.
double spooledLufs(const TargetOutcome& target, const LoudnessFigures& spooled) {
    return target.reachedLufs.value_or(spooled.integratedLufs + target.gainDb);
}

// The spooled output through the target's gain and the ceiling into the
// file. A lossy file is decoded and measured once written, and encoded
// again from the spool (MAX_LOSSY_ENCODINGS in all) while it needs it:
// - its decoded true peak is over the ceiling (the encoder's own
//   overshoot): again under a ceiling lowered by the excess;
// - with a target, its decoded loudness is more than TARGET_REACHED_LU off
//   (the encoder's low-pass takes loudness away after the gain was
//   chosen): again with the gain that brings the spool that much higher,
//   unless the ceiling leaves no more gain to give.
// A file left over the ceiling or off the target is a warning.
SpoolEncoding encodeSpool(SampleSpool& spool, const SpoolOutput& out,
                          std::unique_ptr<SoundWriter>& writer, LoudnessMeter* outputMeter,
                          const std::function<std::string()>& temporaryPath,
                          const std::function<void()>& reopen, RenderReport& report) {
    const RenderOptions& options = out.options;
    const auto gainFor = [&](double spoolTargetLufs, std::optional<double> ceiling) {
        std::optional<TargetOutcome> outcome;
        if (options.targetLufs)
            outcome = targetGain(spool, out.channels, out.rate, out.spooled, spoolTargetLufs,
                                 ceiling);
        return outcome;
    };
    SpoolEncoding result;
    std::optional<double> ceiling = options.ceilingDbtp, lastCeiling;
    // The loudness the spool is brought to: the target, and what the codec
    // took off at the last encoding.
    double aimLufs = options.targetLufs.value_or(0.0);
    std::optional<TargetOutcome> target = gainFor(aimLufs, ceiling);
    double lastPeak = 0.0;
    for (int encoding = 1;; ++encoding) {
        WriterSink file(*writer, outputMeter);
        OutputStages stages(out.channels, out.rate,
                            target ? std::optional(target->gainDb) : std::nullopt, ceiling);
        playSpool(spool, out.channels, stages, file);
        writer->close();
        if (!out.lossy) break;
        const LoudnessFigures decoded = measureFile(temporaryPath());
        result.decoded = decoded;
        result.encodings = encoding;
        const bool peakOver =
            options.ceilingDbtp && decoded.truePeakDbtp > *options.ceilingDbtp;
        const bool offTarget = target && std::isfinite(decoded.integratedLufs) &&
                               std::abs(decoded.integratedLufs - *options.targetLufs) >
                                   TARGET_REACHED_LU;
        if (!peakOver && !offTarget) break;
        if (encoding == MAX_LOSSY_ENCODINGS) {
            if (peakOver)
                report.notes.push_back(
                    "warning: " + out.path + ": decoded, its true peak is " +
                    decibelText(decoded.truePeakDbtp, 2) + " dBTP, over the " +
                    decibelText(*options.ceilingDbtp) + " dBTP ceiling");
            break;
        }
        if (peakOver) {
            // The encoder's overshoot grows as the ceiling is driven
            // harder: each step is the excess divided by how far the
            // decoded peak followed the last step of the ceiling.
            const double over = decoded.truePeakDbtp - *options.ceilingDbtp;
            double followed = 1.0;
            if (lastCeiling)
                followed = std::clamp((decoded.truePeakDbtp - lastPeak) / (*ceiling - *lastCeiling),
                                      0.5, 1.0);
            lastCeiling = ceiling;
            lastPeak = decoded.truePeakDbtp;
            *ceiling -= over / followed + LOSSY_CEILING_MARGIN_DB;
        }
        // The ceiling held the spool short of its aim: no gain helps.
        if (!peakOver && target->reachedLufs &&
            std::abs(*target->reachedLufs - aimLufs) > TARGET_TOLERANCE_LU)
            break;
        // What the codec took off the spool's loudness, given back to it.
        std::optional<TargetOutcome> next;
        if (target) {
            aimLufs = *options.targetLufs + spooledLufs(*target, out.spooled) -
                      decoded.integratedLufs;
            next = gainFor(aimLufs, ceiling);
        }
        if (peakOver) {
            report.notes.push_back(out.path + ": decoded, its true peak was " +
                                   decibelText(decoded.truePeakDbtp, 2) +
                                   " dBTP; encoded again under a " + decibelText(*ceiling) +
                                   " dBTP ceiling");
        } else {
            // The ceiling holds the spool where it was: no gain helps.
            if (std::abs(next->gainDb - target->gainDb) < MIN_GAIN_STEP_DB) break;
            report.notes.push_back(out.path + ": decoded at " +
                                   decibelText(decoded.integratedLufs, 2) +
                                   " LUFS; encoded again with " +
                                   decibelText(next->gainDb - target->gainDb, 2) +
                                   " dB more gain");
        }
        target = next;
        reopen();
    }
    if (target) {
        target->targetLufs = *options.targetLufs;
        // A lossy file's loudness is the decoded one.
        if (result.decoded && std::isfinite(result.decoded->integratedLufs))
            target->reachedLufs = result.decoded->integratedLufs;
        report.target = target;
        if (target->reachedLufs &&
            std::abs(*target->reachedLufs - *options.targetLufs) > TARGET_REACHED_LU)
            report.notes.push_back(
                "warning: " + out.path + ": " +
                (ceiling ? "the " + decibelText(*ceiling) + " dBTP ceiling holds the output at "
                         : std::string("the output stays at ")) +
                decibelText(*target->reachedLufs) + " LUFS" +
                (result.decoded ? " decoded" : "") + ", short of --target " +
                decibelText(*options.targetLufs));
    }
    return result;
}

}  // namespace

RenderReport renderFile(const RenderJob& job, RenderObserver* observer) {
    checkStandardOutput(job);
    const RenderOptions options = withStreamFormat(job);
    RenderReport report;
    SoundReader reader(job.input);
    checkRenderable(reader);
    checkNotTheInput(job);
    const AudioFormat& inputFormat = reader.format();
    checkOutputName(job.input, options.format, job.output);
    AudioFormat outputFormat = inputFormat;
    outputFormat.fileFormat = chooseOutputFormat(inputFormat, options.format, job.output);
    outputFormat.sampleRate = outputRate(inputFormat.sampleRate, outputFormat.fileFormat);
    const int64_t readable = readablePrerollFrames(options.prerollSeconds, reader);
    if (readable == 0) throw ToolError(job.input, "contains no audio");

    EngineHost engine(job.engine);
    // The output, staged under a temporary name; opened again for each
    // new encoding of a lossy file.
    const WriteOptions writeOptions{options.dither,
                                    rf64ForLength(inputFormat, outputFormat.fileFormat),
                                    options.format.quality, options.format.bitrateKbps};
    auto staged = std::make_unique<StagedOutput>(job.output);
    auto writer = std::make_unique<SoundWriter>(staged->takeDescriptor(), job.output,
                                                outputFormat, writeOptions);
    if (!options.resample && inputFormat.sampleRate != SAMPLE_RATE)
        report.notes.push_back(ownRateNote(reader));
    if (outputFormat.sampleRate != inputFormat.sampleRate)
        report.notes.push_back(job.output + ": written at " +
                               std::to_string(outputFormat.sampleRate) +
                               " Hz, a rate its encoder takes");

    const StreamOptions streamOptions{inputFormat.sampleRate, options.resample,
                                      options.keepLatency, outputFormat.sampleRate};
    EngineStream stream(engine, streamOptions);
    const PrerollLength preroll = prerollLength(options.prerollSeconds, readable, streamOptions);
    Progress progress(observer);
    progress.started(inputFormat.frames ? preroll.fileFrames + *inputFormat.frames : 0,
                     inputFormat.sampleRate);
    runPreroll(stream, reader, preroll, [&progress](int64_t done) { progress.advanced(done); });
    // What the engine could not compute counts from the render's own start.
    const EngineResets resetsAtStart = engine.view().resets;
    const uint64_t framesAtStart = engine.framesRun();
    // The stages after the engine run at the output's rate.
    const int channels = inputFormat.channels, rate = outputFormat.sampleRate;
    const RatePair rates{inputFormat.sampleRate, rate};
    // A lossy output is measured as a player decodes it, once written.
    const bool lossy = isLossy(outputFormat.fileFormat);
    const bool measureWritten = options.measureLoudness && lossy;
    std::optional<LoudnessMeter> inputMeter, outputMeter;
    if (options.measureLoudness) inputMeter.emplace(channels, inputFormat.sampleRate);
    if (options.measureLoudness && !measureWritten) outputMeter.emplace(channels, rate);
    std::optional<LoudnessFigures> written;
    int64_t framesRead = 0;
    if (!options.targetLufs && !(lossy && options.ceilingDbtp)) {
        // One pass: the engine, the ceiling, the file.
        WriterSink file(*writer, outputMeter ? &*outputMeter : nullptr);
        OutputStages stages(channels, rate, std::nullopt, options.ceilingDbtp);
        StagesSink limited(stages, file, channels);
        OutputSink sink(limited, channels, rates);
        framesRead = streamFile(reader, stream, sink, inputMeter ? &*inputMeter : nullptr,
                                progress, preroll.fileFrames);
        checkEngineResets(job, engine, resetsAtStart, framesAtStart, sink, rate, report);
        limited.finish();
        writer->close();
        if (measureWritten) written = measureFile(staged->temporaryPath());
    } else {
        // The engine once, into the spool; then the gain and the ceiling
        // from the spool into the file.
        SampleSpool spool(channels);
        LoudnessMeter spoolMeter(channels, rate, Measures::IntegratedAndTruePeak);
        SpoolSink spooled(spool, spoolMeter);
        OutputSink sink(spooled, channels, rates);
        framesRead = streamFile(reader, stream, sink, inputMeter ? &*inputMeter : nullptr,
                                progress, preroll.fileFrames);
        checkEngineResets(job, engine, resetsAtStart, framesAtStart, sink, rate, report);
        const LoudnessFigures spooledFigures = spoolMeter.figures();
        if (options.targetLufs && !std::isfinite(spooledFigures.integratedLufs))
            report.notes.push_back("warning: " + job.input +
                                   ": too short or too quiet to measure; no gain for --target");
        const auto reopen = [&] {
            staged = std::make_unique<StagedOutput>(job.output);
            writer = std::make_unique<SoundWriter>(staged->takeDescriptor(), job.output,
                                                   outputFormat, writeOptions);
        };
        const SpoolEncoding encoded =
            encodeSpool(spool, {channels, rate, spooledFigures, options, lossy, job.output},
                        writer, outputMeter ? &*outputMeter : nullptr,
                        [&staged] { return staged->temporaryPath(); }, reopen, report);
        written = encoded.decoded;
        report.encodings = encoded.encodings;
    }
    noteShortfall(reader, framesRead, report);

    staged->commit();
    if (writer->clippedSamples() > 0)
        report.notes.push_back(job.output + ": " + std::to_string(writer->clippedSamples()) +
                               " samples clipped at full scale");
    report.input = figuresOf(inputMeter);
    report.output = measureWritten ? written : figuresOf(outputMeter);
    return report;
}

}  // namespace vambrix::tools
