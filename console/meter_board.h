// What the audio path hands the console once per block, and the board it
// is posted on: a sequence counter around plain words, so that the audio
// path never waits for a reader and a reader never sees half a block's
// values (it reads again instead).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/engine_params.h"

namespace vambrix::console {

struct BlockMeters {
    uint64_t inputFrames = 0;    // stream time, in frames at the input's rate
    uint64_t silentFrames = 0;   // input frames of silence up to now, unbroken
    uint64_t refreshes = 0;      // settings refreshes the engine has made
    double agcGain = 1.0;        // factors, as the engine holds them
    double compressorGain[BANDS] = {1.0, 1.0, 1.0, 1.0, 1.0};
    double limiterGain[BANDS] = {1.0, 1.0, 1.0, 1.0, 1.0};
    double finalLimiterGain = 1.0;
    uint64_t droppedFrames = 0;  // frames the engine could not compute
    uint64_t bandResets = 0;     // settings changes that restarted the bands
};

class MeterBoard {
public:
    // The one writer (the audio path): no lock, no allocation, no call out.
    void publish(const BlockMeters& meters) noexcept {
        std::array<uint64_t, WORDS> words{};
        std::memcpy(words.data(), &meters, sizeof meters);
        // Each word a release store: a reader that sees a word of this
        // post sees the odd count before it, and reads again.
        const uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        for (size_t i = 0; i < WORDS; ++i) words_[i].store(words[i], std::memory_order_release);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    // Any number of readers. False when nothing has been posted yet.
    bool read(BlockMeters& meters) const noexcept {
        std::array<uint64_t, WORDS> words{};
        for (;;) {
            const uint64_t before = sequence_.load(std::memory_order_acquire);
            if (before == 0) return false;
            if (before % 2 != 0) continue;  // a post under way
            // Acquire loads: the count's second load cannot move before
            // them.
            for (size_t i = 0; i < WORDS; ++i)
                words[i] = words_[i].load(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) break;
        }
        std::memcpy(static_cast<void*>(&meters), words.data(), sizeof meters);
        return true;
    }

private:
    static_assert(std::is_trivially_copyable_v<BlockMeters>);
    static_assert(sizeof(BlockMeters) % sizeof(uint64_t) == 0);
    static constexpr size_t WORDS = sizeof(BlockMeters) / sizeof(uint64_t);

    std::atomic<uint64_t> sequence_{0};
    std::array<std::atomic<uint64_t>, WORDS> words_{};
};

}  // namespace vambrix::console
