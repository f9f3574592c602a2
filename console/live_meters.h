// The console's meters of the stream: the audio path hands over its
// samples (through rings) and the engine's gains (through the board) once
// per block and goes on; a meter thread of its own measures levels and
// loudness from them, and the server reads what it measured.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "console/meter_board.h"
#include "console/sample_ring.h"

namespace vambrix::console {

inline constexpr int MAX_METER_CHANNELS = 2;

// Levels of one side (the input or the output) over the last 100 ms of
// stream time, and its loudness. Decibels; -inf for silence.
struct SideReading {
    double peakDb[MAX_METER_CHANNELS];
    double rmsDb[MAX_METER_CHANNELS];
    double momentaryLufs;
    double shortTermLufs;
    double integratedLufs;
    double truePeakDb;  // the largest in the last 100 ms
};

struct LiveReading {
    bool started = false;  // a block has been posted
    int channels = 0;
    int rate = 0;
    BlockMeters block;
    SideReading input{}, output{};
    uint64_t samplesDropped = 0;  // samples the meter thread did not keep up with
    int64_t lastRefreshMs = 0;    // wall time the meter thread saw the last refresh
    // Windows of 100 ms whose output true peak went over the ceiling, and
    // the output frames measured when the last one ended.
    uint64_t windowsOverCeiling = 0;
    uint64_t lastOverAt = 0;
    uint64_t outputFrames = 0;
};

// One short-term loudness of the output per second of stream time, the
// last hour of them.
inline constexpr size_t HISTORY_SECONDS = 3600;

class LiveMeters {
public:
    // `channels` (1 or 2) at `rate` on both sides; the rings hold
    // `ringSeconds` of audio each.
    LiveMeters(int channels, int rate, double ringSeconds = 2.0);
    ~LiveMeters();
    LiveMeters(const LiveMeters&) = delete;
    LiveMeters& operator=(const LiveMeters&) = delete;

    // The output's true-peak level the alarm watches (dBTP).
    void setCeiling(double dbtp) { ceilingDb_ = dbtp; }

    // The audio path: copies, never waits.
    void postInput(const float* interleaved, size_t frames) noexcept;
    void postOutput(const float* interleaved, size_t frames) noexcept;
    void postBlock(const BlockMeters& meters) noexcept { board_.publish(meters); }

    // The meter thread. stop() joins it; the destructor stops it too.
    void start();
    void stop();

    LiveReading reading() const;
    std::vector<double> history() const;  // oldest first, LUFS (-inf: silence)

    // Measures what the rings hold now, on the caller's thread (the meter
    // thread's work, for a caller that runs no thread).
    void measureNow();

private:
    struct Side;

    void run();

    int channels_;
    int rate_;
    MeterBoard board_;
    SampleRing inputRing_, outputRing_;
    std::unique_ptr<Side> input_, output_;
    std::vector<float> scratch_;

    mutable std::mutex mutex_;  // the meter thread and the server; never the audio path
    LiveReading reading_;
    std::deque<double> history_;
    uint64_t historyFrames_ = 0;
    uint64_t lastRefreshes_ = 0;
    uint64_t outputFrames_ = 0, windowsOver_ = 0, lastOverAt_ = 0;
    double ceilingDb_ = 0.0;

    std::mutex measuring_;
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace vambrix::console
