// vambrix stream and the LV2 plug-in in the programs a station's chain is
// made of, started by the tests on this machine: Liquidsoap's pipe() and
// its ffmpeg LV2 filter, and a whole chain into an Icecast server on
// 127.0.0.1 with a listener. Every program runs in a process group of its
// own, within a time limit, and is gone when its test ends.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sndfile.h>

#include "engine/engine.h"
#include "renderer_fixture.h"
#include "stream_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/sanitizer_build.h"
#include "metering/loudness.h"

namespace vambrix::tools::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* LIQUIDSOAP = "/usr/bin/liquidsoap";
constexpr const char* ICECAST = "/usr/bin/icecast2";
constexpr const char* FFMPEG = "/usr/bin/ffmpeg";
constexpr const char* CURL = "/usr/bin/curl";
constexpr auto LIQUIDSOAP_LIMIT = 40s;
constexpr int RATE = 44100;
constexpr double STREAM_DELAY_SECONDS = static_cast<double>(ENGINE_LATENCY_FRAMES) / RATE;

#define REQUIRE_PROGRAM(path)                                                         \
    if (!std::filesystem::exists(path))                                                \
        GTEST_SKIP() << path << " is not installed (cmake/install-deps.sh installs it)"

std::vector<float> scaled(std::vector<float> samples, float gain) {
    for (float& s : samples) s *= gain;
    return samples;
}

void writeWav16(const std::string& path, const std::vector<float>& stereo) {
    writeAudio(path, {RATE, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo});
}

// The stream's output on a file, as floats.
std::vector<float> streamed(const std::string& file, const std::vector<std::string>& args) {
    const StreamRun run = runStream(readText(file), args);
    EXPECT_EQ(run.exitCode, 0) << run.errorText;
    writeText(file + ".streamed.wav", run.output);
    return readAudio(file + ".streamed.wav").samples;
}

// Samples as whole steps of 1/scale.
std::vector<float> steps(std::vector<float> samples, double scale) {
    for (float& s : samples) s = static_cast<float>(std::round(s * scale));
    return samples;
}

// How far into `haystack` the audio of `needle` starts, matched on the
// first stretch where the needle is not silent; -1 if it is not there.
int64_t offsetOf(const std::vector<float>& haystack, const std::vector<float>& needle) {
    constexpr size_t WINDOW = 256;
    size_t first = 0;
    while (first < needle.size() && needle[first] == 0.0f) ++first;
    if (first + WINDOW > needle.size()) return -1;
    for (size_t at = 0; at + WINDOW <= haystack.size(); ++at)
        if (std::equal(needle.begin() + static_cast<std::ptrdiff_t>(first),
                       needle.begin() + static_cast<std::ptrdiff_t>(first + WINDOW),
                       haystack.begin() + static_cast<std::ptrdiff_t>(at)))
            return static_cast<int64_t>(at) - static_cast<int64_t>(first);
    return -1;
}

// Checks that `actual` holds `expected` sample for sample from `offset`
// on, for at least `atLeast` stereo frames; a shorter tail may be cut.
void expectContains(const std::vector<float>& actual, const std::vector<float>& expected,
                    int64_t atLeast) {
    const int64_t offset = offsetOf(actual, expected);
    ASSERT_GE(offset, 0) << "the processed audio is not in the output";
    const auto common = std::min<int64_t>(static_cast<int64_t>(expected.size()),
                                          static_cast<int64_t>(actual.size()) - offset);
    EXPECT_GE(common / 2, atLeast);
    int64_t differing = 0;
    int64_t firstDiffering = -1;
    for (int64_t i = std::max<int64_t>(0, -offset); i < common; ++i)
        if (actual[static_cast<size_t>(offset + i)] != expected[static_cast<size_t>(i)]) {
            if (differing++ == 0) firstDiffering = i / 2;
        }
    EXPECT_EQ(differing, 0) << "of " << common << " samples, from frame " << firstDiffering
                            << " on; the processed audio starts at frame " << offset / 2
                            << " of " << actual.size() / 2;
}

std::string scriptHead() {
    return "settings.init.allow_root.set(true)\n"
           "settings.log.stdout.set(true)\n"
           "settings.log.file.set(false)\n";
}

