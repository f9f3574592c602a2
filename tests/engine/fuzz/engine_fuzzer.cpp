// The whole engine under a fuzzed settings file and fuzzed audio. The input
// is one byte that chooses block sizes, then the settings text up to the
// first NUL byte, then float samples (left, right) played in a loop. Each
// run starts from the same warm engine (seconds of program material behind
// it, a refresh due within the run, which reads the same text from the
// settings file), applies the text as a refresh would, plays more than the
// engine's delay and checks that every output sample is a finite float and
// that cutting the run into other blocks gives the same samples.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "engine/engine_state.h"
#include "engine/frame.h"
#include "engine/process_block.h"
#include "settings/refresh.h"
#include "settings/settings_paths.h"
#include "settings/settings_reader.h"
#include "tests/support/program_signal.h"

namespace {

using namespace vambrix;

// Longer than the engine's delay of 2334 frames, so what the fuzzed audio
// and settings do reaches the output.
constexpr int32_t RUN_FRAMES = 3200;
constexpr int32_t WARM_FRAMES = 3 * 44100;
// The refresh in the frame loop falls this many frames into the run.
constexpr int32_t FRAMES_TO_REFRESH = 1000;

struct Files {
    std::string folder;
    SettingsPaths paths;
};

Files& files() {
    static Files f;
    return f;
}

void refresh(EngineState& state) { refreshSettings(state, files().paths); }

EngineState& warmEngine() {
    static const std::unique_ptr<EngineState> warm = [] {
        auto state = loadEngine();
        EngineParams& p = state->params;
        p.OutSwitchB1 = p.OutSwitchB2 = p.OutSwitchB3 = p.OutSwitchB4 = p.OutSwitchB5 = 1.0;
        const testing::StereoBuffer in = testing::programSignal(WARM_FRAMES, 5);
        std::vector<float> outL(in.left.size()), outR(in.right.size());
        processBlock(*state, in.left.data(), in.right.data(), outL.data(), outR.data(), WARM_FRAMES,
                     REPLACE_OUTPUT, refresh);
        state->refreshCounter = REFRESH_INTERVAL - FRAMES_TO_REFRESH;
        return state;
    }();
    return *warm;
}

void fail(const char* what, int32_t frame) {
    std::fprintf(stderr, "broken: %s at frame %d\n", what, frame);
    std::abort();
}

void writeFile(const std::string& path, std::string_view text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) fail("cannot write the settings file", -1);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

struct Audio {
    std::vector<float> left, right;
};

// The samples after the text, in a loop to fill the run; silence if none.
Audio fuzzedAudio(const uint8_t* data, size_t size) {
    Audio a{std::vector<float>(RUN_FRAMES, 0.0f), std::vector<float>(RUN_FRAMES, 0.0f)};
    const size_t frames = size / (2 * sizeof(float));
    if (frames == 0) return a;
    for (int32_t n = 0; n < RUN_FRAMES; ++n) {
        const uint8_t* frame = data + (static_cast<size_t>(n) % frames) * 2 * sizeof(float);
        std::memcpy(&a.left[static_cast<size_t>(n)], frame, sizeof(float));
        std::memcpy(&a.right[static_cast<size_t>(n)], frame + sizeof(float), sizeof(float));
    }
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "/tmp/vambrix-engine-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) fail("cannot make a folder", -1);
    Files& f = files();
    f.folder = folder;
    f.paths = {f.folder + "/" + SETTINGS_FILE_NAME, f.folder + "/" + STATUS_PAGE_NAME};
    std::atexit([] {
        std::remove(files().paths.settingsFile.c_str());
        std::remove(files().paths.statusPage.c_str());
        rmdir(files().folder.c_str());
    });
    warmEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t blockSeed = data[0];
    const char* textStart = reinterpret_cast<const char*>(data + 1);
    const size_t rest = size - 1;
    const void* nul = std::memchr(textStart, '\0', rest);
    const size_t textSize = nul ? static_cast<size_t>(static_cast<const char*>(nul) - textStart) : rest;
    const std::string_view text(textStart, textSize);
    const size_t audioStart = 1 + textSize + (nul ? 1 : 0);
    const Audio in = fuzzedAudio(data + audioStart, size - audioStart);

    writeFile(files().paths.settingsFile, text);
    static const std::unique_ptr<EngineState> whole = loadEngine();
    static const std::unique_ptr<EngineState> pieces = loadEngine();
    *whole = warmEngine();
    readSettingsText(whole->params, text);
    *pieces = *whole;

    std::vector<float> outL(RUN_FRAMES), outR(RUN_FRAMES);
    processBlock(*whole, in.left.data(), in.right.data(), outL.data(), outR.data(), RUN_FRAMES,
                 REPLACE_OUTPUT, refresh);
    for (int32_t n = 0; n < RUN_FRAMES; ++n) {
        if (!std::isfinite(outL[static_cast<size_t>(n)]) || !std::isfinite(outR[static_cast<size_t>(n)]))
            fail("an output sample that is not a finite float", n);
    }

    // The same run in place, in blocks of 1 to 256 frames drawn from the
    // first byte: the same samples.
    std::vector<float> placeL = in.left, placeR = in.right;
    testing::TestRandom sizes(blockSeed + 1u);
    for (int32_t done = 0; done < RUN_FRAMES;) {
        const int32_t n = std::min(RUN_FRAMES - done, sizes.between(1, 256));
        processBlock(*pieces, &placeL[static_cast<size_t>(done)], &placeR[static_cast<size_t>(done)],
                     &placeL[static_cast<size_t>(done)], &placeR[static_cast<size_t>(done)], n,
                     REPLACE_OUTPUT, refresh);
        done += n;
    }
    if (std::memcmp(placeL.data(), outL.data(), outL.size() * sizeof(float)) != 0 ||
        std::memcmp(placeR.data(), outR.data(), outR.size() * sizeof(float)) != 0)
        fail("other blocks gave other samples", -1);
    return 0;
}
