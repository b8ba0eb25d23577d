#pragma once

#include "engines/FourFramesAtATime.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

// A Butterworth low-pass or high-pass run over one or two channels of float samples, well
// conditioned in single precision even for poles close to 1 (a high-pass at 20 Hz, where a plain
// direct form in float puts noise at -35 dB): a state-variable filter, the state of each channel
// its two integrators (s1, s2, lying near the band-passed and low-passed input), each frame
// adding a small step to them, so that the terms that set the response are never lost against
// values near 1. New coefficients take over without a jump. The outputs are added into other
// buffers at a gain or along a gain ramp (runInto), the coefficients the same throughout or new
// ones every few frames (a Schedule). Four frames go at a time where SSE2 is there (the same
// recurrence unrolled: the four outputs from the state and the inputs, the state four frames on
// from the same), and two channels' fours side by side, the state stepping eight frames at a
// time, where the machine has AVX2 and FMA (see FourFramesAtATime.h).
// Pure; any thread.
namespace biquadrun
{
using States = std::array<std::array<float, 2>, 2>;

// The state of a channel that has long passed the constant input x: the band-pass integrator at
// 0 and the low-pass one at x (a low-pass then gives x, a high-pass 0).
inline std::array<float, 2> restingAt (float x) noexcept { return { 0.0f, x }; }

// The widest form a run may take: frame by frame, four frames at a time, or (two channels, where
// the machine has them) eight lanes.
enum class Form { frameByFrame, fourAtATime, eightLanes };
constexpr Form widest = fourframes::available ? Form::eightLanes : Form::frameByFrame;

// y = d x + c1 s1 + c2 s2, then s1 += e11 s1 + e12 s2 + b1 x and s2 += e21 s1 + e22 s2 + b2 x
// (s1 and s2 as they were), frame by frame and over four frames (x and y there the four inputs
// and outputs; y[j] takes in[j - i] x[i], b1 and b2 the four inputs' parts of the state four
// frames on). Taken from the design in double precision.
struct Coefficients
{
    float d = 1.0f, c1 = 0.0f, c2 = 0.0f, b1 = 0.0f, b2 = 0.0f, e11 = 0.0f, e12 = 0.0f, e21 = 0.0f, e22 = 0.0f;
    struct Four
    {
        float in[4] = { 1.0f, 0.0f, 0.0f, 0.0f }, c1[4] = {}, c2[4] = {}, b1[4] = {}, b2[4] = {};
        float e11 = 0.0f, e12 = 0.0f, e21 = 0.0f, e22 = 0.0f;
    } four;
    // The state's step over eight frames (A^8 - I), for runs that go eight frames at a time.
    float e11Eight = 0.0f, e12Eight = 0.0f, e21Eight = 0.0f, e22Eight = 0.0f;
};

enum class Response { lowPass, highPass };

// A Butterworth filter (the bilinear transform of the analogue one) from its prewarped cutoff
// g = tan (pi x cutoff / rate): the trapezoidal state-variable filter, the low-pass output s2's
// integrator, the high-pass the input less sqrt 2 x the band-pass and the low-pass.
inline Coefficients butterworth (Response response, double g) noexcept
{
    constexpr double k = 1.4142135623730951; // 1 / Q
    const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    // Per frame the band-pass v1 = a1 s1 - a2 s2 + a2 x and the low-pass v2 = a2 s1 + (1 - a3) s2
    // + a3 x, and the state steps to (2 v1 - s1, 2 v2 - s2): by e (s1, s2) + b x.
    const double e11 = -2.0 * (a3 + k * a2), e12 = -2.0 * a2, e21 = 2.0 * a2, e22 = -2.0 * a3;
    const double b1 = 2.0 * a2, b2 = 2.0 * a3;
    // The output m0 x + m1 v1 + m2 v2.
    const bool low = response == Response::lowPass;
    const double m0 = low ? 0.0 : 1.0, m1 = low ? 0.0 : -k, m2 = low ? 1.0 : -1.0;
    const double d = m0 + m1 * a2 + m2 * a3, c1 = m1 * a1 + m2 * a2, c2 = -m1 * a2 + m2 * (1.0 - a3);

    Coefficients c;
    c.d = (float) d;
    c.c1 = (float) c1;
    c.c2 = (float) c2;
    c.b1 = (float) b1;
    c.b2 = (float) b2;
    c.e11 = (float) e11;
    c.e12 = (float) e12;
    c.e21 = (float) e21;
    c.e22 = (float) e22;

    // Over four frames, with A = I + e: frame j's output takes the state through (c1, c2) A^j and
    // input j - 1 - i through (c1, c2) A^i b; input i reaches the state four frames on through
    // A^(3 - i) b, and the state itself moves by A^4 - I. Each power is kept as its step from the
    // one before, never as 1 + a small value.
    double w1 = c1, w2 = c2, v1 = b1, v2 = b2; // (c1, c2) A^j and A^j b
    c.four.in[0] = (float) d;
    for (int j = 0; j < 4; ++j)
    {
        c.four.c1[j] = (float) w1;
        c.four.c2[j] = (float) w2;
        c.four.b1[3 - j] = (float) v1;
        c.four.b2[3 - j] = (float) v2;
        if (j == 3)
            break;
        c.four.in[j + 1] = (float) (w1 * b1 + w2 * b2);
        const double nextW1 = w1 + w1 * e11 + w2 * e21, nextV1 = v1 + e11 * v1 + e12 * v2;
        w2 += w1 * e12 + w2 * e22;
        v2 += e21 * v1 + e22 * v2;
        w1 = nextW1;
        v1 = nextV1;
    }
    // A^2 - I = 2 e + e^2 and A^4 - I = 2 (A^2 - I) + (A^2 - I)^2.
    const double q11 = 2.0 * e11 + e11 * e11 + e12 * e21, q12 = 2.0 * e12 + e11 * e12 + e12 * e22;
    const double q21 = 2.0 * e21 + e21 * e11 + e22 * e21, q22 = 2.0 * e22 + e21 * e12 + e22 * e22;
    const double r11 = 2.0 * q11 + q11 * q11 + q12 * q21, r12 = 2.0 * q12 + q11 * q12 + q12 * q22;
    const double r21 = 2.0 * q21 + q21 * q11 + q22 * q21, r22 = 2.0 * q22 + q21 * q12 + q22 * q22;
    c.four.e11 = (float) r11;
    c.four.e12 = (float) r12;
    c.four.e21 = (float) r21;
    c.four.e22 = (float) r22;
    // A^8 - I = 2 (A^4 - I) + (A^4 - I)^2.
    c.e11Eight = (float) (2.0 * r11 + r11 * r11 + r12 * r21);
    c.e12Eight = (float) (2.0 * r12 + r11 * r12 + r12 * r22);
    c.e21Eight = (float) (2.0 * r21 + r21 * r11 + r22 * r21);
    c.e22Eight = (float) (2.0 * r22 + r21 * r12 + r22 * r22);
    return c;
}

constexpr size_t coefficientCount = sizeof (Coefficients) / sizeof (float);
static_assert (sizeof (Coefficients) == coefficientCount * sizeof (float), "coefficients are floats alone");
using CoefficientValues = std::array<float, coefficientCount>;

inline CoefficientValues valuesOf (const Coefficients& c) noexcept
{
    CoefficientValues v;
    std::memcpy (v.data(), &c, sizeof (c));
    return v;
}

// Sets c to a + slope x t, each coefficient, from coefficient `first` on (the same arithmetic in
// every form).
inline void setAlongFrom (size_t first, const CoefficientValues& a, const CoefficientValues& slope, float t, Coefficients& c) noexcept
{
    auto* const to = reinterpret_cast<unsigned char*> (&c);
    for (size_t i = first; i < coefficientCount; ++i)
    {
        const float v = a[i] + slope[i] * t;
        std::memcpy (to + i * sizeof (float), &v, sizeof (float));
    }
}

#if ORVEL_HAS_EIGHT_LANES
ORVEL_EIGHT_LANES inline void setAlongInEights (const CoefficientValues& a, const CoefficientValues& slope, float t, Coefficients& c) noexcept
{
    auto* const to = reinterpret_cast<float*> (&c);
    const __m256 along = _mm256_set1_ps (t);
    size_t i = 0;
    for (; i + 8 <= coefficientCount; i += 8)
        _mm256_storeu_ps (to + i, _mm256_add_ps (_mm256_loadu_ps (a.data() + i), _mm256_mul_ps (_mm256_loadu_ps (slope.data() + i), along)));
    setAlongFrom (i, a, slope, t, c);
}
#endif

inline void setAlong (const CoefficientValues& a, const CoefficientValues& slope, float t, Coefficients& c) noexcept
{
#if ORVEL_HAS_EIGHT_LANES
    if (fourframes::eightLanesOnThisMachine)
        return setAlongInEights (a, slope, t, c);
#endif
    setAlongFrom (0, a, slope, t, c);
}

// The coefficients of a run that takes new ones every `frames` frames (a multiple of four):
// *sets[j] from frame j x frames on.
struct Schedule
{
    const Coefficients* const* sets;
    int frames;