std::string floatWavOutput(const std::string& path) {
    return "output.file(%ffmpeg(format=\"wav\", %audio(codec=\"pcm_f32le\")), \"" + path +
           "\", fallible=true, on_stop=shutdown, s)\n";
}

// Liquidsoap on the script; its log comes back in `log`.
class Liquidsoap {
public:
    Liquidsoap(const std::string& scriptPath, const std::string& script)
        : process_((writeText(scriptPath, script), std::vector<std::string>{LIQUIDSOAP, scriptPath})) {}
    // Its exit code; every process it started has ended with it.
    int finish(std::string& log) {
        const int code = process_.finish(LIQUIDSOAP_LIMIT);
        log = process_.output() + process_.errorText();
        EXPECT_TRUE(processGroupEnded(process_.group(), 5s)) << "a process was left behind";
        return code;
    }

private:
    ChildProcess process_;
};

class LiveHostsTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        writeText(path("Vambrix.in"), readText(defaultPresetPath()));
    }
    std::string stream() const { return std::string(VAMBRIX_BINARY) + " stream --no-dither"; }
};

TEST_F(LiveHostsTest, LiquidsoapsPipeGivesWhatTheStreamGives) {
    REQUIRE_PROGRAM(LIQUIDSOAP);
    const int64_t frames = 2 * RATE;
    writeWav16(path("in.wav"), programSignal(frames, 2));
    // Liquidsoap converts the file's samples on their way into the pipe
    // (16-bit steps of 1/32767 out of 1/32768): tee keeps what each
    // process it starts is given, for the reference.
    writeText(path("stream.sh"), "#!/bin/sh\nexec tee " + path("given") + ".$$ | " + stream() + "\n");
    std::filesystem::permissions(path("stream.sh"), std::filesystem::perms::owner_all);
    // The README's recipe: replay_delay keeps one process across the
    // track change (without it, Liquidsoap closes the process at the end
    // of the track and, on a loaded machine, can drop the last fraction of
    // a second it was still to read back). A second of silence after the
    // track lets all of it out before Liquidsoap stops.
    char replay[64];
    std::snprintf(replay, sizeof replay, ", replay_delay=%.4f", STREAM_DELAY_SECONDS);
    Liquidsoap liquidsoap(path("pipe.liq"),
                          scriptHead() + "s = sequence([once(single(\"" + path("in.wav") +
                              "\")), once(blank(duration=1.))])\n" + "s = pipe(process=\"" +
                              path("stream.sh") + "\"" + replay + ", s)\n" +
                              floatWavOutput(path("out.wav")));
    std::string log;
    ASSERT_EQ(liquidsoap.finish(log), 0) << log;
    // The process that was given the track (any other gets only a header).
    std::string given;
    uintmax_t largest = 0;
    for (const std::string& name : folderEntries())
        if (name.starts_with("given.") && std::filesystem::file_size(path(name)) > largest) {
            given = path(name);
            largest = std::filesystem::file_size(given);
        }
    ASSERT_GE(std::filesystem::file_size(given), static_cast<uintmax_t>(frames * 4)) << given;
    // Liquidsoap reads the 16-bit samples as steps of 1/32767.
    expectContains(steps(readAudio(path("out.wav")).samples, 32767.0),
                   steps(streamed(given, {"--no-dither"}), 32768.0), frames);
}

