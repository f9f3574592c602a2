// A soak of the engine as a host runs it: audio at full speed, block after
// block, while the settings file is rewritten at random moments, mostly to
// valid presets and now and then to hostile ones (values out of every
// range, truncated files, garbage, a FIFO, a link to a device, a folder, a
// file far too large, no file). Checked all the time:
// - every output sample is a finite float;
// - after every refresh the status page holds its eight lines;
// - the process's memory stays flat;
// - once valid settings return, the sound is back within one refresh plus
//   the detectors' settling: every level memory finite, and the output
//   about as loud as that of a freshly loaded engine given the same
//   settings and the AGC where the soaked one is (the two differ by the
//   memories of what each has heard, so the bound is loose: it tells sound
//   from silence, pumping and runaway gain, not one compressor's history
//   from another's).
//
//   vambrix_soak --seconds S [--seed N] [--music FILE] [--longest-settling S] --presets DIR
//
// The material alternates between generated program material and, when a
// music file is given and readable, real music. Prints its figures at the end;
// exits 1 on the first broken check, naming it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine_params.h"
#include "engine/engine_state.h"
#include "engine/frame.h"
#include "engine/process_block.h"
#include "settings/refresh.h"
#include "settings/settings_paths.h"
#include "tests/support/program_signal.h"
#include "audio_io/sound_file.h"
#include "audio_io/stereo_blocks.h"
#include "base/tool_error.h"