    const Coefficients& at (int frame) const noexcept { return *sets[frame / frames]; }
    // The end of the piece that starts at `from`, at most `count`.
    int pieceEnd (int from, int count) const noexcept { return count - from <= frames ? count : (from / frames + 1) * frames; }
};

// The outputs added into dest times a gain: start + (first + k) x step at frame k where `ramps`
// (a ramp, in float), start otherwise; with intoBoth a run of one channel goes into both channels
// of dest.
template <bool ramps>
struct AddInto
{
    float* dest[2];
    bool intoBoth;
    float start, step;
    int first;

    template <int numChannels>
    void put (int ch, int k, float y) const noexcept
    {
        const float v = y * (ramps ? start + (float) (first + k) * step : start);
        dest[ch][k] += v;
        if (numChannels == 1 && intoBoth)
            dest[1][k] += v;
    }
    AddInto from (int frames) const noexcept { return { { dest[0] + frames, dest[1] + frames }, intoBoth, start, step, first + frames }; }
#if defined(__SSE2__)
    template <int numChannels>
    void putFour (int ch, int k, __m128 y) const noexcept
    {
        __m128 gain = _mm_set1_ps (start);
        if constexpr (ramps)
        {
            const __m128 index = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (first + k), _mm_setr_epi32 (0, 1, 2, 3)));
            gain = _mm_add_ps (gain, _mm_mul_ps (index, _mm_set1_ps (step)));
        }
        const __m128 v = _mm_mul_ps (y, gain);
        _mm_storeu_ps (dest[ch] + k, _mm_add_ps (_mm_loadu_ps (dest[ch] + k), v));
        if (numChannels == 1 && intoBoth)
            _mm_storeu_ps (dest[1] + k, _mm_add_ps (_mm_loadu_ps (dest[1] + k), v));
    }