TEST_F(LiveHostsTest, LiquidsoapsFfmpegLv2FilterGivesWhatThePluginGives) {
    SKIP_IN_SANITIZED_BUILD("Liquidsoap's ffmpeg");
#if !defined(VAMBRIX_LV2_PATH)
    GTEST_SKIP() << "the LV2 plug-in is not built (VAMBRIX_BUILD_PLUGINS is off)";
#else
    REQUIRE_PROGRAM(LIQUIDSOAP);
    setenv("LV2_PATH", VAMBRIX_LV2_PATH, 1);
    const int64_t frames = 2 * RATE;
    writeWav16(path("in.wav"), programSignal(frames, 2));
    // Liquidsoap builds a filter description: the URI's colon is escaped.
    std::string uri = VAMBRIX_LV2_URI;
    uri.replace(uri.find(':'), 1, "\\\\:");
    Liquidsoap liquidsoap(
        path("lv2.liq"),
        scriptHead() + "s = sequence([once(single(\"" + path("in.wav") +
            "\")), once(blank(duration=1.))])\n" +
            // The stereo layout given here: this build's binding cannot map
            // an unset one.
            "raw = ffmpeg.raw.encode.audio(%ffmpeg(%audio.raw(channels=2, samplerate=44100)), s)\n"
            "def mkfilter(graph)\n"
            "  a = ffmpeg.filter.audio.input(graph, raw)\n"
            "  a = ffmpeg.filter.lv2(graph, [a], [], p=\"" + uri + "\")\n"
            "  ffmpeg.filter.audio.output(graph, a)\n"
            "end\n"
            "s = ffmpeg.raw.decode.audio(ffmpeg.filter.create(mkfilter))\n" +
            floatWavOutput(path("out.wav")));
    std::string log;
    ASSERT_EQ(liquidsoap.finish(log), 0) << log;
    // The plug-in from its live start, its delay kept (ffmpeg does not
    // compensate), as the VST gives it.
    const AudioData input = readAudio(path("in.wav"));
    expectContains(readAudio(path("out.wav")).samples, engineReference(input, path("Vambrix.in")),
                   frames);
#endif
}

struct PlaylistRun {
    double seconds = 0.0;
    double lufs = 0.0;
};

PlaylistRun measured(const std::string& file) {
    const AudioData audio = readAudio(file);
    LoudnessMeter meter(audio.channels, audio.sampleRate);
    meter.add(audio.samples.data(), static_cast<size_t>(audio.frames()));
    return {static_cast<double>(audio.frames()) / audio.sampleRate, meter.figures().integratedLufs};
}

// Seconds of the output that are not silent (the stream's silence is
// exactly 0 without dither).
double audibleSeconds(const std::string& file) {
    const AudioData audio = readAudio(file);
    int64_t audible = 0;
    for (int64_t i = 0; i < audio.frames(); ++i)
        audible += audio.samples[static_cast<size_t>(2 * i)] != 0.0f ||
                   audio.samples[static_cast<size_t>(2 * i + 1)] != 0.0f;
    return static_cast<double>(audible) / audio.sampleRate;
}

// The frames of 16-bit stereo WAV bytes that follow their data chunk's
// header, whatever length that header states (-1 without a data chunk).
int64_t stereo16Frames(const std::string& wav) {
    constexpr size_t RIFF_HEADER = 12, CHUNK_HEADER = 8;
    for (size_t at = RIFF_HEADER; at + CHUNK_HEADER <= wav.size();) {
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, sizeof size);
        if (wav.compare(at, 4, "data") == 0)
            return static_cast<int64_t>((wav.size() - at - CHUNK_HEADER) / 4);
        at += CHUNK_HEADER + size + (size & 1);
    }
    return -1;
}

// The index of the first sample that is not silent.
int64_t firstAudible(const std::vector<float>& samples) {
    int64_t at = 0;
    while (at < static_cast<int64_t>(samples.size()) && samples[static_cast<size_t>(at)] == 0.0f)
        ++at;
    return at;
}

// How many samples of `part` from `first` on `whole` holds unchanged when
// `part` starts at `offset` in it.
int64_t heldFrom(const std::vector<float>& part, const std::vector<float>& whole, int64_t offset,
                 int64_t first) {
    int64_t held = 0;
    while (first + held < static_cast<int64_t>(part.size()) &&
           offset + first + held < static_cast<int64_t>(whole.size()) &&
           part[static_cast<size_t>(first + held)] ==
               whole[static_cast<size_t>(offset + first + held)])
        ++held;
    return held;
}

