/*
 * Runs a five-band stereo processor one frame at a time, keeping its memory in the caller's Chain.
 * A slow gain control feeds a split into nine signals (a mono low band, then left and right of
 * four more), which are compressed, limited, mixed and limited once more. Gains are worked out
 * while the sound waits in delay lines. The step order matters: the limiters read at readPos
 * before advanceLines moves it, and mix reads at the limRead they set. The gate level measured on
 * the output steers the next frame's compressors.
 */
#include "tests/engine/reference_chain.h"

#include <cmath>

namespace vambrix::reference {
namespace {

const double NOISE[32] = {-0.1227, -0.0034, -0.5721, 0.287,   -0.3599, 0.9202,  0.4533,  -0.1761,
                          0.4891,  -0.4641, -0.1202, 0.8668,  0.3667,  -0.5749, 0.6785,  0.2576,
                          -0.7325, -0.5857, 0.2144,  0.2598,  -0.259,  0.1503,  -0.0972, -0.9122,
                          -0.9456, -0.3746, -0.9743, -0.2321, 0.3662,  -0.8143, -0.9293, 0.2248};

// Each row is b0 (serving as b2 too), b1, a1, a2. The feedback terms are subtracted here, while
// those in Coefs are added.
const double ST[3][4] = {{0.433380126953125, 0.765960693359375, 0.13653564453125, 0.49615478515625},
                         {0.76556396484375, 1.11492919921875, 0.816986083984375, 0.829071044921875},
                         {0.90740966796875, 1.1953125, 1.05001831054688, 0.9600830078125}};

// Gain at zero frequency is (b0 + b1 + b2) / (1 - a1 - a2): about 1 for the LP sets, about 0 for
// the HP sets.
struct Coefs {
    double b0, b1, b2, a1, a2;
};
const Coefs LP53 = {1.41803175210953e-05, 2.83587723970413e-05, 1.41803175210953e-05,
                    1.98932106234133, -0.989377779886127};
const Coefs HP92 = {0.990774221718311, -1.98154844157398, 0.990774221718311, 1.98146332427859,
                    -0.981633558869362};
const Coefs LP153 = {0.000116989016532898, 0.000233978033065796, 0.000116989016532898,
                     1.96917421929538, -0.969642175361514};
const Coefs HP260 = {0.974146159365773, -1.94829231873155, 0.974146159365773, 1.94762378744781,
                     -0.948960851877928};
const Coefs LP760 = {0.00272047519683838, 0.00544095039367676, 0.00272047519683838,
                     1.84713382460177, -0.858015725389123};
const Coefs HP1300 = {0.877215446904302, -1.75443089194596, 0.877215446904302, 1.73929759114981,
                      -0.769564192742109};
const Coefs LP3900 = {0.0547871151939034, 0.109574230387807, 0.0547871151939034,
                      1.23751658201218, -0.456665041856468};
const Coefs HP6400 = {0.51706931181252, -1.03413862269372, 0.51706931181252, 0.785455784760416,
                      -0.282821461558342};

// The history shifts oldest first, or w1 would be lost before reaching w2. Each call advances the
// filter one sample, so a Biquad2 serves one signal, once a frame.
double section(Biquad2& s, const Coefs& k, double u) {
    s.w2 = s.w1;
    s.w1 = s.w0;
    s.w0 = k.a1 * s.w1 + k.a2 * s.w2 + u;
    return k.b0 * s.w0 + k.b1 * s.w1 + k.b2 * s.w2;
}

// Three second-order sections and a first-order one in series, each output passed on through u.
double lowpass15k(Chain& c, int ch, double u) {
    for (int i = 0; i < 3; ++i) {
        Df1Second& s = c.stSecond[ch][i];
        s.x2 = s.x1;
        s.x1 = s.x0;
        s.x0 = u;
        s.y2 = s.y1;
        s.y1 = s.y0;
        s.y0 = ST[i][0] * s.x0 + ST[i][1] * s.x1 + ST[i][0] * s.x2 - ST[i][2] * s.y1 -
               ST[i][3] * s.y2;
        u = s.y0;
    }
    Df1First& f = c.stFirst[ch];
    f.x1 = f.x0;
    f.x0 = u;
    f.y1 = f.y0;
    f.y0 = 0.333984375 * f.x0 + 0.333984375 * f.x1 + 0.332000732421875 * f.y1;
    return f.y0;
}

// Two peak holds in series. Each takes an equal or higher value at once; otherwise it keeps its
// own for window calls and then takes whatever comes. With window 88, a peak followed by lower
// values is replaced on the 89th call after it. The second stage bridges the moment the first
// drops to a low sample.
void holdStages(Hold& h, double m, int32_t window, bool floored, double floor) {
    h.ageA = h.ageA + 1;
    if (m >= h.a || h.ageA > window) {
        h.a = m;
        h.ageA = 0;
    }
    // Applied before the second stage reads h.a, so with a constant floor b ends at or above it
    // too, and a positive threshold equal to the floor divided by b is at most 1.
    if (floored && h.a < floor) h.a = floor;
    h.ageB = h.ageB + 1;
    if (h.a >= h.b || h.ageB > window) {
        h.b = h.a;
        h.ageB = 0;
    }
}

void inputStage(Chain& c, const EngineParams& p, double inL, double inR, double& splitL,
                double& splitR, double& inputL, double& inputR) {
    c.noiseIndex = c.noiseIndex + 1;
    if (c.noiseIndex == 32) c.noiseIndex = 0;
    const double z = 1e-10 * NOISE[c.noiseIndex];
    inputL = inL + z;
    inputR = inR + z;
    // 882000 is 20 * 44100, which turns the release factor per frame into decibels per second. A
    // rate within 0.01 of 0.5 pins the gain at 1: a factor of 1.000001305 gives about 0.4999. The
    // steps below may still move the gain, but it is reset here before its next use.
    const double r = std::log10(p.AGC_release) * 882000;
    if (std::fabs(r - 0.5) < 0.01) c.agcGain = 1.0;
    splitL = inputL * p.in_drive * c.agcGain;
    splitR = inputR * p.in_drive * c.agcGain;
    c.meanSqL = inputL * inputL + (c.meanSqL - inputL * inputL) * p.AGC_detect_time;
    c.meanSqR = inputR * inputR + (c.meanSqR - inputR * inputR) * p.AGC_detect_time;
    const double level = std::sqrt(c.meanSqL + c.meanSqR);
    if (level * c.agcGain > p.AGC_threshold) c.agcGain = c.agcGain * p.AGC_attack;
    // Below the gate the gain stands still, so near silence is not pulled up.
    if (level * c.agcGain < p.AGC_threshold && level * c.agcGain > p.AGC_threshold_gate) {
        c.agcGain = c.agcGain * p.AGC_release;
    }
    if (c.agcGain > p.AGC_maxamp) c.agcGain = p.AGC_maxamp;
}

void splitStage(Chain& c, const EngineParams& p, double l, double r, double band[9]) {
    if (p.StFilter > 0.5) {
        l = lowpass15k(c, 0, l);
        r = lowpass15k(c, 1, r);
    }
    const double S = l + r;
    const double D = l - r;
    band[0] = section(c.lp53, LP53, S / 2);
    const double widths[4] = {p.stereo_b2, p.stereo_b3, p.stereo_b4, p.stereo_b5};
    double in[4][2];
    for (int k = 0; k < 4; ++k) {
        // Width 1 gives back l and r, width 0 their mean on both sides. With l 0.8, r 0.2 and
        // width 0.5 the sides become 0.65 and 0.35.
        in[k][0] = (S + D * widths[k]) / 2;
        in[k][1] = (S - D * widths[k]) / 2;
    }
    for (int ch = 0; ch < 2; ++ch) {
        band[1 + ch] = section(c.lp153[ch], LP153, section(c.hp92[ch], HP92, in[0][ch]));
        band[3 + ch] = section(c.lp760[ch], LP760, section(c.hp260[ch], HP260, in[1][ch]));
        band[5 + ch] = section(c.lp3900[ch], LP3900, section(c.hp1300[ch], HP1300, in[2][ch]));
        band[7 + ch] = section(c.hp6400[ch], HP6400, in[3][ch]);
    }
    // readPos is one slot past writePos on the ring of 2205, so a sample stored now is read 2204
    // frames later, about 50 ms at 44100 frames a second.
    for (int i = 0; i < 9; ++i) c.line[i][c.writePos] = band[i];
}

// Gives each band one gain for both its sides: averaged power, coupling between bands, hold and
// release, then threshold over level. Bands 1 and 2 are measured on the newest sample, the others
// at their taps.
void compressors(Chain& c, const EngineParams& p) {
    const double detect[5] = {p.b1_detect_time, p.b2_detect_time, p.b3_detect_time,
                              p.b4_detect_time, p.b5_detect_time};
    const double T[5] = {p.b1_threshold, p.b2_threshold, p.b3_threshold, p.b4_threshold,
                         p.b5_threshold};
    const double R[5] = {p.b1_release, p.b2_release, p.b3_release, p.b4_release, p.b5_release};
    const int32_t H[5] = {p.Compressor1Hold, p.Compressor2Hold, p.Compressor3Hold,
                          p.Compressor4Hold, p.Compressor5Hold};
    const double V[3] = {p.b3_gain_average_t, p.b4_gain_average_t, p.b5_gain_average_t};
    const double smoothCoef = std::exp(-120.0 / 44100);

    double x[9];
    x[0] = c.line[0][c.writePos];
    x[1] = c.line[1][c.writePos];
    x[2] = c.line[2][c.writePos];
    for (int i = 3; i < 9; ++i) x[i] = c.line[i][c.tap[(i - 3) / 2]];
    for (int i = 0; i < 9; ++i) {
        // (i + 1) / 2 maps signals to bands: 0 to 0, 1 and 2 to 1, and so on up to 7 and 8 to 4.
        const double t = detect[(i + 1) / 2];
        c.power[i] = x[i] * x[i] + (c.power[i] - x[i] * x[i]) * t;
    }
    double L[5];
    L[0] = std::sqrt(c.power[0]);
    for (int b = 1; b < 5; ++b) L[b] = std::sqrt(c.power[2 * b - 1] + c.power[2 * b]);

    double E[5];
    // Coupling keeps the largest contribution, not the sum. In the Coupling names the first digit
    // is the source band and the second the band raised.
    const auto raise = [](double& e, double product) {
        if (product > e) e = product;
    };
    E[0] = L[0];
    raise(E[0], p.Coupling21 * L[1]);
    raise(E[0], p.Coupling31 * L[2]);
    raise(E[0], p.Coupling41 * L[3]);
    E[1] = L[1];
    raise(E[1], p.Coupling32 * L[2]);
    raise(E[1], p.Coupling42 * L[3]);
    E[2] = L[2];
    raise(E[2], p.Coupling23 * L[1]);
    raise(E[2], p.Coupling43 * L[3]);
    E[3] = L[3];
    raise(E[3], p.Coupling24 * L[1]);
    raise(E[3], p.Coupling34 * L[2]);
    E[4] = L[4];
    raise(E[4], p.Coupling25 * L[1]);
    raise(E[4], p.Coupling35 * L[2]);
    raise(E[4], p.Coupling45 * L[3]);

    // The hold of 2205 frames outlasts the 2204-frame delay, so a peak still counts when its sound
    // reaches readPos.
    holdStages(c.levelHold[0], E[0], 2205, false, 0);
    holdStages(c.levelHold[1], E[1], 2205, false, 0);

    double coef[5];
    for (int b = 0; b < 5; ++b) {
        if (b >= 2) {
            // Still last frame's gain; it is rewritten at the end of this function.
            const double G = c.compGain[b];
            c.gainAverage[b - 2] = G + (c.gainAverage[b - 2] - G) * V[b - 2];
        }
        if (c.holdCount[b] > H[b]) {
            coef[b] = R[b];
        } else {
            // A coefficient of 1 freezes the level. With H[b] 2, counts 0, 1 and 2 are frozen and
            // release starts at 3.
            coef[b] = 1.0;
            // Stopping here avoids signed overflow and lets a hold of 2147483647 never run out.
            if (c.holdCount[b] < 2147483647) c.holdCount[b] = c.holdCount[b] + 1;
        }
        // Replaces hold and release while the last output was below the gate; the attack tests
        // below override it in turn.
        if (c.gateLevel < p.bx_threshold_gate) coef[b] = p.bx_release_gate;
        if (b < 2) {
            if (c.levelHold[b].b > c.compLevel[b]) {
                coef[b] = smoothCoef;
                c.holdCount[b] = 0;
            }
        } else if (c.gainAverage[b - 2] > c.compGain[b] || E[b] > c.compLevel[b]) {
            // The level jumps to E[b], on a rise but also when the gain is below its running
            // average, so a brief dip in gain ends as soon as E[b] falls.
            coef[b] = 0.0;
            c.holdCount[b] = 0;
        }
    }
    for (int b = 0; b < 2; ++b) {
        c.compLevel[b] = c.levelHold[b].b + (c.compLevel[b] - c.levelHold[b].b) * coef[b];
    }
    for (int b = 0; b < 2; ++b) {
        if (c.compLevel[b] < T[b]) c.compLevel[b] = T[b];
    }
    for (int b = 0; b < 2; ++b) {
        c.compLevelSmooth[b] = c.compLevel[b] + (c.compLevelSmooth[b] - c.compLevel[b]) * smoothCoef;
    }
    for (int b = 2; b < 5; ++b) c.compLevel[b] = E[b] + (c.compLevel[b] - E[b]) * coef[b];
    for (int b = 2; b < 5; ++b) {
        // Flooring the level keeps a gain from passing 1: threshold 0.25 over level 0.5 gives 0.5,
        // and over a level of 0.1, raised to 0.25, gives 1.
        if (c.compLevel[b] < T[b]) c.compLevel[b] = T[b];
    }
    for (int b = 0; b < 2; ++b) c.compGain[b] = T[b] / c.compLevelSmooth[b];
    for (int b = 2; b < 5; ++b) c.compGain[b] = T[b] / c.compLevel[b];
}

void limiters(Chain& c, const EngineParams& p) {
    c.limWrite = c.limWrite + 1;
    if (c.limWrite == 88) c.limWrite = 0;
    c.limRead = c.limWrite + 1;
    if (c.limRead == 88) c.limRead = 0;
    // This slot is read 22 frames from now, matching band 5's shorter hold. Bands 2 to 4 are
    // measured on the slot just written, 87 frames before it is read.
    c.band5Detect = c.limRead + 22;
    if (c.band5Detect >= 88) c.band5Detect -= 88;
    for (int i = 0; i < 9; ++i) c.ring[i][c.limWrite] = c.compGain[(i + 1) / 2] * c.line[i][c.readPos];

    const double T1 = p.b1_limiter_threshold;
    double& x = c.ring[0][c.limRead];
    // A cubic soft clip that meets its limit smoothly: at x = 1.5 * T1 it gives 1.5 * T1 - 0.5 *
    // T1 = T1, with slope 0. x refers to the ring slot, so mix reads the shaped value; the next
    // frame overwrites that slot.
    if (std::fabs(x) < 1.5 * T1) {
        x = x - (4 / (27 * T1 * T1)) * x * x * x;
    } else if (x >= 1.5 * T1) {
        x = T1;
    } else if (x <= -1.5 * T1) {
        x = -T1;
    }
    const double T[4] = {p.b2_limiter_threshold, p.b3_limiter_threshold, p.b4_limiter_threshold,
                         p.b5_limiter_threshold};
    for (int k = 0; k < 4; ++k) {
        const int32_t window = k == 3 ? 22 : 88;
        // 0.7613 is 0.9341 to the fourth power: four times as fast for a window a quarter as long.
        const double sc = k == 3 ? 0.76130038669687 : 0.93409062347795;
        const int32_t slot = k == 3 ? c.band5Detect : c.limWrite;
        for (int side = 0; side < 2; ++side) {
            const double m = std::fabs(c.ring[1 + 2 * k + side][slot]);
            holdStages(c.limiter[2 * k + side].hold, m, window, true, T[k]);
        }
        for (int side = 0; side < 2; ++side) {
            BandLimiter& l = c.limiter[2 * k + side];
            l.smoothA = l.hold.b + (l.smoothA - l.hold.b) * sc;
            l.smoothB = l.smoothA + (l.smoothB - l.smoothA) * sc;
            l.gain = T[k] / l.smoothB;
        }
    }
}

// The new taps serve the next frame's compressors. One subtraction is enough only while each
// lookahead lies between 0 and 2205.
void advanceLines(Chain& c, const EngineParams& p) {
    c.writePos = c.writePos + 1;
    if (c.writePos >= 2205) c.writePos -= 2205;
    c.readPos = c.readPos + 1;
    if (c.readPos >= 2205) c.readPos -= 2205;
    const int32_t d[3] = {p.detectorlookahead3, p.detectorlookahead4, p.detectorlookahead5};
    for (int k = 0; k < 3; ++k) {
        c.tap[k] = c.readPos + d[k];
        if (c.tap[k] >= 2205) c.tap[k] -= 2205;
    }
}

void mix(const Chain& c, const EngineParams& p, double& mixL, double& mixR) {
    const int32_t r = c.limRead;
    const double b1 = c.ring[0][r];
    const double s1 = p.OutSwitchB1, s2 = p.OutSwitchB2, s3 = p.OutSwitchB3, s4 = p.OutSwitchB4,
                 s5 = p.OutSwitchB5;
    const double m1 = p.b1_output_mix, m2 = p.b2_output_mix, m3 = p.b3_output_mix,
                 m4 = p.b4_output_mix, m5 = p.b5_output_mix;
    const BandLimiter* g = c.limiter;
    // Bands 2 and 4 enter with reversed sign, which affects how neighbouring bands add where they
    // overlap. Band 1 has no limiter gain because the soft clip has shaped it. Reordering the
    // terms could change the last bits of the sum.
    mixL = s1 * m1 * b1 - s2 * m2 * g[0].gain * c.ring[1][r] + s3 * m3 * g[2].gain * c.ring[3][r] -
           s4 * m4 * g[4].gain * c.ring[5][r] + s5 * m5 * g[6].gain * c.ring[7][r];
    mixR = s1 * m1 * b1 - s2 * m2 * g[1].gain * c.ring[2][r] + s3 * m3 * g[3].gain * c.ring[4][r] -
           s4 * m4 * g[5].gain * c.ring[6][r] + s5 * m5 * g[7].gain * c.ring[8][r];
}

Output outputStage(Chain& c, const EngineParams& p, double mixL, double mixR) {
    const double yL = p.emphasisA * mixL + p.emphasisB * c.prevL;
    c.prevL = mixL;
    const double yR = p.emphasisA * mixR + p.emphasisB * c.prevR;
    c.prevR = mixR;
    c.finalWrite = c.finalWrite + 1;
    if (c.finalWrite > 43) c.finalWrite = 0;
    c.finalRead = c.finalWrite + 1;
    if (c.finalRead > 43) c.finalRead = 0;
    c.finalRing[0][c.finalWrite] = yL * p.FinalGain;
    c.finalRing[1][c.finalWrite] = yR * p.FinalGain;
    const double T = p.final_threshold;
    for (int ch = 0; ch < 2; ++ch) {
        holdStages(c.fin[ch].hold, std::fabs(c.finalRing[ch][c.finalWrite]), 44, true, T);
    }
    // The lower of last frame's two gains feeds an average that both channels are compared with.
    const double g = c.fin[0].gain < c.fin[1].gain ? c.fin[0].gain : c.fin[1].gain;
    c.finalAverage = g + (c.finalAverage - g) * p.final_average_t;
    const double f = 0.778800783;
    for (int ch = 0; ch < 2; ++ch) {
        FinalChannel& fc = c.fin[ch];
        const double t = T / fc.hold.b;
        double r;
        // The gain moves fast when it must fall and when it recovers from below the average;
        // otherwise it uses the slow release.
        if (t < fc.gain) {
            r = f;
        } else if (fc.gain < c.finalAverage) {
            r = f;
        } else {
            r = p.final_slowrelease;
        }
        fc.gain = t + (fc.gain - t) * r;
        fc.smooth[0] = fc.gain + (fc.smooth[0] - fc.gain) * f;
        // Each stage follows the one before, already updated this frame. The 43 frames between
        // writing and reading give the smoothed gain time to fall before a peak is read.
        for (int i = 1; i < 4; ++i) fc.smooth[i] = fc.smooth[i - 1] + (fc.smooth[i] - fc.smooth[i - 1]) * f;
    }
    const Output v = {c.fin[0].smooth[3] * c.finalRing[0][c.finalRead],
                      c.fin[1].smooth[3] * c.finalRing[1][c.finalRead]};
    const double power = v.left * v.left + v.right * v.right;
    c.gatePower = power + (c.gatePower - power) * p.GateLevelDetector_detecttime;
    c.gateLevel = std::sqrt(c.gatePower);
    return v;
}

Output runSteps(Chain& c, const EngineParams& p, double inL, double inR) {
    double splitL, splitR, inputL, inputR;
    inputStage(c, p, inL, inR, splitL, splitR, inputL, inputR);
    double band[9];
    splitStage(c, p, splitL, splitR, band);
    compressors(c, p);
    limiters(c, p);
    advanceLines(c, p);
    double mixL, mixR;
    mix(c, p, mixL, mixR);
    return outputStage(c, p, mixL, mixR);
}

// The test is made on the float because 1e39, say, is a finite double but an infinite float.
bool becomesFiniteFloat(double x) { return std::isfinite(static_cast<float>(x)); }

}  // namespace

// Input beyond 1e6 in magnitude, or not a number, enters as 0; a frame
// whose output cannot be held as a finite float gives 0 and starts the
// whole chain afresh.
Output runFrame(Chain& c, const EngineParams& p, double inL, double inR) {
    // Written with <= because NaN fails the comparison and so falls to 0.0.
    const auto taken = [](double x) { return std::fabs(x) <= 1e6 ? x : 0.0; };
    const Output v = runSteps(c, p, taken(inL), taken(inR));
    if (becomesFiniteFloat(v.left) && becomesFiniteFloat(v.right)) return v;
    // The filters feed back their own values, so a NaN in them would persist. The temporary Chain
    // takes over 150 kB, mostly delay lines.
    c = Chain{};
    return {0.0, 0.0, true};
}

}  // namespace vambrix::reference