namespace {

namespace fs = std::filesystem;
using namespace vambrix;
using testing::TestRandom;

constexpr int32_t RATE = 44100;
constexpr int32_t REFRESH_PERIOD = REFRESH_INTERVAL + 2;
constexpr int32_t LONGEST_BLOCK = 4096;
// Detectors and memories have forgotten what they held after this many of
// their time constants.
constexpr double SETTLING_TIME_CONSTANTS = 6;
// Quiet passages slow a memory's way down (the gate release is slower).
constexpr double DECAY_MARGIN = 1.5;
// A recovery whose settling bound is longer than this (seconds of audio,
// --longest-settling) is counted, not compared: while it is watched the
// file stays as it is, so a short run would spend itself on a few of them.
constexpr double LONGEST_SETTLING_COMPARED = 120;
constexpr int64_t COMPARE_FRAMES = 3 * RATE;
constexpr int64_t WINDOW_FRAMES = RATE / 2;
constexpr double LOUDNESS_TOLERANCE_DB = 6.0;
// Windows are compared where the fresh engine's output is above the
// compressors' gate (-40 dB) by 10 dB or more.
constexpr double AUDIBLE_RMS = 0.03;
constexpr int STATUS_PAGE_LINES = 8;
// Growth of the resident memory allowed after the first half minute.
constexpr long MEMORY_GROWTH_ALLOWED_KB = 4096;
constexpr double MEMORY_BASELINE_SECONDS = 30;
constexpr int64_t PROGRAM_CHUNK_FRAMES = 20 * RATE;

[[noreturn]] void broken(const std::string& what) {
    std::fprintf(stderr, "soak: broken: %s\n", what.c_str());
    std::exit(1);
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long residentKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double dB(double x) { return 20 * std::log10(x); }

// ---- material --------------------------------------------------------

// Stereo material without end: chunks of generated program material and,
// when there is music, the music track from a random place.
class Material {
public:
    Material(const std::string& musicPath, uint32_t seed) : rng_(seed) {
        if (!musicPath.empty()) loadMusic(musicPath);
        // The generated chunks' buffers, made here so that the memory the
        // process holds in its first half minute, which the memory check
        // compares with, is all it needs whether music or generated material
        // comes first. The allocator takes its lasting shape with the second
        // chunk's buffers: the first large ones are mapped and given back,
        // later ones come from the heap and stay there.
        program_.resize(2 * static_cast<size_t>(PROGRAM_CHUNK_FRAMES));
        for (int settle = 0; settle < 2; ++settle) (void)testing::programSignal(PROGRAM_CHUNK_FRAMES, 0);
    }

private:
    void loadMusic(const std::string& musicPath) {
        try {
            tools::SoundReader reader(musicPath);
            if (reader.format().sampleRate != RATE) return;
            tools::StereoBlockReader blocks(reader);
            for (int64_t got; (got = blocks.next()) > 0;) {
                music_.insert(music_.end(), blocks.stereoFrames(), blocks.stereoFrames() + 2 * got);
            }
        } catch (const tools::ToolError& e) {
            std::fprintf(stderr, "soak: no music (%s)\n", e.what());
        }
    }

public:
    bool hasMusic() const { return !music_.empty(); }
    int64_t musicFrames() const { return static_cast<int64_t>(music_.size() / 2); }

    // The next `frames` frames into left and right.
    void next(float* left, float* right, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            if (left_ == 0) startChunk();
            left[i] = source_[2 * pos_];
            right[i] = source_[2 * pos_ + 1];
            ++pos_;
            --left_;
        }
    }

    int64_t musicFramesPlayed = 0;
    int64_t programFramesPlayed = 0;

private:
    void startChunk() {
        if (hasMusic() && rng_.unit() < 0.5) {
            source_ = music_.data();
            pos_ = static_cast<size_t>(rng_.between(0, static_cast<int32_t>(musicFrames() / 2)));
            left_ = musicFrames() - static_cast<int64_t>(pos_);
            musicFramesPlayed += left_;
        } else {
            const testing::StereoBuffer b = testing::programSignal(PROGRAM_CHUNK_FRAMES, rng_.next());
            program_.resize(2 * static_cast<size_t>(PROGRAM_CHUNK_FRAMES));
            for (size_t i = 0; i < b.left.size(); ++i) {
                program_[2 * i] = b.left[i];
                program_[2 * i + 1] = b.right[i];
            }
            source_ = program_.data();
            pos_ = 0;
            left_ = PROGRAM_CHUNK_FRAMES;
            programFramesPlayed += left_;
        }
    }

    TestRandom rng_;
    std::vector<float> music_;
    std::vector<float> program_;
    const float* source_ = nullptr;
    size_t pos_ = 0;
    int64_t left_ = 0;
};

// ---- settings files ---------------------------------------------------

enum class Hostility {
    Values, Truncated, Empty, Garbage, TooLarge, Fifo, DeviceLink, Folder, Missing, KINDS
};
constexpr const char* HOSTILITY_NAMES[] = {"values out of range", "truncated", "empty",
                                           "garbage", "too large", "FIFO",
                                           "link to /dev/zero", "folder", "no file"};

bool perturbable(const ParamKey& key) {
    return !key.key.starts_with("OutSwitch") && key.key != "StFilter";
}

std::string validValue(const ParamKey& key, TestRandom& rng) {
    const auto between = [&](double lo, double hi) { return lo + (hi - lo) * rng.unit(); };
    const std::string_view k = key.key;
    double v = 0;
    switch (key.rule) {
        case ParamRule::Level:
            v = (k == "FinalGain" || k == "in_drive" || k == "AGC_maxamp" || k.ends_with("output_mix"))
                    ? between(-3, 12)
                    : between(-30, -3);
            break;
        case ParamRule::Time: v = between(0.002, 2.0); break;
        case ParamRule::RisingRate:
        case ParamRule::FallingRate: v = between(0.1, 3.0); break;
        case ParamRule::Plain: v = between(0.0, 1.0); break;
        case ParamRule::Count: v = rng.between(0, 30000); break;
        case ParamRule::Lookahead: v = rng.between(0, 2200); break;
        case ParamRule::Emphasis: v = between(0.0, 75.0); break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.6g", v);
    return text;
}

std::string hostileValue(const ParamKey& key, TestRandom& rng) {
    static const char* const TIMES[] = {"-0", "-0.001", "-0.05", "-3", "1e300", "-1e300"};
    static const char* const LEVELS[] = {"-8000", "3100", "1e300", "-1e300", "700"};
    static const char* const RATES[] = {"-1e6", "1e6", "1e300", "-0"};
    static const char* const PLAIN[] = {"-1e50", "1e300", "-1e300", "nan", "inf"};
    static const char* const COUNTS[] = {"99999999999", "-99999999999", "2147483647"};
    static const char* const LOOKAHEADS[] = {"-5", "1e9", "2201", "-99999999999"};
    static const char* const EMPHASIS[] = {"-1e9", "1e9", "1e300", "-1e300"};
    const auto pick = [&](const auto& values) {
        return std::string(values[rng.between(0, static_cast<int32_t>(std::size(values)) - 1)]);
    };
    switch (key.rule) {
        case ParamRule::Level: return pick(LEVELS);
        case ParamRule::Time: return pick(TIMES);
        case ParamRule::RisingRate:
        case ParamRule::FallingRate: return pick(RATES);
        case ParamRule::Plain: return pick(PLAIN);
        case ParamRule::Count: return pick(COUNTS);
        case ParamRule::Lookahead: return pick(LOOKAHEADS);
        case ParamRule::Emphasis: return pick(EMPHASIS);
    }
    return "0";
}

class SettingsWriter {
public:
    SettingsWriter(fs::path path, std::vector<std::string> presets, uint32_t seed)
        : path_(std::move(path)), presets_(std::move(presets)), rng_(seed) {}

    void writeValid() {
        std::string text = presets_[static_cast<size_t>(rng_.between(0, static_cast<int32_t>(presets_.size()) - 1))];
        const auto keys = paramKeys();
        for (int32_t n = rng_.between(0, 6); n > 0; --n) {
            const ParamKey& key = keys[static_cast<size_t>(rng_.between(0, static_cast<int32_t>(keys.size()) - 1))];
            if (perturbable(key)) text += std::string(key.key) + " = " + validValue(key, rng_) + "\n";
        }
        replaceWith(text);
        ++validWrites;
    }

    void writeHostile() {
        const auto kind = static_cast<Hostility>(rng_.between(0, static_cast<int32_t>(Hostility::KINDS) - 1));
        ++hostileWrites[static_cast<int>(kind)];
        lastHostile = HOSTILITY_NAMES[static_cast<int>(kind)];
        const std::string& preset = presets_[0];
        clear();
        switch (kind) {
            case Hostility::Values: {
                std::string text = preset;
                const auto keys = paramKeys();
                for (int32_t n = rng_.between(1, 4); n > 0; --n) {
                    const ParamKey& key = keys[static_cast<size_t>(rng_.between(0, static_cast<int32_t>(keys.size()) - 1))];
                    const std::string line = std::string(key.key) + " = " + hostileValue(key, rng_);
                    text += line + "\n";
                    lastHostile += ", " + line;
                }
                replaceWith(text);
                return;
            }
            case Hostility::Truncated:
                writeInPlace(preset.substr(0, static_cast<size_t>(rng_.between(0, static_cast<int32_t>(preset.size())))));
                return;
            case Hostility::Empty: writeInPlace(""); return;
            case Hostility::Garbage: {
                std::string bytes(static_cast<size_t>(rng_.between(1, 4096)), '\0');
                for (char& c : bytes) c = static_cast<char>(rng_.next());
                writeInPlace(bytes);
                return;
            }
            case Hostility::TooLarge: {
                std::string text = preset;
                text.resize(1 << 20, ' ');
                writeInPlace(text + "FinalGain = 3100\n");
                return;
            }
            case Hostility::Fifo:
                if (mkfifo(path_.c_str(), 0600) != 0) broken("cannot make a FIFO");
                return;
            case Hostility::DeviceLink: fs::create_symlink("/dev/zero", path_); return;
            case Hostility::Folder: fs::create_directory(path_); return;
            case Hostility::Missing:
            case Hostility::KINDS: return;
        }
    }

    int64_t validWrites = 0;
    std::string lastHostile;  // what the last hostile rewrite did
    int64_t hostileWrites[static_cast<int>(Hostility::KINDS)] = {};

private:
    void clear() {
        std::error_code error;
        fs::remove(path_, error);
    }
    void writeInPlace(const std::string& text) {
        clear();
        std::ofstream(path_, std::ios::binary) << text;
    }
    // A new file renamed over the old one, as the README advises.
    void replaceWith(const std::string& text) {
        clear();
        const fs::path fresh = path_.string() + ".new";
        std::ofstream(fresh, std::ios::binary) << text;
        fs::rename(fresh, path_);
    }

    fs::path path_;
    std::vector<std::string> presets_;
    TestRandom rng_;
};

// ---- checks -------------------------------------------------------------

void requireFinite(double x, const char* what) {
    if (!std::isfinite(x)) broken(std::string(what) + " is not finite once valid settings are back");
}

// Every level memory and gain of the chain.
void requireMemoriesFinite(const EngineState& state) {
    const SignalState& s = state.signal;
    requireFinite(s.input.agcLevel, "agcLevel");
    requireFinite(s.input.agcGain, "agcGain");
    requireFinite(s.compressors.band1Power, "a band detector");
    for (const Quad& side : s.compressors.detectorPower) {
        for (int32_t lane = 0; lane < 4; ++lane) requireFinite(side[lane], "a band detector");
    }
    for (int32_t band = 0; band < BANDS; ++band) {
        requireFinite(laneOf(s.compressors.compLevel, band), "compLevel");
        requireFinite(s.compressors.compGain[band], "compGain");
    }
    for (int32_t band = 0; band < 2; ++band) requireFinite(s.compressors.compLevelSmooth[band], "compLevelSmooth");
    for (int32_t band = 0; band < 3; ++band) requireFinite(s.compressors.gainAverage[band], "gainAverage");
    for (int32_t channel = BAND2L; channel < BAND_CHANNELS; ++channel) {
        const double gain = limiterChannel(s.limiters, state.params, channel).limiterGain;
        requireFinite(gain, "a band limiter gain");
    }
    requireFinite(s.output.limiter.finalLimiterGain[0], "the final limiter gain");
    requireFinite(s.output.limiter.finalLimiterGain[1], "the final limiter gain");
    requireFinite(s.output.finalGainAverage, "finalGainAverage");
    requireFinite(s.output.gateLevel, "gateLevel");
}

int countLines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// What the two engines hold, for the report of a broken recovery.
std::string describe(const EngineState& soaked, const EngineState& fresh) {
    std::ostringstream text;
    const auto both = [&](const char* name, double a, double b) { text << name << " " << a << "/" << b << " "; };
    both("agcGain", soaked.signal.input.agcGain, fresh.signal.input.agcGain);
    for (int32_t b = 0; b < BANDS; ++b) {
        both("compLevel", laneOf(soaked.signal.compressors.compLevel, b),
             laneOf(fresh.signal.compressors.compLevel, b));
    }
    both("finalLimiterGain", soaked.signal.output.limiter.finalLimiterGain[0],
         fresh.signal.output.limiter.finalLimiterGain[0]);
    return text.str();
}

double timeConstantSeconds(double c) { return c > 0 && c < 1 ? -1 / (RATE * std::log(c)) : 0.0; }

// One refresh has passed; what remains is the settling of the slowest
// detector or memory under these settings, the longest compressor hold,
// and the time each compressor memory takes to come down from the value it
// reached. That descent runs at the band's release, or at the gate
// release while the output is below the gate: a memory well above its
// band's level keeps the output that quiet, so the slower of the two
// bounds it. The gate release is otherwise left out: it acts only while
// the output is near silence, and windows that quiet are not compared.
double settlingSeconds(const EngineState& soaked) {
    const EngineParams& p = soaked.params;
    double slowest = 0;
    for (const ParamKey& key : paramKeys()) {
        if (key.rule == ParamRule::Time && key.key != "bx_release_gate")
            slowest = std::max(slowest, timeConstantSeconds(p.*key.real));
    }
    const int32_t holds[] = {p.Compressor1Hold, p.Compressor2Hold, p.Compressor3Hold, p.Compressor4Hold,
                             p.Compressor5Hold};
    const double releases[] = {p.b1_release, p.b2_release, p.b3_release, p.b4_release, p.b5_release};
    const double thresholds[] = {p.b1_threshold, p.b2_threshold, p.b3_threshold, p.b4_threshold,
                                 p.b5_threshold};
    double decay = 0;
    for (int32_t b = 0; b < BANDS; ++b) {
        // A memory that is not finite meets the output check within the
        // line's delay: the chain starts again from its values at load.
        const double above = laneOf(soaked.signal.compressors.compLevel, b) / thresholds[b];
        const double descent =
            std::max(timeConstantSeconds(releases[b]), timeConstantSeconds(p.bx_release_gate));
        if (above > 1 && std::isfinite(above)) decay = std::max(decay, descent * std::log(above));
    }
    const int32_t longestHold = std::max(0, *std::max_element(std::begin(holds), std::end(holds)));
    return SETTLING_TIME_CONSTANTS * slowest + double(longestHold) / RATE + DECAY_MARGIN * decay;
}

struct Options {
    double seconds = 120;
    double longestSettling = LONGEST_SETTLING_COMPARED;
    uint32_t seed = 1;
    std::string music;
    std::string presets;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seconds") o.seconds = std::atof(argv[i + 1]);
        else if (flag == "--seed") o.seed = static_cast<uint32_t>(std::atol(argv[i + 1]));
        else if (flag == "--music") o.music = argv[i + 1];
        else if (flag == "--longest-settling") o.longestSettling = std::atof(argv[i + 1]);
        else if (flag == "--presets") o.presets = argv[i + 1];
        else broken("unknown option " + flag);
    }
    if (o.presets.empty()) broken("--presets DIR is needed");
    return o;
}

// From the refresh that brings valid settings back: the soaked engine's
// output against the fresh one's.
struct Recovery {
    int64_t startFrame = 0;
    int64_t settling = 0;
    double sumSoaked = 0, sumControl = 0;
    int64_t windowFrames = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::vector<std::string> presets;
    for (const char* name : {"default.in", "speech.in", "stream.in"}) {
        presets.push_back(readFile(fs::path(options.presets) / name));
        if (presets.back().empty()) broken(std::string("no preset ") + name);
    }

