// Runs the engine over a raw signal, the way a VST host would: the settings
// are refreshed once at start (as the plug-ins do when they load), then the
// signal goes through processBlock in host-sized blocks, overwriting.
// Built for Linux and for both Windows architectures, so that their outputs
// can be compared sample for sample.
//
//   engine_driver SETTINGS STATUS_PAGE INPUT OUTPUT
//
// INPUT and OUTPUT are raw little-endian float32 stereo frames (left, right).

#include <array>
#include <cstdint>
#include <cstdio>

#include "engine/engine.h"
#include "tests/support/loaded_engine.h"

namespace {

constexpr int32_t BLOCK_FRAMES = 512;
constexpr size_t CHANNELS = 2;

struct Block {
    std::array<float, BLOCK_FRAMES * CHANNELS> interleaved{};
    std::array<float, BLOCK_FRAMES> left{};
    std::array<float, BLOCK_FRAMES> right{};
};

void splitChannels(Block& block, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        block.left[i] = block.interleaved[CHANNELS * i];
        block.right[i] = block.interleaved[CHANNELS * i + 1];
    }
}

void joinChannels(Block& block, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        block.interleaved[CHANNELS * i] = block.left[i];
        block.interleaved[CHANNELS * i + 1] = block.right[i];
    }
}

// Reads up to one block of whole frames; a trailing partial frame is an error.
bool readBlock(std::FILE* in, Block& block, size_t& frames, const char* inputName,
               long long framesBefore) {
    const size_t values = std::fread(block.interleaved.data(), sizeof(float),
                                     block.interleaved.size(), in);
    frames = values / CHANNELS;
    if (values % CHANNELS != 0) {
        std::fprintf(stderr, "engine_driver: %s ends inside frame %lld (a stereo frame is 8 bytes)\n",
                     inputName, framesBefore + static_cast<long long>(frames));
        return false;
    }
    if (std::ferror(in)) {
        std::fprintf(stderr, "engine_driver: cannot read %s\n", inputName);
        return false;
    }
    return true;
}

bool processStream(vambrix::testing::LoadedEngine& engine, std::FILE* in, std::FILE* out,
                   const char* inputName, const char* outputName) {
    Block block;
    long long framesDone = 0;
    for (;;) {
        size_t frames = 0;
        if (!readBlock(in, block, frames, inputName, framesDone)) return false;
        if (frames == 0) return true;
        splitChannels(block, frames);
        engine.processBlock(block.left.data(), block.right.data(), block.left.data(),
                            block.right.data(), static_cast<int32_t>(frames),
                            vambrix::REPLACE_OUTPUT);
        joinChannels(block, frames);
        if (std::fwrite(block.interleaved.data(), sizeof(float), frames * CHANNELS, out) !=
            frames * CHANNELS) {
            std::fprintf(stderr, "engine_driver: cannot write %s\n", outputName);
            return false;
        }
        framesDone += static_cast<long long>(frames);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: engine_driver SETTINGS STATUS_PAGE INPUT OUTPUT\n");
        return 2;
    }
    const char* settingsName = argv[1];
    const char* inputName = argv[3];
    // The engine skips a settings file it cannot open and goes on silent:
    // here that would only hide a wrong path, so it is an error.
    std::FILE* settings = std::fopen(settingsName, "r");
    if (settings == nullptr) {
        std::fprintf(stderr, "engine_driver: cannot open settings file %s\n", settingsName);
        return 1;
    }
    std::fclose(settings);
    const char* outputName = argv[4];
    std::FILE* in = std::fopen(inputName, "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "engine_driver: cannot open %s\n", inputName);
        return 1;
    }
    std::FILE* out = std::fopen(outputName, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "engine_driver: cannot create %s\n", outputName);
        std::fclose(in);
        return 1;
    }
    vambrix::testing::LoadedEngine engine(settingsName, argv[2]);
    const bool done = processStream(engine, in, out, inputName, outputName);
    std::fclose(in);
    if (std::fclose(out) != 0 && done) {
        std::fprintf(stderr, "engine_driver: cannot write %s\n", outputName);
        return 1;
    }
    return done ? 0 : 1;
}