#endif
#if ORVEL_HAS_EIGHT_LANES
    // Four frames of each of two channels, the first channel's in the low half.
    ORVEL_EIGHT_LANES void putEight (int k, __m256 y) const noexcept
    {
        __m256 gain = _mm256_set1_ps (start);
        if constexpr (ramps)
        {
            const __m256 index = _mm256_cvtepi32_ps (_mm256_add_epi32 (_mm256_set1_epi32 (first + k), _mm256_setr_epi32 (0, 1, 2, 3, 0, 1, 2, 3)));
            gain = _mm256_fmadd_ps (index, _mm256_set1_ps (step), gain);
        }
        const __m256 v = _mm256_mul_ps (y, gain);
        _mm_storeu_ps (dest[0] + k, _mm_add_ps (_mm_loadu_ps (dest[0] + k), _mm256_castps256_ps128 (v)));
        _mm_storeu_ps (dest[1] + k, _mm_add_ps (_mm_loadu_ps (dest[1] + k), _mm256_extractf128_ps (v, 1)));
    }
#endif
};

using AddAtGain = AddInto<true>;

// Frame by frame, the channels side by side so that their feedback chains overlap.
template <int numChannels, typename Output>
inline void runFrames (const Coefficients& c, States& states, const float* const* x, int count, const Output& out) noexcept
{
    constexpr auto n = (size_t) numChannels;
    float s1[n], s2[n];
    for (size_t ch = 0; ch < n; ++ch)
    {
        s1[ch] = states[ch][0];
        s2[ch] = states[ch][1];
    }

    for (int k = 0; k < count; ++k)
    {
        for (size_t ch = 0; ch < n; ++ch)
        {
            const float in = x[ch][k];
            out.template put<numChannels> ((int) ch, k, c.d * in + (c.c1 * s1[ch] + c.c2 * s2[ch]));
            const float step1 = c.e11 * s1[ch] + c.e12 * s2[ch] + c.b1 * in;
            const float step2 = c.e21 * s1[ch] + c.e22 * s2[ch] + c.b2 * in;
            s1[ch] += step1;
            s2[ch] += step2;
        }
    }

    for (size_t ch = 0; ch < n; ++ch)
        states[ch] = { s1[ch], s2[ch] };
}