    char folderName[] = "/tmp/vambrix-soak-XXXXXX";
    if (mkdtemp(folderName) == nullptr) broken("cannot make a folder");
    const fs::path folder = folderName;
    const fs::path settingsPath = folder / "Vambrix.in";
    const fs::path pagePath = folder / "Vambrix.html";
    const SettingsPaths paths{settingsPath.string(), pagePath.string()};
    const SettingsRefresh refresh{&paths};

    TestRandom rng(options.seed);
    Material material(options.music, rng.next());
    SettingsWriter writer(settingsPath, presets, rng.next());
    writer.writeValid();

    const std::unique_ptr<EngineState> soaked = loadEngine();
    refreshSettings(*soaked, paths);

    std::vector<float> inL(LONGEST_BLOCK), inR(LONGEST_BLOCK), outL(LONGEST_BLOCK), outR(LONGEST_BLOCK);
    std::vector<float> ctlL(LONGEST_BLOCK), ctlR(LONGEST_BLOCK);
    int64_t frame = 0;  // frames processed since load
    int64_t nextRewrite = rng.between(RATE / 2, 8 * RATE);
    bool hostile = false;
    std::unique_ptr<Recovery> recovery;
    // From the refresh that brings valid settings back: a freshly loaded
    // engine on them (its refresh reads nothing), with the AGC where the
    // soaked one is.
    std::unique_ptr<EngineState> fresh;
    const auto keepSettings = [](EngineState&) {};
    int64_t recoveryAt = -1;  // the refresh frame that brings valid settings back
    int64_t refreshes = 0, recoveriesChecked = 0;
    double worstRecoveryDb = 0;
    double longestSettling = 0;
    int64_t slowRecoveries = 0;
    long memoryAtStart = 0, memoryMost = 0;

