#include "render/render_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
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

// Notes on the rates: an input the engine runs at the input's own rate,
// and an output written at another rate than the input's.
std::vector<std::string> rateNotes(const RenderJob& job, const SoundReader& reader,
                                   const AudioFormat& outputFormat) {
    std::vector<std::string> notes;
    const int inputRate = reader.format().sampleRate;
    if (!job.options.resample && inputRate != SAMPLE_RATE) notes.push_back(ownRateNote(reader));
    if (outputFormat.sampleRate != inputRate)
        notes.push_back(job.output + ": written at " + std::to_string(outputFormat.sampleRate) +
                        " Hz, a rate its encoder takes");
    return notes;
}

// Notes on an input that did not hold what its header promised.
std::vector<std::string> shortfallNotes(const SoundReader& reader, int64_t framesRead) {
    std::vector<std::string> notes;
    const std::string& path = reader.path();
    if (!reader.readError().empty())
        notes.push_back("warning: " + path + ": cannot be read past frame " +
                        std::to_string(framesRead) + " (" + reader.readError() +
                        "); the output ends there");
    const std::optional<int64_t> stated = reader.format().frames;
    if (stated && *stated != framesRead)
        notes.push_back("warning: " + path + ": the header gives " + std::to_string(*stated) +
                        " frames, the file holds " + std::to_string(framesRead) +
                        "; the output has " + std::to_string(framesRead));
    return notes;
}