#if defined(__SSE2__)
// v moved up by `frames` lanes, zeros coming in.
template <int frames>
inline __m128 shiftUp (__m128 v) noexcept
{
    return _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4 * frames));
}

// The frames of whole fours; returns how many it ran.
template <int numChannels, typename Output>
inline int runFours (const Schedule& schedule, States& states, const float* const* x, int count, const Output& out) noexcept
{
    // Both channels' states in one: s1, s2 of the first channel in lanes 0 and 1, of the second
    // in lanes 2 and 3.
    const auto& first = states[0];
    const auto& second = states[(size_t) numChannels - 1];
    __m128 state = _mm_setr_ps (first[0], first[1], numChannels == 2 ? second[0] : 0.0f, numChannels == 2 ? second[1] : 0.0f);

    const int fours = count & ~3;
    for (int from = 0, to = 0; from < fours; from = to)
    {
        to = schedule.pieceEnd (from, fours);
        const auto& f = schedule.at (from).four;
        const __m128 in0 = _mm_set1_ps (f.in[0]), in1 = _mm_set1_ps (f.in[1]), in2 = _mm_set1_ps (f.in[2]), in3 = _mm_set1_ps (f.in[3]);
        const __m128 c1 = _mm_loadu_ps (f.c1), c2 = _mm_loadu_ps (f.c2), b1 = _mm_loadu_ps (f.b1), b2 = _mm_loadu_ps (f.b2);
        // The state's step: (e11, e22) x (s1, s2) + (e12, e21) x (s2, s1), for each channel's pair.
        const __m128 straight = _mm_setr_ps (f.e11, f.e22, f.e11, f.e22), crossed = _mm_setr_ps (f.e12, f.e21, f.e12, f.e21);

        for (int k = from; k < to; k += 4)
        {
            const __m128 s = state;
            // Per channel the inputs' parts of the state's step, (b1, b2) x in summed over lanes 0 and 2 and
            // over lanes 1 and 3.
            __m128 pairs[2] = { _mm_setzero_ps(), _mm_setzero_ps() };
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const __m128 in = _mm_loadu_ps (x[ch] + k);
                const __m128 forced = _mm_add_ps (_mm_add_ps (_mm_mul_ps (in0, in), _mm_mul_ps (in1, shiftUp<1> (in))),
                                                  _mm_add_ps (_mm_mul_ps (in2, shiftUp<2> (in)), _mm_mul_ps (in3, shiftUp<3> (in))));
                const __m128 s1 = ch == 0 ? _mm_shuffle_ps (s, s, _MM_SHUFFLE (0, 0, 0, 0)) : _mm_shuffle_ps (s, s, _MM_SHUFFLE (2, 2, 2, 2));
                const __m128 s2 = ch == 0 ? _mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1)) : _mm_shuffle_ps (s, s, _MM_SHUFFLE (3, 3, 3, 3));
                out.template putFour<numChannels> (ch, k, _mm_add_ps (forced, _mm_add_ps (_mm_mul_ps (c1, s1), _mm_mul_ps (c2, s2))));

                const __m128 t1 = _mm_mul_ps (b1, in), t2 = _mm_mul_ps (b2, in);
                pairs[ch] = _mm_add_ps (_mm_unpacklo_ps (t1, t2), _mm_unpackhi_ps (t1, t2));
            }
            const __m128 inputs = _mm_add_ps (_mm_movelh_ps (pairs[0], pairs[1]), _mm_movehl_ps (pairs[1], pairs[0]));
            const __m128 fromStep = _mm_add_ps (_mm_mul_ps (straight, s), _mm_mul_ps (crossed, _mm_shuffle_ps (s, s, _MM_SHUFFLE (2, 3, 0, 1))));
            state = _mm_add_ps (_mm_add_ps (s, inputs), fromStep);
        }
    }

    if (fours > 0)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, state);
        for (int ch = 0; ch < numChannels; ++ch)
            states[(size_t) ch] = { lanes[2 * ch], lanes[2 * ch + 1] };
    }
    return fours;
}
#endif