    const auto wallStart = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    };
    double nextMemoryCheck = 1;

    while (elapsed() < options.seconds || recovery || recoveryAt >= 0) {
        // Rewrites come at random moments, never while a recovery is watched.
        if (frame >= nextRewrite && !recovery && recoveryAt < 0) {
            if (hostile && rng.unit() < 0.7) {
                writer.writeValid();
                hostile = false;
                recoveryAt = (frame / REFRESH_PERIOD + 1) * REFRESH_PERIOD;
            } else if (!hostile && rng.unit() < 0.5) {
                writer.writeValid();
            } else {
                writer.writeHostile();
                hostile = true;
            }
            nextRewrite = frame + rng.between(RATE / 2, 8 * RATE);
        }

        // Blocks end at the refresh that brings valid settings back, so the
        // control engine starts right after it.
        int64_t n = rng.unit() < 0.8 ? rng.between(256, 1024) : rng.between(1, LONGEST_BLOCK);
        n = std::min(n, nextRewrite - frame);
        if (recoveryAt >= 0) n = std::min(n, recoveryAt - frame);
        n = std::max<int64_t>(n, 1);
        const int32_t frames = static_cast<int32_t>(n);

        material.next(inL.data(), inR.data(), frames);
        const int64_t refreshesBefore = (frame) / REFRESH_PERIOD;
        processBlock(*soaked, inL.data(), inR.data(), outL.data(), outR.data(), frames, REPLACE_OUTPUT,
                     refresh);
        if (fresh) {
            processBlock(*fresh, inL.data(), inR.data(), ctlL.data(), ctlR.data(), frames, REPLACE_OUTPUT,
                         keepSettings);
        }
        for (int32_t i = 0; i < frames; ++i) {
            if (!std::isfinite(outL[static_cast<size_t>(i)]) || !std::isfinite(outR[static_cast<size_t>(i)]))
                broken("an output sample that is not a finite float at frame " + std::to_string(frame + i));
        }
        frame += frames;

        if (frame / REFRESH_PERIOD != refreshesBefore) {
            ++refreshes;
            const std::string page = readFile(pagePath);
            if (countLines(page) != STATUS_PAGE_LINES)
                broken("a status page of " + std::to_string(countLines(page)) + " lines");
        }

        if (recoveryAt >= 0 && frame == recoveryAt) {
            recovery = std::make_unique<Recovery>();
            // The AGC hears only the input: from here on both AGCs are
            // the same, released from the gain reached.
            fresh = loadEngine();
            fresh->params = soaked->params;
            fresh->signal.input = soaked->signal.input;
            recovery->startFrame = frame;
            const double settling = settlingSeconds(*soaked);
            recovery->settling = static_cast<int64_t>(settling * RATE);
            recoveryAt = -1;
            longestSettling = std::max(longestSettling, settling);
            if (settling > options.longestSettling) {
                ++slowRecoveries;
                recovery.reset();
                fresh.reset();
            }
        } else if (recovery) {
            const int64_t since = frame - recovery->startFrame;
            if (since >= recovery->settling) {
                if (since - frames < recovery->settling) requireMemoriesFinite(*soaked);
                for (int32_t i = 0; i < frames; ++i) {
                    const size_t k = static_cast<size_t>(i);
                    recovery->sumSoaked += double(outL[k]) * outL[k] + double(outR[k]) * outR[k];
                    recovery->sumControl += double(ctlL[k]) * ctlL[k] + double(ctlR[k]) * ctlR[k];
                }
                recovery->windowFrames += frames;
            }
            if (recovery->windowFrames >= WINDOW_FRAMES) {
                const double soakedRms = std::sqrt(recovery->sumSoaked / (2.0 * recovery->windowFrames));
                const double controlRms = std::sqrt(recovery->sumControl / (2.0 * recovery->windowFrames));
                if (controlRms > AUDIBLE_RMS) {
                    const double difference = std::fabs(dB(soakedRms) - dB(controlRms));
                    worstRecoveryDb = std::max(worstRecoveryDb, difference);
                    if (!(difference <= LOUDNESS_TOLERANCE_DB))
                        broken("sound not back " + std::to_string(since / RATE) +
                               " s after valid settings returned: " + std::to_string(difference) +
                               " dB from a fresh engine after " + writer.lastHostile + "; " +
                               describe(*soaked, *fresh));
                }
                recovery->sumSoaked = recovery->sumControl = 0;
                recovery->windowFrames = 0;
            }
            if (since >= recovery->settling + COMPARE_FRAMES) {
                recovery.reset();
                fresh.reset();
                ++recoveriesChecked;
            }
        }

        if (elapsed() >= nextMemoryCheck) {
            // The allocator settles in during the first half minute (the
            // material's buffers); from then on nothing may grow.
            const long kb = residentKb();
            if (elapsed() < MEMORY_BASELINE_SECONDS) memoryAtStart = std::max(memoryAtStart, kb);
            memoryMost = std::max(memoryMost, kb);
            if (memoryMost - memoryAtStart > MEMORY_GROWTH_ALLOWED_KB)
                broken("memory grew from " + std::to_string(memoryAtStart) + " kB to " +
                       std::to_string(memoryMost) + " kB");
            nextMemoryCheck += 1;
        }
    }

