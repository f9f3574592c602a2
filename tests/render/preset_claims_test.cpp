// Each shipped preset's comment states what it measured on the generated
// material of test_material.h, a line each ("#   NAME: IN LUFS -> OUT
// LUFS[, room tone +R dB, speech +S dB]") and a bound on the true peaks;
// rendered here the same way, the figures hold.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "renderer_fixture.h"
#include "test_material.h"
#include "metering/loudness.h"
#include "render/presets.h"

namespace vambrix::tools::test {
namespace {

constexpr double LOUDNESS_TOLERANCE_LU = 0.5;
constexpr double RISE_TOLERANCE_DB = 0.5;
// Pauses are measured from this long after a voice stops to this long
// before the next begins, clear of the tails of the words.
constexpr double PAUSE_AFTER_SECONDS = 0.3, PAUSE_BEFORE_SECONDS = 0.1;

struct Claim {
    std::string material;
    double inputLufs, outputLufs;
    std::optional<double> roomRiseDb, speechRiseDb;
};

// The lines are read with sscanf (%n marks how far a pattern reached, so a
// line counts only when the pattern takes all of it); GCC 12 warns inside
// its own <regex> at this optimisation level.
constexpr const char* CLAIM_PREFIX = "#   ";

std::vector<Claim> claimsOf(std::string_view text) {
    std::vector<Claim> claims;
    std::istringstream lines{std::string(text)};
    for (std::string l; std::getline(lines, l);) {
        if (l.rfind(CLAIM_PREFIX, 0) != 0) continue;
        const char* rest = l.c_str() + std::strlen(CLAIM_PREFIX);
        char material[64] = {};
        Claim c{};
        int used = -1;
        if (std::sscanf(rest, "%63[a-z -]: %lf LUFS -> %lf LUFS%n", material, &c.inputLufs, &c.outputLufs,
                        &used) != 3 || used < 0)
            continue;
        c.material = material;
        rest += used;
        if (*rest != '\0') {
            double room = 0, speech = 0;
            used = -1;
            if (std::sscanf(rest, ", room tone +%lf dB, speech +%lf dB%n", &room, &speech, &used) != 2 ||
                used < 0 || rest[used] != '\0')
                continue;
            c.roomRiseDb = room;
            c.speechRiseDb = speech;
        }
        claims.push_back(c);
    }
    return claims;
}

std::optional<double> truePeakBound(std::string_view text) {
    const std::string_view lead = "# True peaks at ";
    const size_t at = text.find(lead);
    if (at == std::string_view::npos) return std::nullopt;
    const std::string line{text.substr(at + lead.size(), text.find('\n', at) - at - lead.size())};
    double bound = 0;
    int used = -1;
    if (std::sscanf(line.c_str(), "%lf dBTP or below%n", &bound, &used) != 1 || used < 0) return std::nullopt;
    return bound;
}

double decibelsOf(double power) { return 10.0 * std::log10(power); }

// The rise from `in` to `out` of the room tone in the pauses and of the
// voices, in dB of power.
std::pair<double, double> roomAndSpeechRise(const Material& m, const AudioData& out) {
    const auto frames = static_cast<int64_t>(m.speaking.size());
    const auto after = static_cast<int64_t>(PAUSE_AFTER_SECONDS * m.rate);
    const auto before = static_cast<int64_t>(PAUSE_BEFORE_SECONDS * m.rate);
    double roomIn = 0, roomOut = 0, speechIn = 0, speechOut = 0;
    int64_t lastSpoken = -after - 1;
    std::vector<int64_t> nextSpoken(static_cast<size_t>(frames));
    int64_t next = frames + before + 1;
    for (int64_t i = frames - 1; i >= 0; --i) {
        if (m.speaking[static_cast<size_t>(i)]) next = i;
        nextSpoken[static_cast<size_t>(i)] = next;
    }
    for (int64_t i = 0; i < frames; ++i) {
        const double a = m.samples[static_cast<size_t>(i)];
        const double b = out.samples[static_cast<size_t>(i)];
        if (m.speaking[static_cast<size_t>(i)]) {
            lastSpoken = i;
            speechIn += a * a;
            speechOut += b * b;
        } else if (i - lastSpoken > after && nextSpoken[static_cast<size_t>(i)] - i > before) {
            roomIn += a * a;
            roomOut += b * b;
        }
    }
    return {decibelsOf(roomOut / roomIn), decibelsOf(speechOut / speechIn)};
}

class PresetClaimsTest : public RendererTest, public ::testing::WithParamInterface<Preset> {};

TEST_P(PresetClaimsTest, FiguresInTheCommentHoldOnTheTestMaterial) {
    const Preset& preset = GetParam();
    const std::vector<Claim> claims = claimsOf(preset.text);
    const std::optional<double> peakBound = truePeakBound(preset.text);
    ASSERT_TRUE(peakBound) << preset.name << " states no bound on its true peaks";
    for (const Material& m : allMaterial()) {
        const auto claim = std::find_if(claims.begin(), claims.end(),
                                        [&m](const Claim& c) { return c.material == m.name; });
        ASSERT_NE(claim, claims.end()) << preset.name << " says nothing of " << m.name;
        const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        writeAudio(path("in.wav"), {m.rate, m.channels, format, m.samples});
        const RunResult run = runVambrix({"process", path("in.wav"), path("out.wav"), "--preset",
                                          std::string(preset.name), "--bits", "32f", "-q"});
        ASSERT_EQ(run.exitCode, 0) << run.errorText;
        EXPECT_NEAR(measureFile(path("in.wav")).integratedLufs, claim->inputLufs, 0.1) << m.name;
        const LoudnessFigures out = measureFile(path("out.wav"));
        EXPECT_NEAR(out.integratedLufs, claim->outputLufs, LOUDNESS_TOLERANCE_LU) << m.name;
        EXPECT_LE(out.truePeakDbtp, *peakBound) << m.name;
        if (claim->roomRiseDb) {
            const auto [room, speech] = roomAndSpeechRise(m, readAudio(path("out.wav")));
            EXPECT_NEAR(room, *claim->roomRiseDb, RISE_TOLERANCE_DB) << m.name;
            EXPECT_NEAR(speech, *claim->speechRiseDb, RISE_TOLERANCE_DB) << m.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetClaimsTest, ::testing::ValuesIn(shippedPresets()),
                         [](const auto& param) { return std::string(param.param.name); });

// The promise of the speech preset: the room tone in the pauses rises no
// more than the voices do.
TEST_F(RendererTest, SpeechPresetLiftsTheRoomNoMoreThanTheVoices) {
    const Material m = speechDialogue();
    writeAudio(path("in.wav"), {m.rate, m.channels, SF_FORMAT_WAV | SF_FORMAT_PCM_24, m.samples});
    const RunResult run = runVambrix(
        {"process", path("in.wav"), path("out.wav"), "--preset", "speech", "--bits", "32f", "-q"});
    ASSERT_EQ(run.exitCode, 0) << run.errorText;
    const auto [room, speech] = roomAndSpeechRise(m, readAudio(path("out.wav")));
    EXPECT_LE(room, speech);
    EXPECT_GT(speech, 6.0) << "levelled up, not left as it was";
}

}  // namespace
}  // namespace vambrix::tools::test