TEST_F(LiveHostsTest, LiquidsoapPlaylistWithAndWithoutReplayDelay) {
    REQUIRE_PROGRAM(LIQUIDSOAP);
    const int64_t frames = 2 * RATE;
    const std::vector<float> loud = programSignal(frames, 2);
    writeWav16(path("a.wav"), loud);
    writeWav16(path("b.wav"), scaled(loud, 0.2f));
    std::vector<float> joined = readAudio(path("a.wav")).samples;
    const std::vector<float> second = readAudio(path("b.wav")).samples;
    joined.insert(joined.end(), second.begin(), second.end());
    writeWav16(path("ab.wav"), joined);
    streamed(path("ab.wav"), {"--no-dither"});
    const PlaylistRun reference = measured(path("ab.wav.streamed.wav"));

    // The README's recipe, and the same without replay_delay; a second of
    // silence after the tracks lets the last one out of the restarting run.
    char replay[64];
    std::snprintf(replay, sizeof replay, ", replay_delay=%.4f", STREAM_DELAY_SECONDS);
    // Each process of the restarting run keeps what it was given and what
    // it gave back.
    writeText(path("restart.sh"), "#!/bin/sh\ntee " + path("given") + ".$$ | " + stream() +
                                      " | tee " + path("gave") + ".$$\n");
    std::filesystem::permissions(path("restart.sh"), std::filesystem::perms::owner_all);
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"recipe", stream() + "\"" + replay}, {"restarting", path("restart.sh") + "\""}};
    for (const auto& [name, process] : runs) {
        const std::string tracks = "[once(single(\"" + path("a.wav") + "\")), once(single(\"" +
                                   path("b.wav") + "\"))" +
                                   (name == "recipe" ? "" : ", once(blank(duration=1.))") + "]";
        Liquidsoap liquidsoap(path(name + ".liq"),
                              scriptHead() + "s = sequence(" + tracks + ")\n" +
                                  "s = pipe(process=\"" + process + ", s)\n" +
                                  floatWavOutput(path(name + ".wav")));
        std::string log;
        ASSERT_EQ(liquidsoap.finish(log), 0) << name << "\n" << log;
    }
    // One process across both tracks: as long and as loud as the stream
    // over the two joined.
    const PlaylistRun recipe = measured(path("recipe.wav"));
    std::printf("recipe %.3f s %.2f LUFS, the stream over both %.3f s %.2f LUFS\n",
                recipe.seconds, recipe.lufs, reference.seconds, reference.lufs);
    EXPECT_NEAR(recipe.seconds, reference.seconds, 0.2);
    EXPECT_NEAR(recipe.lufs, reference.lufs, 0.5);

    // Restarted at every track, each track still comes out whole: every
    // process gives back all it was given, its look-ahead flushed before it
    // ends (the bytes the stream gives on the same input), and both tracks
    // went through processes of their own. Liquidsoap's recording holds
    // each process's audio unchanged from its start on; how much of the
    // tail Liquidsoap still reads back from a process it is closing is its
    // own real-time affair (all of it on an idle machine, up to the last
    // 0.2 s of a track seen on a loaded one), so only the first half of
    // each track has to be there.
    const std::vector<float> recording = steps(readAudio(path("restarting.wav")).samples, 32767.0);
    size_t givenBytes = 0;
    int tracksHeard = 0;
    for (const std::string& name : folderEntries()) {
        if (!name.starts_with("given.")) continue;
        const std::string given = readText(path(name));
        const std::string gaveFile = path("gave" + name.substr(std::string("given").size()));
        const std::string gave = readText(gaveFile);
        givenBytes += given.size();
        EXPECT_TRUE(gave == runStream(given, {"--no-dither"}).output)
            << name << ": the process gave " << gave.size()
            << " bytes, not what the stream gives on its input";
        writeText(gaveFile + ".wav", gave);
        // All of it, and the look-ahead flushed after it (a process given
        // no audio gives only the header).
        const int64_t givenFrames = stereo16Frames(given);
        EXPECT_EQ(readAudio(gaveFile + ".wav").frames(),
                  givenFrames > 0 ? givenFrames + ENGINE_LATENCY_FRAMES : 0)
            << name;
        if (audibleSeconds(gaveFile + ".wav") == 0.0) continue;
        ++tracksHeard;
        const std::vector<float> processed = steps(readAudio(gaveFile + ".wav").samples, 32768.0);
        const int64_t offset = offsetOf(recording, processed);
        ASSERT_GE(offset, 0) << name << ": the process's audio is not in the recording";
        const int64_t audible = firstAudible(processed);
        const int64_t held = heldFrom(processed, recording, offset, audible);
        const int64_t gaveSamples = static_cast<int64_t>(processed.size()) - audible;
        std::printf("%s: %.3f s of the %.3f s it gave recorded unchanged\n", name.c_str(),
                    static_cast<double>(held) / (2 * RATE),
                    static_cast<double>(gaveSamples) / (2 * RATE));
        EXPECT_GE(held, gaveSamples / 2) << name;
    }
    EXPECT_GE(givenBytes, static_cast<size_t>(2 * frames * 4));
    EXPECT_EQ(tracksHeard, 2);
}