    std::error_code error;
    fs::remove_all(folder, error);
    const double wall = elapsed();
    std::printf("soak: %.0f s of wall time, %.2f hours of audio (%lld frames, %.0fx real time)\n", wall,
                frame / double(RATE) / 3600, static_cast<long long>(frame), frame / double(RATE) / wall);
    std::printf("soak: material: %.2f h generated, %.2f h music%s\n",
                material.programFramesPlayed / double(RATE) / 3600,
                material.musicFramesPlayed / double(RATE) / 3600, material.hasMusic() ? "" : " (none given)");
    std::printf("soak: %lld refreshes, status page always %d lines\n", static_cast<long long>(refreshes),
                STATUS_PAGE_LINES);
    std::printf("soak: %lld valid rewrites; hostile:", static_cast<long long>(writer.validWrites));
    for (int k = 0; k < static_cast<int>(Hostility::KINDS); ++k)
        std::printf(" %s %lld%s", HOSTILITY_NAMES[k], static_cast<long long>(writer.hostileWrites[k]),
                    k + 1 < static_cast<int>(Hostility::KINDS) ? "," : "\n");
    std::printf("soak: %lld recoveries checked, worst %.3f dB from a fresh engine after settling; "
                "longest settling %.1f s; %lld left to decay for longer than %.0f s, not compared\n",
                static_cast<long long>(recoveriesChecked), worstRecoveryDb, longestSettling,
                static_cast<long long>(slowRecoveries), options.longestSettling);
    std::printf("soak: resident memory at most %ld kB in the first %.0f s, at most %ld kB in all\n",
                memoryAtStart, MEMORY_BASELINE_SECONDS, memoryMost);
    std::printf("soak: every output sample a finite float\n");
    return 0;
}