#if ORVEL_HAS_EIGHT_LANES
// The four values twice, one copy in each half.
ORVEL_EIGHT_LANES inline __m256 inBothHalves (const float* four) noexcept
{
    const __m128 v = _mm_loadu_ps (four);
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (v), v, 1);
}

// v moved up by `frames` lanes within each half, zeros coming in.
template <int frames>
ORVEL_EIGHT_LANES inline __m256 shiftUpInHalves (__m256 v) noexcept
{
    return _mm256_castsi256_ps (_mm256_slli_si256 (_mm256_castps_si256 (v), 4 * frames));
}

namespace eightlanes
{
// The parts of four frames' outputs that come from their inputs: in[j - i] x[i] summed.
ORVEL_EIGHT_LANES inline __m256 forced (const __m256 (&in)[4], __m256 x) noexcept
{
    return _mm256_fmadd_ps (in[3], shiftUpInHalves<3> (x),
                            _mm256_fmadd_ps (in[2], shiftUpInHalves<2> (x), _mm256_fmadd_ps (in[1], shiftUpInHalves<1> (x), _mm256_mul_ps (in[0], x))));
}

// Four frames' outputs from the state s and their forced parts.
ORVEL_EIGHT_LANES inline __m256 outputs (__m256 c1, __m256 c2, __m256 s, __m256 forcedPart) noexcept
{
    return _mm256_fmadd_ps (c1, _mm256_permute_ps (s, _MM_SHUFFLE (0, 0, 0, 0)), _mm256_fmadd_ps (c2, _mm256_permute_ps (s, _MM_SHUFFLE (1, 1, 1, 1)), forcedPart));
}

// The inputs' parts of the state four frames on, (sum b1 x, sum b2 x) twice in each half.
ORVEL_EIGHT_LANES inline __m256 inputs (__m256 b1, __m256 b2, __m256 x) noexcept
{
    const __m256 t1 = _mm256_mul_ps (b1, x), t2 = _mm256_mul_ps (b2, x);
    const __m256 pairs = _mm256_add_ps (_mm256_unpacklo_ps (t1, t2), _mm256_unpackhi_ps (t1, t2));
    return _mm256_add_ps (pairs, _mm256_permute_ps (pairs, _MM_SHUFFLE (1, 0, 3, 2)));
}

// v + straight x v + crossed x (v2, v1) + plus: two short chains from v, joined once.
ORVEL_EIGHT_LANES inline __m256 stepped (__m256 v, __m256 straight, __m256 crossed, __m256 plus) noexcept
{
    return _mm256_add_ps (_mm256_fmadd_ps (straight, v, v), _mm256_fmadd_ps (crossed, _mm256_permute_ps (v, _MM_SHUFFLE (2, 3, 0, 1)), plus));
}

// Four frames of each of two channels from frame k, the first channel's in the low half.
ORVEL_EIGHT_LANES inline __m256 frames (const float* const* x, int k) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (x[0] + k)), _mm_loadu_ps (x[1] + k), 1);
}

// (a, b) in each pair of lanes.
ORVEL_EIGHT_LANES inline __m256 pairs (float a, float b) noexcept { return _mm256_setr_ps (a, b, a, b, a, b, a, b); }
} // namespace eightlanes

