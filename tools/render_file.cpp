#include "tools/render_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "engine/engine_params.h"
#include "tools/engine_stream.h"
#include "tools/preroll.h"
#include "tools/progress_bar.h"
#include "tools/sound_file.h"
#include "tools/staged_output.h"
#include "tools/stereo_blocks.h"
#include "tools/tool_error.h"
#include "tools/true_peak_ceiling.h"

namespace vambrix::tools {
namespace {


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
    std::error_code error;
    if (std::filesystem::equivalent(job.input, job.output, error))
        throw ToolError(job.output, "is the input file; the output must go elsewhere");
}

void warnOfOwnRate(const SoundReader& reader) {
    const int rate = reader.format().sampleRate;
    if (rate == SAMPLE_RATE) return;
    std::fprintf(stderr,
                 "vambrix: warning: %s: processing at %d Hz without resampling; the engine's time "
                 "constants and band edges scale by %.3f\n",
                 reader.path().c_str(), rate, static_cast<double>(rate) / SAMPLE_RATE);
}

// The processed stream on its way into the file: back to the file's
// channels, cut or padded to the input's length, held under the true-peak
// ceiling (when there is one), written, and measured as written.
class OutputSink {
public:
    // `meter` may be nullptr: nothing is measured.
    OutputSink(SoundWriter& writer, const AudioFormat& format, std::optional<double> ceilingDbtp,
               LoudnessMeter* meter)
        : writer_(writer), channels_(format.channels), framesLeft_(format.frames), meter_(meter) {
        if (ceilingDbtp) ceiling_.emplace(format.channels, format.sampleRate, *ceilingDbtp);
    }

    void write(const std::vector<float>& stereo) {
        const auto frames = std::min<int64_t>(framesLeft_, std::ssize(stereo) / STEREO);
        if (frames <= 0) return;
        block_.clear();
        stereoToChannels(stereo.data(), static_cast<size_t>(frames), channels_, block_);
        framesLeft_ -= frames;
        if (!ceiling_) {
            emit(block_);
            return;
        }
        limited_.clear();
        ceiling_->push(block_.data(), static_cast<size_t>(frames), limited_);
        emit(limited_);
    }

    // Resampling back can end a frame or two short of the input's length;
    // then the last frames come out of the ceiling.
    void finish() {
        write(std::vector<float>(static_cast<size_t>(framesLeft_) * STEREO, 0.0f));
        if (!ceiling_) return;
        limited_.clear();
        ceiling_->finish(limited_);
        emit(limited_);
    }

private:
    void emit(const std::vector<float>& samples) {
        const auto frames = std::ssize(samples) / channels_;
        if (frames == 0) return;
        writer_.write(samples.data(), frames);
        if (meter_ != nullptr)
            meter_->add(writer_.lastWritten().data(), static_cast<size_t>(frames));
    }

    SoundWriter& writer_;
    int channels_;
    int64_t framesLeft_;
    LoudnessMeter* meter_;
    std::optional<AlignedCeiling> ceiling_;
    std::vector<float> block_;
    std::vector<float> limited_;
};

// At most the whole file; a pre-roll longer than the file runs over all of it.
int64_t prerollFrames(double seconds, const AudioFormat& format) {
    const double frames = seconds * format.sampleRate;
    if (!(frames > 0.0)) return 0;
    if (frames >= static_cast<double>(format.frames)) return format.frames;
    return std::llround(frames);
}

void warnOfSilentSettings(const EngineSettings& settings, const EngineHost& engine) {
    if (!settings.settingsFile || !outputIsMuted(engine.state().params)) return;
    std::fprintf(stderr,
                 "vambrix: warning: %s: every output switch is 0, so the output is silent "
                 "(a --preset under the file switches the bands on)\n",
                 settings.settingsFile->c_str());
}

// Every frame of the file through the engine into the sink, then the
// engine's tail; the input is measured unless `inputMeter` is nullptr. The
// progress bar has run over `prerolled` frames already.
void streamFile(SoundReader& reader, EngineStream& stream, OutputSink& sink,
                LoudnessMeter* inputMeter, ProgressBar& progress, int64_t prerolled) {
    StereoBlockReader blocks(reader);
    std::vector<float> processed;
    int64_t framesRead = prerolled;
    while (const int64_t frames = blocks.next()) {
        if (inputMeter != nullptr)
            inputMeter->add(blocks.fileFrames(), static_cast<size_t>(frames));
        processed.clear();
        stream.push(blocks.stereoFrames(), static_cast<size_t>(frames), processed);
        sink.write(processed);
        framesRead += frames;
        progress.update(framesRead);
    }
    processed.clear();
    stream.finish(processed);
    sink.write(processed);
    sink.finish();
    progress.finish();
}

std::optional<LoudnessFigures> figuresOf(const std::optional<LoudnessMeter>& meter) {
    if (!meter) return std::nullopt;
    return meter->figures();
}

}  // namespace

RenderReport renderFile(const RenderJob& job) {
    const RenderOptions& options = job.options;
    SoundReader reader(job.input);
    checkRenderable(reader);
    checkNotTheInput(job);
    const AudioFormat& inputFormat = reader.format();
    checkOutputName(job.input, options.format, job.output);
    AudioFormat outputFormat = inputFormat;
    outputFormat.fileFormat =
        chooseOutputFormat(inputFormat, options.format, job.output);

    EngineHost engine(job.engine);
    warnOfSilentSettings(job.engine, engine);
    StagedOutput staged(job.output);
    SoundWriter writer(staged.takeDescriptor(), job.output, outputFormat, options.dither);
    if (!job.startNote.empty()) std::fprintf(stderr, "%s\n", job.startNote.c_str());
    if (!options.resample) warnOfOwnRate(reader);

    const StreamOptions streamOptions{inputFormat.sampleRate, options.resample,
                                      options.keepLatency};
    EngineStream stream(engine, streamOptions);
    const int64_t prerolled =
        prerollLength(stream, reader, prerollFrames(options.prerollSeconds, inputFormat));
    ProgressBar progress(std::filesystem::path(job.input).filename().string(),
                         prerolled + inputFormat.frames, inputFormat.sampleRate,
                         options.showProgress);
    prerollEngine(stream, reader, prerolled, progress);
    std::optional<LoudnessMeter> inputMeter, outputMeter;
    if (options.measureLoudness) {
        inputMeter.emplace(inputFormat.channels, inputFormat.sampleRate);
        outputMeter.emplace(inputFormat.channels, inputFormat.sampleRate);
    }
    OutputSink sink(writer, inputFormat, options.ceilingDbtp,
                    outputMeter ? &*outputMeter : nullptr);
    streamFile(reader, stream, sink, inputMeter ? &*inputMeter : nullptr, progress, prerolled);

    writer.close();
    staged.commit();
    if (options.showNotes && writer.clippedSamples() > 0)
        std::fprintf(stderr, "vambrix: %s: %lld samples clipped at full scale\n",
                     job.output.c_str(), static_cast<long long>(writer.clippedSamples()));
    return {figuresOf(inputMeter), figuresOf(outputMeter)};
}

}  // namespace vambrix::tools