void append(std::vector<std::string>& notes, const std::vector<std::string>& more) {
    notes.insert(notes.end(), more.begin(), more.end());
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
    // `mixToMono`: stereo made one channel, the mean of both.
    OutputSink(FrameSink& next, int channels, RatePair rates, bool mixToMono)
        : next_(next), channels_(channels), rates_(rates), mixToMono_(mixToMono) {}

    // Passes on what fits within what the first `inputFrames` frames become.
    void write(const std::vector<float>& stereo, int64_t inputFrames) {
        const auto frames = std::min<int64_t>(rates_.outputFrames(inputFrames) - written_,
                                              std::ssize(stereo) / STEREO);
        if (frames <= 0) return;
        block_.clear();
        if (mixToMono_)
            stereoToMono(stereo.data(), static_cast<size_t>(frames), block_);
        else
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
    bool mixToMono_;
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

// A level or a loudness with one decimal, as the table shows it.
std::string decibelText(double value, int decimals = 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A few passes at most: each lands far closer than the one before.
constexpr int MAX_CORRECTION_PASSES = 6;
// The ceiling lowers no peak this far under it (it aims 0.1 dB under, and
// its interpolated peaks may read a little over libebur128's).
constexpr double UNTOUCHED_MARGIN_DB = 0.2;

// The gain that brings the spooled output to the target with the ceiling
// after it: first the difference to the loudness as spooled. Where the
// gain lifts true peaks over the ceiling, the ceiling takes some loudness
// off them; then passes play the spool through the gain and the ceiling
// and measure only, each correcting the gain (GainSearch), until one lands
// within the tolerance or the search has settled on the least gain that
// gives the most loudness the ceiling lets through. The highest gain that
// leaves the ceiling untouched is known without a pass: the spool's own
// loudness plus that gain.
TargetOutcome targetGain(SampleSpool& spool, int channels, int sampleRate,
                         const LoudnessFigures& spooled, double targetLufs,
                         std::optional<double> ceilingDbtp) {
    GainSearch search(correctedGainDb(0.0, spooled.integratedLufs, targetLufs));
    TargetOutcome outcome{targetLufs, search.gainDb(), 0, std::nullopt};
    if (!ceilingDbtp || !std::isfinite(spooled.integratedLufs) ||
        spooled.truePeakDbtp + outcome.gainDb <= *ceilingDbtp)
        return outcome;
    const double untouchedDb = *ceilingDbtp - spooled.truePeakDbtp - UNTOUCHED_MARGIN_DB;
    search.belowCeiling(untouchedDb, spooled.integratedLufs + untouchedDb);
    while (outcome.correctionPasses < MAX_CORRECTION_PASSES && !search.settled()) {
        OutputStages stages(channels, sampleRate, search.gainDb(), ceilingDbtp);
        LoudnessMeter meter(channels, sampleRate, Measures::Integrated);
        MeterSink measured(meter);
        playSpool(spool, channels, stages, measured);
        ++outcome.correctionPasses;
        const double lufs = meter.integratedLufs();
        search.measured(lufs, targetLufs);
        if (std::abs(targetLufs - lufs) <= TARGET_TOLERANCE_LU) break;
    }
    outcome.gainDb = search.bestGainDb();
    outcome.reachedLufs = search.bestLufs();
    outcome.outOfReach = search.outOfReach();
    return outcome;
}

// The engine's series no longer than the output's whole steps.
void trimToOutput(EngineSeries& series, int64_t outputFrames, int rate) {
    const auto steps = static_cast<size_t>(
        std::floor(static_cast<double>(outputFrames) / rate / series.stepSeconds + 1e-9));
    const auto trim = [steps](std::vector<float>& values) {
        if (values.size() > steps) values.resize(steps);
    };
    trim(series.agcGainDb);
    for (std::vector<float>& band : series.compressorReductionDb) trim(band);
    for (std::vector<float>& band : series.limiterReductionDb) trim(band);
    trim(series.finalLimiterReductionDb);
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
struct CountedResets {
    EngineResets resets;
    std::optional<std::string> warning;
};

CountedResets checkEngineResets(const RenderJob& job, const EngineHost& engine,
                                const EngineResets& atStart, uint64_t framesAtStart,
                                const OutputSink& sink, int rate) {
    CountedResets counted{resetsBetween(atStart, engine.view().resets), std::nullopt};
    const std::string text = resetsText(counted.resets, engine.framesRun() - framesAtStart);
    if (text.empty()) return counted;
    const std::string settings = settingsName(job.engine);
    if (counted.resets.droppedFrames > 0 && sink.silentFrames() == sink.framesWritten())
        throw ToolError(job.engine.settingsFile ? settings : job.input,
                        "settings values far out of range: " + text +
                            "; the whole output is silence, nothing written to " + job.output,
                        EXIT_REFUSED);
    std::string silence;
    if (counted.resets.droppedFrames > 0)
        silence = "; " + secondsText(sink.silentFrames(), rate) + " of the output's " +
                  secondsText(sink.framesWritten(), rate) + " are silence";
    counted.warning =
        "warning: " + job.output + ": " + text + silence + "; " + likelyResetCause(settings);
    return counted;
}

// The output file, written under a temporary name and given its own once
// the render is done; started again for each new encoding of a lossy file.
class EncodedOutput {
public:
    EncodedOutput(const std::string& name, const AudioFormat& format, const WriteOptions& options)
        : name_(name), format_(format), options_(options) {
        open();
    }

    SoundWriter& writer() { return *writer_; }
    const AudioFormat& format() const { return format_; }
    void close() { writer_->close(); }
    // The closed file as a player decodes it, over time too when asked.
    LoudnessFigures decoded(LoudnessSeries* series) const {
        return measureFile(staged_->temporaryPath(), series);
    }
    // A new encoding under a new temporary name, in place of the last one.
    void encodeAgain() { open(); }

    // Gives the file its name. Returns a note on the samples held at full
    // scale, if any were.
    std::vector<std::string> commit() {
        staged_->commit();
        if (writer_->clippedSamples() == 0) return {};
        return {name_ + ": " + std::to_string(writer_->clippedSamples()) +
                " samples clipped at full scale"};
    }

private:
    void open() {
        staged_ = std::make_unique<StagedOutput>(name_);
        WriteOptions options = options_;
        options.writtenAt = staged_->writtenName();
        writer_ = std::make_unique<SoundWriter>(staged_->takeDescriptor(), name_, format_, options);
    }

    std::string name_;
    AudioFormat format_;
    WriteOptions options_;
    std::unique_ptr<StagedOutput> staged_;
    std::unique_ptr<SoundWriter> writer_;
};

// The format the output is written in: the input's, in the kind of file
// the output's name or --format asks for, at a rate its encoder takes.
AudioFormat outputFormatFor(const RenderJob& job, const RenderOptions& options,
                            const AudioFormat& inputFormat) {
    checkOutputName(job.input, options.format, job.output);
    AudioFormat outputFormat = inputFormat;
    if (options.mono) outputFormat.channels = MONO;
    outputFormat.fileFormat = chooseOutputFormat(outputFormat, options.format, job.output);
    outputFormat.sampleRate = outputRate(inputFormat.sampleRate, outputFormat.fileFormat);
    return outputFormat;
}

// The loudness meters of a render. A lossy output is measured as a player
// decodes it, once written, so it has no meter of its own.
// With a trace, both ends are measured over time as well.
struct RenderMeters {
    RenderMeters(const RenderOptions& options, const AudioFormat& inputFormat,
                 const AudioFormat& outputFormat, RenderTrace* trace)
        : measure(options.measureLoudness || trace != nullptr),
          measureDecoded(measure && isLossy(outputFormat.fileFormat)),
          decodedSeries(trace != nullptr ? &trace->output : nullptr) {
        if (measure)
            input.emplace(inputFormat.channels, inputFormat.sampleRate, Measures::All,
                          trace != nullptr ? &trace->input : nullptr, SeriesPeaks::None);
        if (measure && !measureDecoded)
            output.emplace(outputFormat.channels, outputFormat.sampleRate, Measures::All,
                           trace != nullptr ? &trace->output : nullptr);
    }
    LoudnessMeter* inputMeter() { return input ? &*input : nullptr; }
    LoudnessMeter* outputMeter() { return output ? &*output : nullptr; }

    bool measure;
    bool measureDecoded;
    LoudnessSeries* decodedSeries;
    std::optional<LoudnessMeter> input, output;
};

// The file's way through the engine, its pre-roll run: what the engine's
// resets count from, and the progress so far.
struct EnginePass {
    const RenderJob& job;
    SoundReader& reader;
    const EngineHost& engine;
    EngineStream& stream;
    Progress& progress;
    int64_t prerolledFrames;
    EngineResets resetsAtStart;
    uint64_t framesAtStart;
    // Where the ceiling's work on what is written goes (nullptr: nowhere).
    std::vector<float>* ceilingTrace;
};

// The engine run over the pre-roll, with the progress started over the
// whole render. Returns the file frames the pre-roll took.
int64_t startEngine(EngineStream& stream, SoundReader& reader, const RenderOptions& options,
                    int64_t readable, const StreamOptions& streamOptions, Progress& progress) {
    const AudioFormat& inputFormat = reader.format();
    const PrerollLength preroll = prerollLength(options.prerollSeconds, readable, streamOptions);
    progress.started(inputFormat.frames ? preroll.fileFrames + *inputFormat.frames : 0,
                     inputFormat.sampleRate);
    runPreroll(stream, reader, preroll, [&progress](int64_t done) { progress.advanced(done); });
    return preroll.fileFrames;
}

// What a pass over the file gives besides the audio written.
struct PassOutcome {
    int64_t framesRead = 0;
    EngineResets engineResets;
    std::vector<std::string> notes;
    // A lossy file as decoded, when it was measured.
    std::optional<LoudnessFigures> decoded;
    std::optional<TargetOutcome> target;
    int encodings = 0;  // of a lossy file
};

// The whole file through the engine into `sink`, and the check of what
// the engine could not compute on the way (which throws when the whole
// output is silence).
PassOutcome streamThroughEngine(EnginePass& pass, OutputSink& sink, LoudnessMeter* inputMeter,
                                int rate) {
    PassOutcome outcome;
    outcome.framesRead = streamFile(pass.reader, pass.stream, sink, inputMeter, pass.progress,
                                    pass.prerolledFrames);
    const CountedResets resets = checkEngineResets(pass.job, pass.engine, pass.resetsAtStart,
                                                   pass.framesAtStart, sink, rate);
    outcome.engineResets = resets.resets;
    if (resets.warning) outcome.notes.push_back(*resets.warning);
    return outcome;
}

// One pass: the engine, the ceiling, the file.
PassOutcome renderInOnePass(EnginePass& pass, EncodedOutput& output, RenderMeters& meters,
                            std::optional<double> ceilingDbtp, int channels, RatePair rates,
                            bool mixToMono) {
    WriterSink file(output.writer(), meters.outputMeter());
    OutputStages stages(channels, rates.output, std::nullopt, ceilingDbtp, pass.ceilingTrace);
    StagesSink limited(stages, file, channels);
    OutputSink sink(limited, channels, rates, mixToMono);
    PassOutcome outcome = streamThroughEngine(pass, sink, meters.inputMeter(), rates.output);
    limited.finish();
    output.close();
    if (meters.measureDecoded) outcome.decoded = output.decoded(meters.decodedSeries);
    if (isLossy(output.format().fileFormat)) outcome.encodings = 1;
    return outcome;
}

// The ceiling for a lossy file's next encoding. The encoder's overshoot
// grows as the ceiling is driven harder: each step is the excess divided
// by how far the decoded peak followed the last step of the ceiling.
class LoweredCeiling {
public:
    explicit LoweredCeiling(double dbtp) : dbtp_(dbtp) {}
    double dbtp() const { return dbtp_; }
    void lowerBy(double overDb, double decodedPeakDbtp) {
        double followed = 1.0;
        if (last_)
            followed = std::clamp((decodedPeakDbtp - lastPeak_) / (dbtp_ - *last_), 0.5, 1.0);
        last_ = dbtp_;
        lastPeak_ = decodedPeakDbtp;
        dbtp_ -= overDb / followed + LOSSY_CEILING_MARGIN_DB;
    }

private:
    double dbtp_;
    std::optional<double> last_;
    double lastPeak_ = 0.0;
};

// What the encodings from the spool gave.
struct Encodings {
    std::vector<std::string> notes;
    std::optional<TargetOutcome> target;
    std::optional<LoudnessFigures> decoded;
    int count = 0;  // of a lossy file
};

// A gain closer than this to the last one is not worth another encoding.
constexpr double MIN_GAIN_STEP_DB = 0.01;

// The loudness target of a lossy file, met as a player decodes it. The
// encoder's low-pass takes loudness off after the gain was chosen, so once
// decoded the spool is aimed that much higher: the gain for the next
// encoding, found through the ceiling as for the first.
class DecodedTarget {
public:
    DecodedTarget(SampleSpool& spool, const LoudnessFigures& spooled, double targetLufs,
                  int channels, int rate)
        : spool_(spool),
          spooled_(spooled),
          targetLufs_(targetLufs),
          aimLufs_(targetLufs),
          channels_(channels),
          rate_(rate) {}

    // The gain for the spool's aim under `ceilingDbtp`.
    TargetOutcome gain(std::optional<double> ceilingDbtp) const {
        return targetGain(spool_, channels_, rate_, spooled_, aimLufs_, ceilingDbtp);
    }

    // Off by more than what --target promises.
    bool missed(const LoudnessFigures& decoded) const {
        return std::isfinite(decoded.integratedLufs) &&
               std::abs(decoded.integratedLufs - targetLufs_) > TARGET_REACHED_LU;
    }

    // After a file encoded with `used` decoded as `decoded`: the spool's aim
    // moved by what the codec took off. False when the ceiling held the
    // spool short of its last aim already (no gain helps).
    bool aimAgain(const TargetOutcome& used, const LoudnessFigures& decoded) {
        const double spooledLufs =
            used.reachedLufs.value_or(spooled_.integratedLufs + used.gainDb);
        if (!std::isfinite(spooledLufs) || !std::isfinite(decoded.integratedLufs)) return false;
        if (used.reachedLufs && std::abs(spooledLufs - aimLufs_) > TARGET_TOLERANCE_LU)
            return false;
        aimLufs_ = targetLufs_ + spooledLufs - decoded.integratedLufs;
        return true;
    }

    // The target as the table gives it, the loudness the decoded one.
    TargetOutcome reported(TargetOutcome used, const std::optional<LoudnessFigures>& decoded) const {
        used.targetLufs = targetLufs_;
        if (decoded && std::isfinite(decoded->integratedLufs))
            used.reachedLufs = decoded->integratedLufs;
        return used;
    }

private:
    SampleSpool& spool_;
    const LoudnessFigures& spooled_;
    double targetLufs_;
    double aimLufs_;  // for the spool
    int channels_;
    int rate_;
};

// Why the output stays off its target, with the loudness and the gain it
// has: where more gain made it no louder, the target is out of reach.
std::string targetMissedText(const TargetOutcome& reached, std::optional<double> ceilingDbtp,
                             bool decoded) {
    const std::string held =
        (ceilingDbtp ? "the " + decibelText(*ceilingDbtp) + " dBTP ceiling holds the output at "
                     : std::string("the output stays at ")) +
        decibelText(*reached.reachedLufs) + " LUFS" + (decoded ? " decoded" : "");
    const std::string target = "--target " + decibelText(reached.targetLufs);
    char gain[32];
    std::snprintf(gain, sizeof gain, "%+.1f dB", reached.gainDb);
    if (reached.outOfReach)
        return target + " is out of reach: " + held +
               ", which more gain does not raise; the gain used is " + gain;
    return held + " with " + gain + " of gain, short of " + target;
}

// The spool through the target's gain and the ceiling into the file. A
// lossy file is decoded and measured once written, and encoded again from
// the spool (MAX_LOSSY_ENCODINGS in all) while it needs it: a decoded true
// peak over the ceiling (the encoder's own overshoot) under a ceiling
// lowered by the excess; a decoded loudness more than TARGET_REACHED_LU off
// the target with the gain that gives back what the codec took, unless the
// ceiling leaves no more to give. A file left over the ceiling or off the
// target is a warning.
Encodings encodeFromSpool(SampleSpool& spool, const LoudnessFigures& spooled,
                          EncodedOutput& output, RenderMeters& meters, const RenderJob& job,
                          const RenderOptions& options, int channels, int rate, bool lossy,
                          std::vector<float>* ceilingTrace) {
    Encodings encodings;
    std::optional<LoweredCeiling> ceiling;
    if (options.ceilingDbtp) ceiling.emplace(*options.ceilingDbtp);
    const auto ceilingDbtp = [&ceiling] {
        return ceiling ? std::optional(ceiling->dbtp()) : std::nullopt;
    };
    std::optional<DecodedTarget> target;
    if (options.targetLufs) {
        target.emplace(spool, spooled, *options.targetLufs, channels, rate);
        encodings.target = target->gain(ceilingDbtp());
    }
    for (int encoding = 1;; ++encoding) {
        WriterSink file(output.writer(), meters.outputMeter());
        // The ceiling's work on the encoding that is kept: the last.
        if (ceilingTrace != nullptr) ceilingTrace->clear();
        OutputStages stages(channels, rate,
                            encodings.target ? std::optional(encodings.target->gainDb)
                                             : std::nullopt,
                            ceilingDbtp(), ceilingTrace);
        playSpool(spool, channels, stages, file);
        output.close();
        if (!lossy) break;
        const LoudnessFigures decoded = *(encodings.decoded = output.decoded(meters.decodedSeries));
        encodings.count = encoding;
        const double peak = decoded.truePeakDbtp;
        const bool peakOver = options.ceilingDbtp && peak > *options.ceilingDbtp;
        if (!peakOver && !(target && target->missed(decoded))) break;
        if (encoding == MAX_LOSSY_ENCODINGS) {
            if (peakOver)
                encodings.notes.push_back("warning: " + job.output +
                                          ": decoded, its true peak is " + decibelText(peak, 2) +
                                          " dBTP, over the " +
                                          decibelText(*options.ceilingDbtp) + " dBTP ceiling");
            break;
        }
        const bool aimed = target && target->aimAgain(*encodings.target, decoded);
        if (peakOver) {
            ceiling->lowerBy(peak - *options.ceilingDbtp, peak);
            encodings.notes.push_back(job.output + ": decoded, its true peak was " +
                                      decibelText(peak, 2) + " dBTP; encoded again under a " +
                                      decibelText(ceiling->dbtp()) + " dBTP ceiling");
            if (target) encodings.target = target->gain(ceilingDbtp());
        } else {
            if (!aimed) break;
            const TargetOutcome next = target->gain(ceilingDbtp());
            const double moreDb = next.gainDb - encodings.target->gainDb;
            if (std::abs(moreDb) < MIN_GAIN_STEP_DB) break;
            encodings.notes.push_back(job.output + ": decoded at " +
                                      decibelText(decoded.integratedLufs, 2) +
                                      " LUFS; encoded again with " + decibelText(moreDb, 2) +
                                      " dB more gain");
            encodings.target = next;
        }
        output.encodeAgain();
    }
    if (target) {
        encodings.target = target->reported(*encodings.target, encodings.decoded);
        const TargetOutcome& reached = *encodings.target;
        if (reached.reachedLufs &&
            std::abs(*reached.reachedLufs - *options.targetLufs) > TARGET_REACHED_LU)
            encodings.notes.push_back("warning: " + job.input + ": " +
                                      targetMissedText(reached, ceilingDbtp(),
                                                       encodings.decoded.has_value()));
    }
    return encodings;
}

// Two passes: the engine once, into the spool; then the target's gain and
// the ceiling from the spool into the file, as often as it is encoded.
PassOutcome renderThroughSpool(EnginePass& pass, EncodedOutput& output, RenderMeters& meters,
                               const RenderOptions& options, int channels, RatePair rates,
                               bool lossy, bool mixToMono) {
    const int rate = rates.output;
    SampleSpool spool(channels);
    LoudnessMeter spoolMeter(channels, rate, Measures::IntegratedAndTruePeak);
    SpoolSink spooled(spool, spoolMeter);
    OutputSink sink(spooled, channels, rates, mixToMono);
    PassOutcome outcome = streamThroughEngine(pass, sink, meters.inputMeter(), rate);
    const LoudnessFigures spooledFigures = spoolMeter.figures();
    const RenderJob& job = pass.job;
    if (options.targetLufs && !std::isfinite(spooledFigures.integratedLufs))
        outcome.notes.push_back("warning: " + job.input +
                                ": too short or too quiet to measure; no gain for --target");
    Encodings encodings = encodeFromSpool(spool, spooledFigures, output, meters, job, options,
                                          channels, rate, lossy, pass.ceilingTrace);
    append(outcome.notes, encodings.notes);
    outcome.decoded = encodings.decoded;
    outcome.target = encodings.target;
    outcome.encodings = encodings.count;
    return outcome;
}

}  // namespace

RenderReport renderFile(const RenderJob& job, RenderObserver* observer) {
    checkStandardOutput(job);
    const RenderOptions options = withStreamFormat(job);
    SoundReader reader(job.input);
    checkRenderable(reader);
    checkNotTheInput(job);
    const AudioFormat& inputFormat = reader.format();
    const AudioFormat outputFormat = outputFormatFor(job, options, inputFormat);
    const int64_t readable = readablePrerollFrames(options.prerollSeconds, reader);
    if (readable == 0) throw ToolError(job.input, "contains no audio");

    EngineHost engine(job.engine);
    EncodedOutput output(job.output, outputFormat,
                         {options.dither, rf64ForLength(inputFormat, outputFormat.fileFormat),
                          options.format.quality, options.format.bitrateKbps, {}});
    RenderReport report;
    append(report.notes, rateNotes(job, reader, outputFormat));

    const StreamOptions streamOptions{inputFormat.sampleRate, options.resample,
                                      options.keepLatency, outputFormat.sampleRate};
    EngineStream stream(engine, streamOptions);
    Progress progress(observer);
    const int64_t prerolled = startEngine(stream, reader, options, readable, streamOptions, progress);
    // What the engine could not compute counts from the render's own start.
    RenderTrace* const trace = job.trace;
    std::vector<float>* const ceilingTrace =
        trace != nullptr && options.ceilingDbtp ? &trace->ceilingReductionDb : nullptr;
    EnginePass pass{job,      reader,    engine, stream, progress, prerolled, engine.view().resets,
                    engine.framesRun(), ceilingTrace};
    std::optional<EngineTrace> engineTrace;
    if (trace != nullptr) {
        engineTrace.emplace(trace->engine, engineRate(streamOptions));
        stream.trace(&*engineTrace);
    }
    // The stages after the engine run at the output's rate.
    // A stereo file written as mono is the mean of the engine's channels;
    // mono in is mono out (the engine's channels are then the same).
    const int channels = outputFormat.channels;
    const bool mixToMono = inputFormat.channels == STEREO && channels == MONO;
    const RatePair rates{inputFormat.sampleRate, outputFormat.sampleRate};
    const bool lossy = isLossy(outputFormat.fileFormat);
    RenderMeters meters(options, inputFormat, outputFormat, trace);
    const PassOutcome outcome =
        !options.targetLufs && !(lossy && options.ceilingDbtp)
            ? renderInOnePass(pass, output, meters, options.ceilingDbtp, channels, rates, mixToMono)
            : renderThroughSpool(pass, output, meters, options, channels, rates, lossy,
                                 mixToMono);
    stream.trace(nullptr);
    if (trace != nullptr) {
        // The engine ran on over the resampler's tail: no further than the output.
        trimToOutput(trace->engine, rates.outputFrames(outcome.framesRead), rates.output);
        trace->ceilingStepSeconds = ceilingTrace != nullptr ? ceilingStepSeconds(rates.output) : 0.0;
    }
    report.engineResets = outcome.engineResets;
    report.target = outcome.target;
    report.encodings = outcome.encodings;
    append(report.notes, outcome.notes);
    append(report.notes, shortfallNotes(reader, outcome.framesRead));
    append(report.notes, output.commit());
    report.input = figuresOf(meters.input);
    report.output = meters.measureDecoded ? outcome.decoded : figuresOf(meters.output);
    return report;
}

}  // namespace vambrix::tools