// Mean power of each 50 ms block, in dB.
std::vector<double> blockLevels(const AudioData& audio) {
    const int64_t block = audio.sampleRate / 20;
    std::vector<double> levels;
    for (int64_t first = 0; first + block <= audio.frames(); first += block) {
        double power = 1e-12;
        for (int64_t i = first * audio.channels; i < (first + block) * audio.channels; ++i)
            power += static_cast<double>(audio.samples[static_cast<size_t>(i)]) *
                     audio.samples[static_cast<size_t>(i)] / static_cast<double>(block);
        levels.push_back(10.0 * std::log10(power));
    }
    return levels;
}

// The loudness of the stretch of `processed` that `heard` was recorded
// from: the block offset whose levels follow the recording's best.
double loudnessOfHeardStretch(const AudioData& heard, const AudioData& processed) {
    const std::vector<double> h = blockLevels(heard), p = blockLevels(processed);
    size_t best = 0;
    double bestError = INFINITY;
    for (size_t at = 0; at + h.size() <= p.size(); ++at) {
        double error = 0.0;
        for (size_t i = 0; i < h.size(); ++i) error += (h[i] - p[at + i]) * (h[i] - p[at + i]);
        if (error < bestError) bestError = error, best = at;
    }
    const size_t first = best * static_cast<size_t>(processed.sampleRate / 20 * processed.channels);
    const size_t frames = std::min(static_cast<size_t>(heard.frames()),
                                   static_cast<size_t>(processed.frames()) - first / 2);
    LoudnessMeter meter(processed.channels, processed.sampleRate);
    meter.add(processed.samples.data() + first, frames);
    return meter.figures().integratedLufs;
}

// The server's own folder: Icecast refuses to run as root unless it
// changes to another user, who must be able to write its logs.
class IcecastFolder {
public:
    IcecastFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vambrix-icecast-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
        folder_ = pattern;
        std::filesystem::create_directory(folder_ / "log");
        chmod(folder_.c_str(), 0755);
        chmod((folder_ / "log").c_str(), 0777);
    }
    ~IcecastFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    std::string path(const std::string& name) const { return (folder_ / name).string(); }

private:
    std::filesystem::path folder_;
};

std::string icecastConfig(const IcecastFolder& folder, int port) {
    std::string config =
        "<icecast>\n"
        "  <location>test</location><admin>test@127.0.0.1</admin>\n"
        "  <limits><clients>4</clients><sources>1</sources></limits>\n"
        "  <authentication><source-password>streampass</source-password>\n"
        "    <admin-user>admin</admin-user><admin-password>adminpass</admin-password></authentication>\n"
        "  <hostname>127.0.0.1</hostname>\n"
        "  <listen-socket><port>" + std::to_string(port) + "</port>"
        "<bind-address>127.0.0.1</bind-address></listen-socket>\n"
        "  <paths><logdir>" + folder.path("log") + "</logdir>"
        "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
        "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
        "<loglevel>2</loglevel></logging>\n";
    if (geteuid() == 0)
        config += "  <security><changeowner><user>nobody</user><group>nogroup</group></changeowner></security>\n";
    return config + "</icecast>\n";
}

std::string fetch(const std::string& url, const std::string& seconds) {
    ChildProcess curl({CURL, "-s", "--max-time", seconds, url});
    curl.finish(10s);
    return curl.output();
}

