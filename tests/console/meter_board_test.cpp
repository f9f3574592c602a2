// The audio path's hand-over to the console: a reader of the board sees
// every field of one post, never a mix of two; the ring passes whole
// blocks in order or drops them whole and counts them.
#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

#include "console/meter_board.h"
#include "console/sample_ring.h"

namespace vambrix::console {
namespace {

// Puts one number into each field it sets, so two fields that disagree show that a reader got
// parts of two posts. The numbers used here are far below 2^53, so the casts to double lose
// nothing and the reader can compare for equality.
BlockMeters postNumbered(uint64_t n) {
    BlockMeters meters;
    meters.inputFrames = meters.silentFrames = meters.refreshes = n;
    meters.agcGain = meters.finalLimiterGain = static_cast<double>(n);
    for (int b = 0; b < BANDS; ++b)
        meters.compressorGain[b] = meters.limiterGain[b] = static_cast<double>(n);
    meters.droppedFrames = meters.bandResets = n;
    return meters;
}

TEST(MeterBoard, AReaderNeverSeesTwoPostsMixed) {
    MeterBoard board;
    BlockMeters seen;
    EXPECT_FALSE(board.read(seen)) << "nothing posted yet";
    constexpr uint64_t POSTS = 200000;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (uint64_t n = 1; n <= POSTS; ++n) board.publish(postNumbered(n));
        done = true;
    });
    uint64_t reads = 0, last = 0;
    // The second condition keeps the reader going until one read has succeeded; without it a
    // writer that finished first would let the test pass with nothing checked.
    while (!done.load() || reads == 0) {
        if (!board.read(seen)) continue;
        ++reads;
        const uint64_t n = seen.inputFrames;
        // Equal numbers are allowed, since the reader may meet one post twice or skip some: 5, 5,
        // 9 passes, 9 then 5 fails.
        ASSERT_GE(n, last) << "posts come in order";
        last = n;
        const double x = static_cast<double>(n);
        ASSERT_EQ(seen.silentFrames, n);
        ASSERT_EQ(seen.refreshes, n);
        ASSERT_EQ(seen.agcGain, x);
        ASSERT_EQ(seen.finalLimiterGain, x);
        for (int b = 0; b < BANDS; ++b) {
            ASSERT_EQ(seen.compressorGain[b], x);
            ASSERT_EQ(seen.limiterGain[b], x);
        }
        ASSERT_EQ(seen.bandResets, n);
    }
    writer.join();
    // With the writer joined, nothing can disturb this read, so it must succeed and give the last
    // post.
    ASSERT_TRUE(board.read(seen));
    EXPECT_EQ(seen.inputFrames, POSTS);
}

TEST(SampleRing, BlocksPassWholeAndInOrderOrAreDroppedWhole) {
    SampleRing ring(10);
    const std::vector<float> block = {1, 2, 3, 4};
    EXPECT_TRUE(ring.push(block.data(), 4));
    EXPECT_TRUE(ring.push(block.data(), 4));
    EXPECT_FALSE(ring.push(block.data(), 4)) << "8 of 10 taken: a block of 4 does not fit";
    // Counts samples, not blocks: one refused push of 4 adds 4.
    EXPECT_EQ(ring.dropped(), 4u);
    float out[16] = {};
    // A pop need not follow block bounds: 3 of the 8 samples go, and 4, 1, 2, 3, 4 stay.
    ASSERT_EQ(ring.pop(out, 3), 3u);
    EXPECT_EQ(out[2], 3);
    // Wraps round the end of its storage.
    EXPECT_TRUE(ring.push(block.data(), 4));
    // Asks for more than there is and gets what is held: 5 left over plus the 4 just pushed.
    ASSERT_EQ(ring.pop(out, 16), 9u);
    const std::vector<float> expected = {4, 1, 2, 3, 4, 1, 2, 3, 4};
    EXPECT_EQ(std::vector<float>(out, out + 9), expected);
    EXPECT_EQ(ring.pop(out, 16), 0u);
}

TEST(SampleRing, AReaderOnAnotherThreadGetsEverySampleNotDropped) {
    // 1000 is no multiple of 64: 15 blocks take 960, a 16th does not fit, and blocks come to
    // straddle the end of the storage.
    SampleRing ring(1000);
    constexpr int BLOCKS = 20000, BLOCK = 64;
    std::atomic<bool> done{false};
    std::thread writer([&] {
        std::vector<float> block(BLOCK);
        for (int n = 0; n < BLOCKS; ++n) {
            std::iota(block.begin(), block.end(), static_cast<float>(n % 1000));
            ring.push(block.data(), block.size());
        }
        done = true;
    });
    std::vector<float> out(BLOCK);
    size_t received = 0, inBlock = 0;
    float first = 0;
    for (;;) {
        // Read before the pop on purpose. Read after it, the writer could push its last block
        // between an empty pop and the load, and the loop would end with samples still in the
        // ring.
        const bool finished = done.load();
        const size_t n = ring.pop(out.data(), out.size());
        for (size_t i = 0; i < n; ++i, ++received) {
            // Each block counts up from its first sample: a torn block
            // or one overwritten while read would break the count.
            if (inBlock == 0) first = out[i];
            ASSERT_EQ(out[i], first + static_cast<float>(inBlock));
            // The position carries over from one pop to the next, because a pop may end inside a
            // block.
            inBlock = (inBlock + 1) % BLOCK;
        }
        if (finished && n == 0) break;
    }
    writer.join();
    EXPECT_EQ(received + ring.dropped(), static_cast<size_t>(BLOCKS) * BLOCK);
}

}  // namespace
}  // namespace vambrix::console
