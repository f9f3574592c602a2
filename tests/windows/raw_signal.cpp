/*
 * Moves whole signals between files and memory as flat float arrays in the machine's own byte
 * order, the channels interleaved. Both functions report failure only by exception, and both close
 * the file before they throw about its contents.
 */
#include "tests/windows/raw_signal.h"

#include <cstdio>
#include <stdexcept>
#include <string>

namespace vambrix::testing {
namespace {

constexpr size_t CHANNELS = 2;
constexpr size_t CHUNK_SAMPLES = 4096;

}  // namespace

std::vector<float> readRawSignal(const char* file) {
    std::FILE* in = std::fopen(file, "rb");
    if (in == nullptr) throw std::runtime_error(std::string("cannot open ") + file);
    std::vector<float> samples;
    float chunk[CHUNK_SAMPLES];
    size_t got = 0;
    // A return of 0 means end of file or a failed read alike, so ferror decides which, and must be
    // asked before fclose ends the stream.
    while ((got = std::fread(chunk, sizeof(float), CHUNK_SAMPLES, in)) > 0) {
        samples.insert(samples.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(in) != 0;
    std::fclose(in);
    if (failed) throw std::runtime_error(std::string("cannot read ") + file);
    // Five samples, say, leave one over: 5 / 2 names frame 2, counted from 0.
    if (samples.size() % CHANNELS != 0) {
        throw std::runtime_error(std::string(file) + " ends inside frame " +
                                 std::to_string(samples.size() / CHANNELS) +
                                 " (a stereo frame is 8 bytes)");
    }
    return samples;
}

void writeRawSignal(const char* file, const std::vector<float>& samples) {
    std::FILE* out = std::fopen(file, "wb");
    if (out == nullptr) throw std::runtime_error(std::string("cannot create ") + file);
    const size_t written = std::fwrite(samples.data(), sizeof(float), samples.size(), out);
    // fclose stands first so that the file is closed even after a short write; it can also fail
    // itself, when the last buffered samples do not reach the disk.
    if (std::fclose(out) != 0 || written != samples.size()) {
        throw std::runtime_error(std::string("cannot write ") + file);
    }
}

}  // namespace vambrix::testing
