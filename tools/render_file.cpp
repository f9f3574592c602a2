#include "tools/render_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/engine_params.h"
#include "tools/sound_file.h"
#include "tools/staged_output.h"
#include "tools/tool_error.h"

namespace vambrix::tools {
namespace {

constexpr int32_t BLOCK_FRAMES = 4096;
constexpr int MONO = 1;
constexpr int STEREO = 2;

void checkRenderable(const SoundReader& reader) {
    const AudioFormat& f = reader.format();
    if (f.channels != MONO && f.channels != STEREO)
        throw ToolError(reader.path(),
                        std::to_string(f.channels) + " channels; only mono and stereo are processed",
                        EXIT_UNSUPPORTED_AUDIO);
    if (f.sampleRate != SAMPLE_RATE)
        throw ToolError(reader.path(),
                        "sample rate " + std::to_string(f.sampleRate) + " Hz; only " +
                            std::to_string(SAMPLE_RATE) + " Hz is processed",
                        EXIT_UNSUPPORTED_AUDIO);
    if (f.frames <= 0) throw ToolError(reader.path(), "contains no audio");
}

// One block of frames, interleaved as the file holds them and split into
// the engine's left and right arrays. Mono is fed to both channels.
struct BlockBuffers {
    explicit BlockBuffers(int channelCount)
        : channels(channelCount),
          interleaved(static_cast<size_t>(BLOCK_FRAMES) * channelCount),
          left(BLOCK_FRAMES),
          right(BLOCK_FRAMES) {}

    void split(int64_t frames) {
        for (int64_t i = 0; i < frames; ++i) {
            left[i] = interleaved[i * channels];
            right[i] = interleaved[i * channels + channels - 1];
        }
    }

    // A mono output takes the left channel: with identical inputs both
    // channels of the engine carry the same values.
    void join(int64_t frames) {
        for (int64_t i = 0; i < frames; ++i) {
            interleaved[i * channels] = left[i];
            if (channels == STEREO) interleaved[i * channels + 1] = right[i];
        }
    }

    int channels;
    std::vector<float> interleaved;
    std::vector<float> left;
    std::vector<float> right;
};

}  // namespace

void renderFile(const RenderJob& job) {
    SoundReader reader(job.input);
    checkRenderable(reader);
    EngineHost engine(job.engine);
    StagedOutput staged(job.output);
    SoundWriter writer(staged.takeDescriptor(), job.output, reader.format());
    if (!job.startNote.empty()) std::fprintf(stderr, "%s\n", job.startNote.c_str());

    BlockBuffers block(reader.format().channels);
    for (;;) {
        const int64_t frames = reader.read(block.interleaved.data(), BLOCK_FRAMES);
        if (frames == 0) break;
        block.split(frames);
        engine.process(block.left.data(), block.right.data(), block.left.data(),
                       block.right.data(), static_cast<int32_t>(frames));
        block.join(frames);
        writer.write(block.interleaved.data(), frames);
    }
    writer.close();
    staged.commit();
}

}  // namespace vambrix::tools
