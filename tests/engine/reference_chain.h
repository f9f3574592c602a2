// A second, deliberately plain account of the signal chain, written step by
// step from the documented arithmetic (every order, grouping and comparison)
// with no code shared with the engine. The engine must give the same bits.
#pragma once

#include <cstdint>

#include "engine/engine_params.h"

namespace vambrix::reference {

struct Biquad2 {  // direct form II: w0 newest
    double w0 = 0, w1 = 0, w2 = 0;
};
struct Df1Second {
    double x0 = 0, x1 = 0, x2 = 0, y0 = 0, y1 = 0, y2 = 0;
};
struct Df1First {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
struct Hold {
    double a = 0, b = 0;
    int32_t ageA = 0, ageB = 0;
};
struct BandLimiter {
    Hold hold;
    double smoothA = 0, smoothB = 0, gain = 0;
};
struct FinalChannel {
    Hold hold;
    double gain = 0;
    double smooth[4] = {0, 0, 0, 0};
};

struct Chain {
    // input stage
    int32_t noiseIndex = 0;
    double meanSqL = 1.0, meanSqR = 1.0, agcGain = 1.0;
    // 15 kHz low-pass and crossover
    Df1Second stSecond[2][3];
    Df1First stFirst[2];
    Biquad2 lp53, hp92[2], lp153[2], hp260[2], lp760[2], hp1300[2], lp3900[2], hp6400[2];
    double line[9][2205] = {};
    int32_t writePos = 2204, readPos = 0, tap[3] = {0, 0, 0};
    // compressors
    double power[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t holdCount[5] = {0, 0, 0, 0, 0};
    double compLevel[5] = {1, 1, 1, 1, 1};
    double compGain[5] = {0, 0, 0, 0, 0};
    Hold levelHold[2];
    double compLevelSmooth[2] = {1, 1};
    double gainAverage[3] = {1, 1, 1};
    // band limiters
    double ring[9][88] = {};
    int32_t limWrite = 0, limRead = 0, band5Detect = 0;
    BandLimiter limiter[8];
    // output stage
    double prevL = 0, prevR = 0;
    double finalRing[2][44] = {};
    int32_t finalWrite = 0, finalRead = 0;
    FinalChannel fin[2];
    double finalAverage = 0, gatePower = 0, gateLevel = 0;
};

struct Output {
    double left, right;
    // The frame's output could not be held as a finite float: it was
    // given as 0 and the chain started afresh.
    bool silenced = false;
};

// One frame, steps 2 to 11, of input samples already widened to double,
// with the engine's guard against values that are not finite.
Output runFrame(Chain& c, const EngineParams& p, double inL, double inR);

}  // namespace vambrix::reference
