#include "tools/render_file.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/engine_params.h"
#include "tools/engine_stream.h"
#include "tools/preroll.h"
#include "tools/sound_file.h"
#include "tools/staged_output.h"
#include "tools/stereo_blocks.h"
#include "tools/tool_error.h"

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

std::string silentSettingsNote(const std::string& settingsFile) {
    return "warning: " + settingsFile +
           ": every output switch is 0, so the output is silent (a --preset under the file "
           "switches the bands on)";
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

// The processed stream on its way into the file: back to the file's
// channels, written, measured as written, and never longer than the input
// read so far.
class OutputSink {
public:
    // `meter` may be nullptr: nothing is measured.
    OutputSink(SoundWriter& writer, int channels, LoudnessMeter* meter, RatePair rates)
        : writer_(writer), channels_(channels), meter_(meter), rates_(rates) {}

    // Writes what fits within what the first `inputFrames` frames become.
    void write(const std::vector<float>& stereo, int64_t inputFrames) {
        const auto frames = std::min<int64_t>(rates_.outputFrames(inputFrames) - written_,
                                              std::ssize(stereo) / STEREO);
        if (frames <= 0) return;
        block_.clear();
        stereoToChannels(stereo.data(), static_cast<size_t>(frames), channels_, block_);
        writer_.write(block_.data(), frames);
        if (meter_ != nullptr)
            meter_->add(writer_.lastWritten().data(), static_cast<size_t>(frames));
        written_ += frames;
    }

    // Resampling back can end a frame or two short of the input's length.
    void padTo(int64_t inputFrames) {
        for (int64_t missing; (missing = rates_.outputFrames(inputFrames) - written_) > 0;)
            write(std::vector<float>(
                      static_cast<size_t>(std::min(missing, FILE_BLOCK_FRAMES)) * STEREO, 0.0f),
                  inputFrames);
    }

private:
    SoundWriter& writer_;
    int channels_;
    int64_t written_ = 0;
    LoudnessMeter* meter_;
    RatePair rates_;
    std::vector<float> block_;
};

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

}  // namespace

RenderReport renderFile(const RenderJob& job, RenderObserver* observer) {
    const RenderOptions& options = job.options;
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
    if (job.engine.settingsFile && outputIsMuted(engine.state().params))
        report.notes.push_back(silentSettingsNote(*job.engine.settingsFile));
    StagedOutput staged(job.output);
    SoundWriter writer(staged.takeDescriptor(), job.output, outputFormat,
                       {options.dither, rf64ForLength(inputFormat, outputFormat.fileFormat),
                        options.format.quality, options.format.bitrateKbps});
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
    // A lossy output is measured as a player decodes it, once written.
    const bool measureWritten = options.measureLoudness && isLossy(outputFormat.fileFormat);
    std::optional<LoudnessMeter> inputMeter, outputMeter;
    if (options.measureLoudness) inputMeter.emplace(inputFormat.channels, inputFormat.sampleRate);
    if (options.measureLoudness && !measureWritten)
        outputMeter.emplace(outputFormat.channels, outputFormat.sampleRate);
    OutputSink sink(writer, outputFormat.channels, outputMeter ? &*outputMeter : nullptr,
                    {inputFormat.sampleRate, outputFormat.sampleRate});
    const int64_t framesRead = streamFile(reader, stream, sink,
                                          inputMeter ? &*inputMeter : nullptr, progress,
                                          preroll.fileFrames);
    noteShortfall(reader, framesRead, report);

    writer.close();
    staged.commit();
    if (writer.clippedSamples() > 0)
        report.notes.push_back(job.output + ": " + std::to_string(writer.clippedSamples()) +
                               " samples clipped at full scale");
    report.input = figuresOf(inputMeter);
    report.output = measureWritten ? measureFile(job.output) : figuresOf(outputMeter);
    return report;
}

}  // namespace vambrix::tools
