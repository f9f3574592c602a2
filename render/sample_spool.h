// Float frames kept on disk between two passes over them: an unnamed
// temporary file (made in the temporary folder and unlinked at once, so
// that nothing is left behind however the program ends).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace vambrix::tools {

class SampleSpool {
public:
    explicit SampleSpool(int channels);
    ~SampleSpool();
    SampleSpool(const SampleSpool&) = delete;
    SampleSpool& operator=(const SampleSpool&) = delete;

    void write(const float* interleaved, int64_t frames);
    int64_t frames() const { return frames_; }

    // Back to the first frame, for reading.
    void rewind();
    // Reads up to `frames`; returns how many (0 at the end).
    int64_t read(float* interleaved, int64_t frames);

private:
    std::FILE* file_ = nullptr;
    int channels_;
    int64_t frames_ = 0;
};

}  // namespace vambrix::tools