// Two channels' frames of whole fours, as runFours but with the channels side by side: each half
// holds one channel's four frames, and its state (s1, s2, s1, s2). Eight frames go at a time: the
// state eight frames on comes from the state and the inputs (the outputs of the second four from
// the state four frames on, off that chain). Returns how many it ran.
template <typename Output>
ORVEL_EIGHT_LANES inline int runEights (const Schedule& schedule, States& states, const float* const* x, int count, const Output& out) noexcept
{
    using namespace eightlanes;
    __m256 state = _mm256_setr_ps (states[0][0], states[0][1], states[0][0], states[0][1], states[1][0], states[1][1], states[1][0], states[1][1]);

    const int fours = count & ~3;
    for (int from = 0, to = 0; from < fours; from = to)
    {
        to = schedule.pieceEnd (from, fours);
        const auto& c = schedule.at (from);
        const auto& f = c.four;
        const __m256 in[] = { _mm256_set1_ps (f.in[0]), _mm256_set1_ps (f.in[1]), _mm256_set1_ps (f.in[2]), _mm256_set1_ps (f.in[3]) };
        const __m256 c1 = inBothHalves (f.c1), c2 = inBothHalves (f.c2), b1 = inBothHalves (f.b1), b2 = inBothHalves (f.b2);
        const __m256 straight = pairs (f.e11, f.e22), crossed = pairs (f.e12, f.e21);
        const __m256 straightEight = pairs (c.e11Eight, c.e22Eight), crossedEight = pairs (c.e12Eight, c.e21Eight);

        int k = from;
        for (; k + 8 <= to; k += 8)
        {
            const __m256 s = state, first = frames (x, k), second = frames (x, k + 4);
            const __m256 firstInputs = inputs (b1, b2, first);
            out.putEight (k, outputs (c1, c2, s, forced (in, first)));
            out.putEight (k + 4, outputs (c1, c2, stepped (s, straight, crossed, firstInputs), forced (in, second)));
            // A^4 x the first four's inputs + the second's.
            const __m256 bothInputs = stepped (firstInputs, straight, crossed, inputs (b1, b2, second));
            state = stepped (s, straightEight, crossedEight, bothInputs);
        }
        for (; k < to; k += 4)
        {
            const __m256 s = state, four = frames (x, k);
            out.putEight (k, outputs (c1, c2, s, forced (in, four)));
            state = stepped (s, straight, crossed, inputs (b1, b2, four));
        }
    }

    if (fours > 0)
    {
        alignas (32) float lanes[8];
        _mm256_store_ps (lanes, state);
        states[0] = { lanes[0], lanes[1] };
        states[1] = { lanes[4], lanes[5] };
    }
    return fours;
}
#endif

// The frames of whole fours in the widest form allowed; returns how many it ran.
template <Form form, int numChannels, typename Output>
inline int runWhole ([[maybe_unused]] const Schedule& schedule, [[maybe_unused]] States& states, [[maybe_unused]] const float* const* x,
                     [[maybe_unused]] int count, [[maybe_unused]] const Output& out) noexcept
{
#if ORVEL_HAS_EIGHT_LANES
    if constexpr (form == Form::eightLanes && numChannels == 2)
        if (fourframes::eightLanesOnThisMachine)
            return runEights (schedule, states, x, count, out);
#endif
#if defined(__SSE2__)
    if constexpr (form != Form::frameByFrame)
        return runFours<numChannels> (schedule, states, x, count, out);
#endif
    return 0;
}

template <Form form, int numChannels, typename Output>
inline void runChannels (const Schedule& schedule, States& states, const float* const* x, int count, const Output& out) noexcept
{
    for (int from = runWhole<form, numChannels> (schedule, states, x, count, out), to = 0; from < count; from = to)
    {
        to = schedule.pieceEnd (from, count);
        const float* const rest[] = { x[0] + from, x[numChannels - 1] + from };
        runFrames<numChannels> (schedule.at (from), states, rest, to - from, out.from (from));
    }
}

// Runs one or two channels of count frames from x, the coefficients of `schedule`, adding the
// outputs into out's buffers.
template <Form form = widest, bool ramps>
inline void runInto (int numChannels, const Schedule& schedule, States& states, const float* const* x, int count,
                     const AddInto<ramps>& out) noexcept
{
    if (numChannels == 2)
        runChannels<form, 2> (schedule, states, x, count, out);
    else
        runChannels<form, 1> (schedule, states, x, count, out);
}

// The same with one set of coefficients throughout.
template <Form form = widest, bool ramps>
inline void runInto (int numChannels, const Coefficients& c, States& states, const float* const* x, int count,
                     const AddInto<ramps>& out) noexcept
{
    const Coefficients* const sets[] = { &c };
    runInto<form> (numChannels, Schedule { sets, std::max (count, 4) }, states, x, count, out);
}
} // namespace biquadrun
