#include "tests/winamp/reference_engine.h"

#include <cmath>
#include <memory>

#include "engine/engine.h"
#include "tests/support/loaded_engine.h"

namespace vambrix::testing {
namespace {

constexpr long double INPUT_SCALE = 1.0L / 32767;
constexpr double OUTPUT_SCALE = 32767;
constexpr double HIGHEST = 32767;
constexpr double LOWEST = -32768;

// The 16-bit end as the module documents it: truncation toward zero, held
// at the limits, 0 for a product that is not finite.
int16_t storedSample(double value) {
    const double product = value * OUTPUT_SCALE;
    if (!std::isfinite(product)) return 0;
    return static_cast<int16_t>(std::trunc(std::fmax(LOWEST, std::fmin(HIGHEST, product))));
}

double enteredSample(int16_t s) { return static_cast<double>(s * INPUT_SCALE); }

// Reads interleaved 16-bit input and keeps the output values.
struct ReferenceIO {
    const int16_t* input;
    int16_t* output;

    StereoValue read() {
        const StereoValue in = {enteredSample(input[0]), enteredSample(input[1])};
        input += 2;
        return in;
    }
    void write(const StereoValue& v) {
        output[0] = storedSample(v.left);
        output[1] = storedSample(v.right);
        output += 2;
    }
};

}  // namespace

std::vector<int16_t> referenceStereo16(const std::filesystem::path& settingsFile,
                                       const std::filesystem::path& statusPage,
                                       const std::vector<int16_t>& interleaved) {
    LoadedEngine engine(settingsFile.string(), statusPage.string());
    std::vector<int16_t> output(interleaved.size());
    ReferenceIO io{interleaved.data(), output.data()};
    engine.runFrames(io, static_cast<int32_t>(interleaved.size() / 2));
    return output;
}

}  // namespace vambrix::testing
