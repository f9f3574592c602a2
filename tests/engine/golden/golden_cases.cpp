/*
 * Builds fixed test signals and settings texts, plays a chosen pair through a freshly loaded
 * engine and reduces the result to two 64-bit hashes, one of the output samples and one of the
 * status pages. Everything random comes from seeded generators, so the same build repeats the same
 * input. A run writes its settings file first, then loads the engine, then feeds it block by block
 * while picking up each page the refresh leaves behind. The digests travel as one line of five
 * fields separated by spaces, which the formatter writes and the parser reads back, so no name in
 * them may contain white space.
 */
#include "tests/engine/golden/golden_cases.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>

#include "engine/engine.h"
#include "tests/support/loaded_engine.h"
#include "tests/support/program_signal.h"
#include "tests/support/temp_folder.h"

namespace vambrix::golden {
namespace {

namespace fs = std::filesystem;
using testing::TestRandom;

constexpr double RATE = 44100.0;
constexpr double PI = 3.14159265358979323846;

// ---- signals ----------------------------------------------------------

// A sine oscillator as a rotation by a fixed angle per frame. The angle's
// cosine and sine come from their series, so no library function decides
// the bits.
class Oscillator {
public:
    // The first pass turns 1 into -w^2/(1*2) and w into -w^3/(2*3), and each later pass adds the
    // next term of both series. Twelve passes suffice for the tones used here: at 16000 Hz w is
    // about 2.28 and the last cosine term is about 6e-16.
    explicit Oscillator(double hz) {
        const double w = 2 * PI * hz / RATE;
        double termC = 1.0, termS = w;
        c_ = 1.0;
        s_ = w;
        for (int k = 1; k <= 12; ++k) {
            termC = -termC * w * w / ((2 * k - 1) * (2 * k));
            termS = -termS * w * w / ((2 * k) * (2 * k + 1));
            c_ += termC;
            s_ += termS;
        }
    }
    // The point turns before it is read, so the first value after a restart is the sine of one
    // step, not 0. The new x waits in a local because the line for y still needs the old one.
    double next() {
        const double x = c_ * x_ - s_ * y_;
        y_ = s_ * x_ + c_ * y_;
        x_ = x;
        return y_;
    }
    void restart() {
        x_ = 1.0;
        y_ = 0.0;
    }

private:
    double c_ = 1.0, s_ = 0.0;
    double x_ = 1.0, y_ = 0.0;
};

// Stretches a draw from the unit range to -1..1, so 0.25 gives -0.5. Each call advances the
// generator: one call more or less changes all the noise after it.
double noise(TestRandom& rng) { return rng.unit() * 2 - 1; }

// Both channels get their full length here, so a generator may write only some frames and leave
// the others at exact zero.
Signal silentSignal(std::string name) {
    Signal s{std::move(name), {}, {}};
    s.left.assign(SIGNAL_FRAMES, 0.0f);
    s.right.assign(SIGNAL_FRAMES, 0.0f);
    return s;
}

// Replaces the frame rather than adding to it, so the last write wins. The index is not checked
// and must lie below SIGNAL_FRAMES.
void put(Signal& s, int32_t n, double left, double right) {
    s.left[static_cast<size_t>(n)] = static_cast<float>(left);
    s.right[static_cast<size_t>(n)] = static_cast<float>(right);
}

// Kick, bass, a chord spread across the two channels and a hi-hat: a quiet
// passage, then a loud one.
Signal music() {
    Signal s = silentSignal("music");
    TestRandom rng(11);
    Oscillator kick(55), bass(82.4), c4(261.6), e4(329.6), g4(392.0);
    double kickEnvelope = 0.0, hatEnvelope = 0.0;
    for (int32_t n = 0; n < SIGNAL_FRAMES; ++n) {
        // A kick every quarter of a second, frame 0 included. In that time 55 Hz makes 13.75
        // turns, so without the restart each kick would begin at another phase.
        if (n % 11025 == 0) {
            kick.restart();
            kickEnvelope = 1.0;
        }
        // The first hat falls at frame 2756, halfway through its period of 5512. Two hat periods
        // are 11024 frames, so the hats move one frame earlier against the kick with every beat.
        if (n % 5512 == 2756) hatEnvelope = 1.0;
        // Over the 11025 frames to the next kick this factor brings the envelope down to about
        // 0.012. The hat's factor is much faster, with a time constant of about 250 frames.
        kickEnvelope *= 0.9996;
        hatEnvelope *= 0.996;
        const double low = 0.5 * kickEnvelope * kick.next() + 0.25 * bass.next();
        const double a = c4.next(), b = e4.next(), c = g4.next();
        // The step at frame 40000 is a factor of 30, about 29.5 dB.
        const double level = n < 40000 ? 0.03 : 0.9;
        put(s, n, level * (low + 0.15 * (a + b) + 0.2 * hatEnvelope * noise(rng)),
            level * (low + 0.15 * (b + c) + 0.2 * hatEnvelope * noise(rng)));
    }
    return s;
}

// Segments of noise, tone pairs, clicks and silence at levels drawn from
// -50 to 0 dB.
Signal bursts() {
    constexpr double LEVELS[] = {0.0032, 0.01, 0.032, 0.1, 0.32, 0.56, 1.0};
    constexpr double TONES[] = {40, 120, 440, 1000, 2500, 6000, 11000, 16000};
    Signal s = silentSignal("bursts");
    TestRandom rng(23);
    for (int32_t pos = 0; pos < SIGNAL_FRAMES;) {
        // The last segment is cut short so that it ends with the signal.
        const int32_t end = std::min(SIGNAL_FRAMES, pos + rng.between(1500, 12000));
        const double gain = LEVELS[rng.between(0, std::size(LEVELS) - 1)];
        const int32_t kind = rng.between(0, 3);
        // Both tones are drawn for every segment, even one of noise or silence. The number of
        // draws before the segment's samples is therefore the same for every kind.
        Oscillator one(TONES[rng.between(0, std::size(TONES) - 1)]);
        Oscillator two(TONES[rng.between(0, std::size(TONES) - 1)]);
        for (int32_t n = pos; n < end; ++n) {
            switch (kind) {
                case 0: {
                    // The shared part makes the two channels alike but not equal, so there is both
                    // a sum and a difference between them.
                    const double common = noise(rng);
                    put(s, n, gain * (0.7 * common + 0.3 * noise(rng)),
                        gain * (0.7 * common + 0.3 * noise(rng)));
                    break;
                }
                case 1: {
                    const double a = one.next(), b = two.next();
                    put(s, n, gain * (0.6 * a + 0.4 * b), gain * (0.4 * a + 0.6 * b));
                    break;
                }
                case 2:
                    // The clicks count from the start of the segment: one of 1500 frames has two,
                    // at 0 and 997. Their opposite signs cancel in the sum of the channels.
                    if ((n - pos) % 997 == 0) put(s, n, gain, -gain);
                    break;
                default: break;  // silence
            }
        }
        pos = end;
    }
    return s;
}

// Channels apart: independent noise and tone, then the two in opposite
// phase, then the left channel alone.
Signal wide() {
    Signal s = silentSignal("wide");
    TestRandom rng(37);
    Oscillator tone(700);
    for (int32_t n = 0; n < SIGNAL_FRAMES; ++n) {
        // Tone and noise advance in every frame, whichever segment uses them, so the tone runs on
        // without a jump at 30000 and 60000.
        const double t = 0.5 * tone.next();
        const double x = 0.4 * noise(rng);
        if (n < 30000) {
            put(s, n, x, t);
        } else if (n < 60000) {
            // The two channels add up to exactly zero here, which leaves only their difference.
            put(s, n, x + t, -(x + t));
        } else {
            put(s, n, x + t, 0.0);
        }
    }
    return s;
}

// At and beyond full scale: a square wave, a sine of 1.4, full-scale
// noise, with the extreme 16-bit values placed regularly.
Signal hot() {
    constexpr double EXTREMES[] = {1.0, -1.0, 32767.0 / 32768.0, -32768.0 / 32767.0};
    Signal s = silentSignal("hot");
    TestRandom rng(41);
    Oscillator tone(150);
    for (int32_t n = 0; n < SIGNAL_FRAMES; ++n) {
        double left, right;
        if (n < 30000) {
            // The sign flips every 220 frames, giving a period of 440 frames or about 100 Hz, with
            // the channels in opposite phase.
            left = (n / 220) % 2 == 0 ? 1.0 : -1.0;
            right = -left;
        } else if (n < 60000) {
            left = right = 1.4 * tone.next();
        } else {
            left = noise(rng);
            right = noise(rng);
        }
        // Overrides whatever the segment gave, on both channels. The four values take turns: 1.0
        // at frame 0, -1.0 at 499, and 1.0 again at 1996.
        if (n % 499 == 0) left = right = EXTREMES[(n / 499) % std::size(EXTREMES)];
        put(s, n, left, right);
    }
    return s;
}

// Digital silence around a lone impulse, a burst at -60 dB and one at full
// scale: the gates, the AGC's freeze and the anti-denormal noise.
Signal nearSilence() {
    Signal s = silentSignal("silence");
    TestRandom rng(53);
    put(s, 20000, 0.5, -0.5);
    for (int32_t n = 40000; n < 45000; ++n) put(s, n, 0.001 * noise(rng), 0.001 * noise(rng));
    for (int32_t n = 60000; n < 62000; ++n) put(s, n, noise(rng), noise(rng));
    return s;
}

// Values that are not numbers, infinities, the largest floats (whose
// squares overflow), subnormals and negative zeros among moderate noise.
Signal hostile() {
    constexpr float INF = std::numeric_limits<float>::infinity();
    constexpr float NAN_VALUE = std::numeric_limits<float>::quiet_NaN();
    constexpr float HUGE_VALUE = std::numeric_limits<float>::max();
    constexpr float TINY = std::numeric_limits<float>::denorm_min();
    Signal s = silentSignal("hostile");
    TestRandom rng(67);
    for (int32_t n = 0; n < SIGNAL_FRAMES; ++n) {
        // The noise is drawn first and then overwritten where needed, so the special values do not
        // shift the random sequence. Where two of them meet on one channel, the later line wins.
        put(s, n, 0.3 * noise(rng), 0.3 * noise(rng));
        if (n % 997 == 5) s.left[static_cast<size_t>(n)] = NAN_VALUE;
        if (n % 1499 == 7) s.right[static_cast<size_t>(n)] = INF;
        if (n % 2003 == 11) s.left[static_cast<size_t>(n)] = -INF;
        if (n % 389 == 3) s.right[static_cast<size_t>(n)] = -0.0f;
        // The left channel cycles through zero, the smallest subnormal and twice that. This line
        // comes last in the loop, so no NaN or infinity remains within these frames.
        if (n >= 70000 && n < 72000) put(s, n, TINY * (n % 3), -TINY);
    }
    for (int32_t n = 50000; n < 50010; ++n) put(s, n, HUGE_VALUE, -HUGE_VALUE);
    return s;
}

// ---- settings ---------------------------------------------------------

constexpr const char* ALL_BANDS =
    "OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\n";

// The switches come first and the case's own lines after them; "extremes" relies on this order
// when it names OutSwitchB2 and OutSwitchB4 a second time.
Settings allBandsWith(std::string name, const std::string& lines) {
    return {std::move(name), std::string(ALL_BANDS) + lines};
}

// A preset that cannot be read ends the run with an exception, so it is never hashed as an empty
// text.
std::string readWhole(const fs::path& path) {
    const std::optional<std::string> text = testing::readTextFile(path.string());
    if (!text) throw std::runtime_error("cannot read " + path.string());
    return *text;
}

// ---- running ----------------------------------------------------------

class Hash {
public:
    // FNV-1a takes the xor before the multiplication; swapping them gives other hashes. The
    // product wraps modulo 2^64, as unsigned arithmetic does.
    void byte(uint8_t b) {
        value_ ^= b;
        value_ *= 1099511628211ull;
    }
    void bits(uint64_t v, int bytes) {
        // The lowest byte goes first whatever the machine's byte order: 0x0102 in two bytes is
        // folded in as 02, then 01.
        for (int i = 0; i < bytes; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    // Hashes the bit pattern, not the value, so 0.0 and -0.0 count as different output.
    void sample(float x) { bits(std::bit_cast<uint32_t>(x), 4); }
    void sample(int16_t x) { bits(static_cast<uint16_t>(x), 2); }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = 14695981039346656037ull;  // 64-bit FNV-1a
};

// Folds in the page the refresh has written since the last look, if any,
// and removes it so the next one is seen as new. Line ends are taken
// without carriage returns: a Windows build writes the page in text mode.
void collectPage(Hash& pages, const std::string& path) {
    const std::optional<std::string> page = testing::readTextFile(path);
    if (!page) return;
    std::remove(path.c_str());
    uint64_t length = 0;
    for (const char c : *page) {
        if (c == '\r') continue;
        pages.byte(static_cast<uint8_t>(c));
        ++length;
    }
    // The length marks where a page ends: "ab" then "c" gives another hash than "a" then "bc".
    // Carriage returns are left out of the count too.
    pages.bits(length, 8);
}

int16_t toInt16(float x) {
    // NaN must go first: it fails both range checks below, and converting it to an integer is
    // undefined. Infinities are caught by the limits, and other values are cut towards zero, so
    // 0.5 becomes 16383.
    if (!(x == x)) return 0;
    const double v = static_cast<double>(x) * 32767;
    if (v >= 32767) return 32767;
    if (v <= -32768) return -32768;
    return static_cast<int16_t>(v);
}

// Calls `block(offset, frames)` over the signal in blocks of blockFrames,
// collecting the status page after each block that holds a refresh: the
// frame loop refreshes at the frame after its count passes the interval.
template <class Block>
void inBlocks(int32_t blockFrames, Hash& pages, const std::string& page, Block&& block) {
    constexpr int32_t REFRESH_PERIOD = REFRESH_INTERVAL + 2;
    // Counts frames from 0. With an interval of 100 the first refresh would fall in frame 101 and
    // the next in 203; a block that ends after frame 100 has not reached it yet, hence the strict
    // comparison below.
    int32_t nextRefresh = REFRESH_INTERVAL + 1;
    for (int32_t done = 0; done < SIGNAL_FRAMES; done += blockFrames) {
        const int32_t frames = std::min(blockFrames, SIGNAL_FRAMES - done);
        block(static_cast<size_t>(done), frames);
        if (done + frames > nextRefresh) {
            collectPage(pages, page);
            nextRefresh += REFRESH_PERIOD;
        }
    }
    // Picks up a page still lying there after the last block; without one the hash stays as it is.
    collectPage(pages, page);
}

}  // namespace

std::vector<Signal> signals() {
    std::vector<Signal> all;
    all.push_back(music());
    all.push_back(bursts());
    all.push_back(wide());
    all.push_back(hot());
    all.push_back(nearSilence());
    all.push_back(hostile());
    return all;
}

std::vector<Settings> settingsCases(const std::string& presetsDir) {
    std::vector<Settings> all;
    // Without a text no settings file is written, so the engine runs on its values at load.
    all.push_back({"at-load", std::nullopt});

    std::vector<fs::path> presets;
    for (const fs::directory_entry& entry : fs::directory_iterator(presetsDir)) {
        if (entry.path().extension() == ".in") presets.push_back(entry.path());
    }
    // A directory is listed in no particular order; sorting gives the cases the same order
    // everywhere.
    std::sort(presets.begin(), presets.end());
    for (const fs::path& preset : presets) {
        all.push_back({"preset-" + preset.stem().string(), readWhole(preset)});
    }

    all.push_back(allBandsWith("lowpass", "StFilter = 1\n"));
    all.push_back(allBandsWith("agc-off", "AGC_release = 0.5\n"));
    all.push_back(allBandsWith("every-stage",
                               "StFilter = 1\nPreEmpUS = 50\nstereo_b4 = 1.4\nstereo_b5 = 1.6\n"
                               "FinalGain = 2\n"));
    all.push_back(allBandsWith(
        "extremes",
        "stereo_b2 = -1\nstereo_b3 = 0\nstereo_b4 = 2\nstereo_b5 = -0.5\n"
        "detectorlookahead3 = 0\ndetectorlookahead4 = 2200\ndetectorlookahead5 = 1\n"
        "Compressor1Hold = 0\nCompressor2Hold = -5\nCompressor3Hold = 1\n"
        "Compressor4Hold = 100\nCompressor5Hold = 30000\n"
        "b1_detect_time = 0\nb2_release = 0\nCoupling21 = 1\nCoupling43 = 1\nCoupling25 = 0\n"
        "OutSwitchB2 = -1\nOutSwitchB4 = 0.5\nb3_output_mix = 3\nb5_output_mix = -6\n"
        "PreEmpUS = 75\nAGC_maxamp = 0\nbx_threshold_gate = -20\n"));
    all.push_back(allBandsWith(
        "fast", "AGC_detect_time = 0.001\nAGC_release = 3\nAGC_attack = 20\n"
                "b1_detect_time = 0.0005\nb2_detect_time = 0.0005\nb3_detect_time = 0.0005\n"
                "b4_detect_time = 0.0005\nb5_detect_time = 0.0005\n"
                "b3_gain_average_t = 0.001\nb4_gain_average_t = 0\nb5_gain_average_t = 0.002\n"
                "b1_release = 0.01\nb2_release = 0.01\nb3_release = 0.02\nb4_release = 0.01\n"
                "b5_release = 0.01\nfinal_slowrelease = 0.001\nfinal_average_t = 0.0005\n"
                "GateLevelDetector_detecttime = 0.001\n"));
    all.push_back(allBandsWith("loud", "FinalGain = 12\nfinal_threshold = 6\n"
                                       "final_slowrelease = 0.01\nPreEmpUS = 50\n"));
    // Settings under which the chain's memories leave the finite numbers.
    all.push_back(allBandsWith("negative-gate-time", "GateLevelDetector_detecttime = -0.05\n"));
    // The sign of the zero matters: with this line the frame tests expect the AGC level to become
    // infinite.
    all.push_back(allBandsWith("negative-zero-agc-time", "AGC_detect_time = -0\n"));
    all.push_back(allBandsWith("negative-agc-time", "AGC_detect_time = -0.001\n"));
    // Finite as a double but far beyond the largest float, about 3.4e38.
    all.push_back(allBandsWith("overflowing-mix", "OutSwitchB4 = -1e308\n"));
    all.push_back(allBandsWith("overdriven", "in_drive = 3100\n"));
    return all;
}

const char* pathName(SamplePath path) {
    switch (path) {
        case SamplePath::Float: return "float";
        case SamplePath::FloatAdding: return "float-adding";
        case SamplePath::Int16: return "int16";
    }
    return "?";
}

Digest runCase(const Signal& signal, const Settings& settings, SamplePath path,
               int32_t blockFrames, const std::string& folder) {
    const std::string settingsFile = (fs::path(folder) / "Vambrix.in").string();
    const std::string page = (fs::path(folder) / "Vambrix.html").string();
    // Files left in the folder by an earlier case would otherwise reach this one: its settings
    // would be read, or its page hashed as if this engine had written it.
    std::remove(settingsFile.c_str());
    std::remove(page.c_str());
    if (settings.text) testing::writeTextFile(settingsFile, *settings.text);

    testing::LoadedEngine engine(settingsFile, page);
    Hash output, pages;
    // Takes a page that loading may have written before the first block, so it is not mistaken for
    // one from a refresh.
    collectPage(pages, page);

    switch (path) {
        case SamplePath::Float:
        case SamplePath::FloatAdding: {
            // Adding: in place, onto the input itself.
            const bool adding = path == SamplePath::FloatAdding;
            // When adding, the output starts as a copy of the signal and the engine adds to that
            // copy, so the signal itself stays unchanged for other runs. Otherwise it starts at
            // zero and is replaced.
            std::vector<float> outL(adding ? signal.left : std::vector<float>(SIGNAL_FRAMES));
            std::vector<float> outR(adding ? signal.right : std::vector<float>(SIGNAL_FRAMES));
            inBlocks(blockFrames, pages, page, [&](size_t at, int32_t frames) {
                engine.processBlock(&signal.left[at], &signal.right[at], &outL[at], &outR[at],
                                    frames, adding ? ADD_TO_OUTPUT : REPLACE_OUTPUT);
            });
            // Hashed after the whole run, left then right for each frame, so the block size has no
            // part in the order of the samples.
            for (int32_t n = 0; n < SIGNAL_FRAMES; ++n) {
                output.sample(outL[static_cast<size_t>(n)]);
                output.sample(outR[static_cast<size_t>(n)]);
            }
            break;
        }
        case SamplePath::Int16: {
            std::vector<int16_t> samples(2 * static_cast<size_t>(SIGNAL_FRAMES));
            for (size_t n = 0; n < static_cast<size_t>(SIGNAL_FRAMES); ++n) {
                samples[2 * n] = toInt16(signal.left[n]);
                samples[2 * n + 1] = toInt16(signal.right[n]);
            }
            inBlocks(blockFrames, pages, page, [&](size_t at, int32_t frames) {
                // Works in place on interleaved samples: frame n sits at 2n and 2n + 1, so the
                // frame offset is doubled while the count stays in frames.
                engine.processSamples16(&samples[2 * at], frames);
            });
            for (const int16_t x : samples) output.sample(x);
            break;
        }
    }
    return {output.value(), pages.value()};
}

std::string formatEntry(const Entry& e) {
    // Sixteen hex digits and the closing NUL. Leading zeros are kept, so every digest has the same
    // width.
    char digits[2][17];
    std::snprintf(digits[0], sizeof digits[0], "%016llx",
                  static_cast<unsigned long long>(e.digest.output));
    std::snprintf(digits[1], sizeof digits[1], "%016llx",
                  static_cast<unsigned long long>(e.digest.pages));
    return e.settings + " " + e.signal + " " + e.path + " " + digits[0] + " " + digits[1];
}

std::optional<Entry> parseEntry(const std::string& line) {
    if (line.empty() || line[0] == '#') return std::nullopt;
    std::istringstream in(line);
    Entry e;
    std::string output, pages;
    // A line with fewer than five fields counts as no entry, like a blank or # line. A digest that
    // does not start as a hex number, or does not fit 64 bits, makes stoull throw instead.
    if (!(in >> e.settings >> e.signal >> e.path >> output >> pages)) return std::nullopt;
    e.digest.output = std::stoull(output, nullptr, 16);
    e.digest.pages = std::stoull(pages, nullptr, 16);
    return e;
}

}  // namespace vambrix::golden