// True once `text` shows up in what `url` serves, within the limit.
bool waitFor(const std::string& url, const std::string& text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (fetch(url, "1").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

TEST_F(LiveHostsTest, AChainIntoIcecastReachesAListenerProcessed) {
    REQUIRE_PROGRAM(ICECAST);
    REQUIRE_PROGRAM(FFMPEG);
    REQUIRE_PROGRAM(CURL);
    const IcecastFolder folder;
    const int port = vambrix::testing::freeLoopbackPort();
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    writeText(folder.path("icecast.xml"), icecastConfig(folder, port));
    ChildProcess server({ICECAST, "-c", folder.path("icecast.xml")});
    ASSERT_TRUE(waitFor(base + "/status-json.xsl", "icestats", 10s)) << server.errorText();

    // Quiet music, so that the processed level is far from the input's.
    writeWav16(path("in.wav"), scaled(programSignal(10 * RATE, 2), 0.1f));
    ChildProcess source({"/bin/sh", "-c",
                         std::string(FFMPEG) + " -nostdin -loglevel error -re -i '" + path("in.wav") +
                             "' -f wav - | " + VAMBRIX_BINARY + " stream | " + FFMPEG +
                             " -nostdin -loglevel error -f wav -i - -c:a libmp3lame -b:a 128k "
                             "-content_type audio/mpeg -f mp3 icecast://source:streampass@127.0.0.1:" +
                             std::to_string(port) + "/live.mp3"});
    ASSERT_TRUE(waitFor(base + "/status-json.xsl", "live.mp3", 10s)) << source.errorText();
    // The server's burst and then real time: a few seconds.
    ChildProcess listener({CURL, "-s", "--max-time", "4", "-o", path("heard.mp3"), base + "/live.mp3"});
    listener.finish(10s);

    // The chain and the server end on SIGTERM, every process of them.
    source.signalGroup(SIGTERM);
    server.signal(SIGTERM);
    source.wait(10s);
    server.wait(10s);
    EXPECT_TRUE(processGroupEnded(source.group(), 5s));
    EXPECT_TRUE(processGroupEnded(server.group(), 5s));
    EXPECT_NE(source.errorText().find("vambrix stream: stopped by SIGTERM"), std::string::npos)
        << source.errorText();

    ChildProcess decode({FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i", path("heard.mp3"),
                         "-c:a", "pcm_f32le", path("heard.wav")});
    ASSERT_EQ(decode.finish(20s), 0) << decode.errorText();
    const PlaylistRun heard = measured(path("heard.wav"));
    EXPECT_GT(heard.seconds, 2.0);
    streamed(path("in.wav"), {});
    // The processed file through the same encoder (whose low-pass takes
    // about half a LU off this material), and the recording measured
    // against the same stretch of it: the AGC rises over the quiet input.
    ChildProcess encode({FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i",
                         path("in.wav.streamed.wav"), "-c:a", "libmp3lame", "-b:a", "128k",
                         path("processed.mp3")});
    ASSERT_EQ(encode.finish(20s), 0) << encode.errorText();
    ChildProcess decodeProcessed({FFMPEG, "-nostdin", "-loglevel", "error", "-y", "-i",
                                  path("processed.mp3"), "-c:a", "pcm_f32le", path("processed.wav")});
    ASSERT_EQ(decodeProcessed.finish(20s), 0) << decodeProcessed.errorText();
    const double processed = loudnessOfHeardStretch(readAudio(path("heard.wav")),
                                                    readAudio(path("processed.wav")));
    const double input = measured(path("in.wav")).lufs;
    std::printf("heard %.2f s at %.2f LUFS; that stretch of the processed file, encoded alike, "
                "%.2f LUFS; the whole processed file %.2f LUFS, its input %.2f LUFS\n",
                heard.seconds, heard.lufs, processed, measured(path("in.wav.streamed.wav")).lufs,
                input);
    EXPECT_NEAR(heard.lufs, processed, 0.3) << "input " << input;
    EXPECT_GT(std::fabs(processed - input), 6.0) << "the test's input must differ from the processed";
}

}  // namespace
}  // namespace vambrix::tools::test
