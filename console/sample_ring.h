// Interleaved samples from the audio path to one reader thread: a ring of
// fixed size made before the audio starts. The writer never waits: a block
// that does not fit is dropped whole (so frames stay whole) and counted.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vambrix::console {

class SampleRing {
public:
    explicit SampleRing(size_t capacity) : samples_(capacity) {}

    // Writer side: the whole block, or nothing (false) when it does not fit.
    bool push(const float* samples, size_t count) noexcept {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        const uint64_t tail = tail_.load(std::memory_order_acquire);
        const size_t room = samples_.size() - static_cast<size_t>(head - tail);
        if (count > room) {
            dropped_.fetch_add(count, std::memory_order_relaxed);
            return false;
        }
        copyIn(head, samples, count);
        head_.store(head + count, std::memory_order_release);
        return true;
    }

    // Reader side: up to `count` samples into `out`; the number read.
    size_t pop(float* out, size_t count) noexcept {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        const size_t taken = std::min(static_cast<size_t>(head - tail), count);
        for (size_t i = 0; i < taken; ++i) out[i] = samples_[(tail + i) % samples_.size()];
        tail_.store(tail + taken, std::memory_order_release);
        return taken;
    }

    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    void copyIn(uint64_t head, const float* samples, size_t count) noexcept {
        const size_t start = static_cast<size_t>(head % samples_.size());
        const size_t first = std::min(count, samples_.size() - start);
        std::copy(samples, samples + first, samples_.begin() + static_cast<std::ptrdiff_t>(start));
        std::copy(samples + first, samples + count, samples_.begin());
    }

    std::vector<float> samples_;
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace vambrix::console
