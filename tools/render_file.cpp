/*
 * Carries one file through the engine: the input is opened and checked, the output format chosen,
 * the engine set up, and only then is the staged output opened. After the pre-roll, blocks go from
 * the reader through the engine stream to the sink, which restores the channel count and length
 * and hands them to the writer. Loudness is measured at both ends, on the samples as read and as
 * written. The output is closed and then committed, in that order, so an error on the way never
 * reaches the commit.
 */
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

// snprintf cuts a longer note short instead of running past the buffer.
constexpr size_t NOTE_TEXT_MAX = 512;

// A wrong channel count exits with EXIT_REFUSED, an empty file with ToolError's default code.
// Later steps count on both checks, as the conversion to and from stereo knows one or two
// channels.
void checkRenderable(const SoundReader& reader) {
    const AudioFormat& f = reader.format();
    if (f.channels != MONO && f.channels != STEREO)
        throw ToolError(
            reader.path(),
            std::to_string(f.channels) + " channels; only mono and stereo are processed",
            EXIT_REFUSED);
    if (f.frames <= 0) throw ToolError(reader.path(), "contains no audio");
}

void checkNotTheInput(const RenderJob& job) {
    // Compares the files themselves, so another spelling of the path or a link to the input is
    // caught too. An output that does not exist yet only sets the error code, and the render goes
    // on.
    std::error_code error;
    if (std::filesystem::equivalent(job.input, job.output, error))
        throw ToolError(job.output, "is the input file; the output must go elsewhere");
}

std::string ownRateNote(const SoundReader& reader) {
    // The factor is the file's rate over the engine's: 48000 Hz against 44100 Hz gives 1.088.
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

// The processed stream on its way into the file: back to the file's
// channels, written, measured as written, and cut or padded to the input's
// length.
class OutputSink {
public:
    // `meter` may be nullptr: nothing is measured.
    OutputSink(SoundWriter& writer, const AudioFormat& format, LoudnessMeter* meter)
        : writer_(writer), channels_(format.channels), framesLeft_(format.frames), meter_(meter) {}

    void write(const std::vector<float>& stereo) {
        // Frames past the input's length are dropped: with 1000 frames left, a block of 1024
        // writes 1000, and later calls return at once.
        const auto frames = std::min<int64_t>(framesLeft_, std::ssize(stereo) / STEREO);
        if (frames <= 0) return;
        block_.clear();
        stereoToChannels(stereo.data(), static_cast<size_t>(frames), channels_, block_);
        writer_.write(block_.data(), frames);
        // Has to follow the write, since the meter takes the samples the writer has just put in
        // the file.
        if (meter_ != nullptr)
            meter_->add(writer_.lastWritten().data(), static_cast<size_t>(frames));
        framesLeft_ -= frames;
    }

    // Resampling back can end a frame or two short of the input's length.
    void padToLength() {
        // With nothing left to fill the vector is empty, and write returns without touching the
        // file.
        write(std::vector<float>(static_cast<size_t>(framesLeft_) * STEREO, 0.0f));
    }

private:
    SoundWriter& writer_;
    int channels_;
    // Starts at the input's length and never falls below zero, because write takes at most this
    // many frames.
    int64_t framesLeft_;
    LoudnessMeter* meter_;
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
// progress has run over `prerolled` frames already.
void streamFile(SoundReader& reader, EngineStream& stream, OutputSink& sink,
                LoudnessMeter* inputMeter, Progress& progress, int64_t prerolled) {
    StereoBlockReader blocks(reader);
    std::vector<float> processed;
    // Starting at the pre-roll's count lets the progress run on instead of jumping back.
    int64_t framesRead = prerolled;
    // A block of zero frames marks the end of the file.
    while (const int64_t frames = blocks.next()) {
        // The input is measured in the file's own channels, before the engine sees it.
        if (inputMeter != nullptr)
            inputMeter->add(blocks.fileFrames(), static_cast<size_t>(frames));
        // Emptied for each block, so that frames already written are not handed to the sink again.
        processed.clear();
        stream.push(blocks.stereoFrames(), static_cast<size_t>(frames), processed);
        sink.write(processed);
        framesRead += frames;
        progress.advanced(framesRead);
    }
    processed.clear();
    // The tail has to come before the padding, or silence would fill the place of the engine's
    // last frames.
    stream.finish(processed);
    sink.write(processed);
    sink.padToLength();
    progress.finished();
}

// An absent meter gives absent figures, which tells the caller that nothing was measured.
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
    // Rate, channels and length carry over from the input; only the container and sample format
    // may change.
    AudioFormat outputFormat = inputFormat;
    outputFormat.fileFormat = chooseOutputFormat(inputFormat, options.format, job.output);

    // Built before the output is opened, so settings that fail to load leave no staged file
    // behind.
    EngineHost engine(job.engine);
    if (job.engine.settingsFile && outputIsMuted(engine.state().params))
        report.notes.push_back(silentSettingsNote(*job.engine.settingsFile));
    StagedOutput staged(job.output);
    // The writer takes over the descriptor and closes it; the path is passed for error messages.
    SoundWriter writer(staged.takeDescriptor(), job.output, outputFormat, options.dither);
    if (!options.resample && inputFormat.sampleRate != SAMPLE_RATE)
        report.notes.push_back(ownRateNote(reader));

    const StreamOptions streamOptions{inputFormat.sampleRate, options.resample,
                                      options.keepLatency};
    EngineStream stream(engine, streamOptions);
    const PrerollLength preroll =
        prerollLength(options.prerollSeconds, inputFormat.frames, stream);
    Progress progress(observer);
    // The total counts the pre-roll and the file, so one bar covers both.
    progress.started(preroll.fileFrames + inputFormat.frames, inputFormat.sampleRate);
    // streamFile reads on from where the reader stands, so the pre-roll has to leave it at frame
    // 0. Its audio goes past neither the meters nor the sink.
    runPreroll(stream, reader, preroll, [&progress](int64_t done) { progress.advanced(done); });
    std::optional<LoudnessMeter> inputMeter, outputMeter;
    if (options.measureLoudness) {
        inputMeter.emplace(inputFormat.channels, inputFormat.sampleRate);
        outputMeter.emplace(inputFormat.channels, inputFormat.sampleRate);
    }
    OutputSink sink(writer, inputFormat, outputMeter ? &*outputMeter : nullptr);
    streamFile(reader, stream, sink, inputMeter ? &*inputMeter : nullptr, progress,
               preroll.fileFrames);

    // Closing can still fail, for instance on a full disk, and then throws before the commit gives
    // the file its name.
    writer.close();
    staged.commit();
    if (writer.clippedSamples() > 0)
        report.notes.push_back(job.output + ": " + std::to_string(writer.clippedSamples()) +
                               " samples clipped at full scale");
    report.input = figuresOf(inputMeter);
    report.output = figuresOf(outputMeter);
    return report;
}

}  // namespace vambrix::tools
