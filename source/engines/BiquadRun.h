#pragma once

#include "engines/FourFramesAtATime.h"

#include <array>

// A Butterworth low-pass or high-pass run over one or two channels of float samples, well
// conditioned in single precision even for poles close to 1 (a high-pass at 20 Hz, where a plain
// direct form in float puts noise at -35 dB): a state-variable filter, the state of each channel
// its two integrators (s1, s2, lying near the band-passed and low-passed input), each frame
// adding a small step to them, so that the terms that set the response are never lost against
// values near 1. New coefficients take over without a jump. The outputs replace the inputs (run)
// or are added into other buffers along a gain ramp (runInto). Four frames go at a time where
// SSE2 is there (the same recurrence unrolled: the four outputs from the state and the inputs,
// the state four frames on from the same; see FourFramesAtATime.h).
// Pure; any thread.
namespace biquadrun
{
using States = std::array<std::array<float, 2>, 2>;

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
};

enum class Response { lowPass, highPass };

// A Butterworth filter (the bilinear transform of the analogue one) from its prewarped cutoff
// g = tan (pi x cutoff / rate): the trapezoidal state-variable filter, the low-pass output s2's
// integrator, the high-pass the input less sqrt 2 x the band-pass and the low-pass.
inline Coefficients butterworth (Response response, double g) noexcept
{
    constexpr double k = 1.4142135623730951; // 1 / Q
    const double a1 = 1.0 / (1.0 + g * (g + k)), a2 = g * a1, a3 = g * a2;
    // Per frame: the band-pass v1 and the low-pass v2 from the state and the input, and the
    // state's steps to the next frame, (2 v1 - 2 s1, 2 v2 - 2 s2).
    struct Matrix
    {
        double m11, m12, m21, m22;
        Matrix operator* (const Matrix& o) const noexcept
        {
            return { m11 * o.m11 + m12 * o.m21, m11 * o.m12 + m12 * o.m22, m21 * o.m11 + m22 * o.m21, m21 * o.m12 + m22 * o.m22 };
        }
        Matrix operator+ (const Matrix& o) const noexcept { return { m11 + o.m11, m12 + o.m12, m21 + o.m21, m22 + o.m22 }; }
    };
    const Matrix step { -2.0 * (a3 + k * a2), -2.0 * a2, 2.0 * a2, -2.0 * a3 }; // the state's step, less the input's part
    const double b1 = 2.0 * a2, b2 = 2.0 * a3;
    // The output: m0 x + m1 v1 + m2 v2.
    const bool low = response == Response::lowPass;
    const double m0 = low ? 0.0 : 1.0, m1 = low ? 0.0 : -k, m2 = low ? 1.0 : -1.0;
    const double d = m0 + m1 * a2 + m2 * a3, c1 = m1 * a1 + m2 * a2, c2 = -m1 * a2 + m2 * (1.0 - a3);

    Coefficients c;
    c.d = (float) d;
    c.c1 = (float) c1;
    c.c2 = (float) c2;
    c.b1 = (float) b1;
    c.b2 = (float) b2;
    c.e11 = (float) step.m11;
    c.e12 = (float) step.m12;
    c.e21 = (float) step.m21;
    c.e22 = (float) step.m22;

    // Frame j's output takes the state through (I + step)^j and input i through (I + step)^(j-1-i)
    // b; the state four frames on moves by (I + step)^4 - I, each input reaching it through
    // (I + step)^(3-i) b. Powers of I + step are kept as I + (their step), never losing the step.
    Matrix power { 0.0, 0.0, 0.0, 0.0 }; // (I + step)^j - I
    for (int j = 0; j < 4; ++j)
    {
        // The output's weights for the state after j frames: (c1, c2) (I + power).
        c.four.c1[j] = (float) (c1 + c1 * power.m11 + c2 * power.m21);
        c.four.c2[j] = (float) (c2 + c1 * power.m12 + c2 * power.m22);
        // Input 3 - j reaches the state four frames on through (I + power) b.
        c.four.b1[3 - j] = (float) (b1 + power.m11 * b1 + power.m12 * b2);
        c.four.b2[3 - j] = (float) (b2 + power.m21 * b1 + power.m22 * b2);
        // Input i reaches output i + j + 1 through (c1, c2) (I + power) b.
        if (j < 3)
            c.four.in[j + 1] = (float) ((c1 + c1 * power.m11 + c2 * power.m21) * b1 + (c2 + c1 * power.m12 + c2 * power.m22) * b2);
        power = power + step + power * step;
    }
    c.four.in[0] = (float) d;
    c.four.e11 = (float) power.m11;
    c.four.e12 = (float) power.m12;
    c.four.e21 = (float) power.m21;
    c.four.e22 = (float) power.m22;
    return c;
}

// The outputs written over the inputs.
struct InPlace
{
    float* x[2];

    template <int numChannels>
    void put (int ch, int k, float y) const noexcept { x[ch][k] = y; }
    InPlace from (int frames) const noexcept { return { { x[0] + frames, x[1] + frames } }; }
#if defined(__SSE2__)
    template <int numChannels>
    void putFour (int ch, int k, __m128 y) const noexcept { _mm_storeu_ps (x[ch] + k, y); }
#endif
};

// The outputs added into dest times start + (first + k) x step at frame k (a per-frame gain ramp
// in float); with intoBoth a run of one channel goes into both channels of dest.
struct AddAtGain
{
    float* dest[2];
    bool intoBoth;
    float start, step;
    int first;

    template <int numChannels>
    void put (int ch, int k, float y) const noexcept
    {
        const float v = y * (start + (float) (first + k) * step);
        dest[ch][k] += v;
        if (numChannels == 1 && intoBoth)
            dest[1][k] += v;
    }
    AddAtGain from (int frames) const noexcept { return { { dest[0] + frames, dest[1] + frames }, intoBoth, start, step, first + frames }; }
#if defined(__SSE2__)
    template <int numChannels>
    void putFour (int ch, int k, __m128 y) const noexcept
    {
        const __m128 index = _mm_cvtepi32_ps (_mm_add_epi32 (_mm_set1_epi32 (first + k), _mm_setr_epi32 (0, 1, 2, 3)));
        const __m128 v = _mm_mul_ps (y, _mm_add_ps (_mm_set1_ps (start), _mm_mul_ps (index, _mm_set1_ps (step))));
        _mm_storeu_ps (dest[ch] + k, _mm_add_ps (_mm_loadu_ps (dest[ch] + k), v));
        if (numChannels == 1 && intoBoth)
            _mm_storeu_ps (dest[1] + k, _mm_add_ps (_mm_loadu_ps (dest[1] + k), v));
    }
#endif
};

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
inline int runFours (const Coefficients& c, States& states, const float* const* x, int count, const Output& out) noexcept
{
    const auto& f = c.four;
    const __m128 in0 = _mm_set1_ps (f.in[0]), in1 = _mm_set1_ps (f.in[1]), in2 = _mm_set1_ps (f.in[2]), in3 = _mm_set1_ps (f.in[3]);
    const __m128 c1 = _mm_loadu_ps (f.c1), c2 = _mm_loadu_ps (f.c2), b1 = _mm_loadu_ps (f.b1), b2 = _mm_loadu_ps (f.b2);
    // The state's step from (s1, s2) in lanes 0 and 1: (e11, e22) x (s1, s2) + (e12, e21) x (s2, s1).
    const __m128 straight = _mm_setr_ps (f.e11, f.e22, 0.0f, 0.0f), crossed = _mm_setr_ps (f.e12, f.e21, 0.0f, 0.0f);

    __m128 state[2]; // s1, s2 in lanes 0 and 1
    for (int ch = 0; ch < numChannels; ++ch)
        state[ch] = _mm_setr_ps (states[(size_t) ch][0], states[(size_t) ch][1], 0.0f, 0.0f);

    const int fours = count & ~3;
    for (int k = 0; k < fours; k += 4)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const __m128 s = state[ch];
            const __m128 in = _mm_loadu_ps (x[ch] + k);
            const __m128 forced = _mm_add_ps (_mm_add_ps (_mm_mul_ps (in0, in), _mm_mul_ps (in1, shiftUp<1> (in))),
                                              _mm_add_ps (_mm_mul_ps (in2, shiftUp<2> (in)), _mm_mul_ps (in3, shiftUp<3> (in))));
            const __m128 fromState = _mm_add_ps (_mm_mul_ps (c1, _mm_shuffle_ps (s, s, _MM_SHUFFLE (0, 0, 0, 0))),
                                                 _mm_mul_ps (c2, _mm_shuffle_ps (s, s, _MM_SHUFFLE (1, 1, 1, 1))));
            out.template putFour<numChannels> (ch, k, _mm_add_ps (forced, fromState));

            // The inputs' parts of the state's step: the sums of b1 x in and b2 x in into lanes 0, 1.
            const __m128 t1 = _mm_mul_ps (b1, in), t2 = _mm_mul_ps (b2, in);
            const __m128 pairs = _mm_add_ps (_mm_unpacklo_ps (t1, t2), _mm_unpackhi_ps (t1, t2));
            const __m128 inputs = _mm_movelh_ps (_mm_add_ps (pairs, _mm_movehl_ps (pairs, pairs)), _mm_setzero_ps());
            const __m128 fromStep = _mm_add_ps (_mm_mul_ps (straight, s), _mm_mul_ps (crossed, _mm_shuffle_ps (s, s, _MM_SHUFFLE (3, 2, 0, 1))));
            state[ch] = _mm_add_ps (_mm_add_ps (s, inputs), fromStep);
        }
    }

    if (fours > 0)
        for (int ch = 0; ch < numChannels; ++ch)
        {
            alignas (16) float lanes[4];
            _mm_store_ps (lanes, state[ch]);
            states[(size_t) ch] = { lanes[0], lanes[1] };
        }
    return fours;
}
#endif

template <bool fourAtATime, int numChannels, typename Output>
inline void runChannels (const Coefficients& c, States& states, const float* const* x, int count, const Output& out) noexcept
{
    int done = 0;
#if defined(__SSE2__)
    if constexpr (fourAtATime)
        done = runFours<numChannels> (c, states, x, count, out);
#endif
    const float* const rest[] = { x[0] + done, x[numChannels - 1] + done };
    runFrames<numChannels> (c, states, rest, count - done, out.from (done));
}

template <bool fourAtATime, typename Output>
inline void runAny (int numChannels, const Coefficients& c, States& states, const float* const* x, int count, const Output& out) noexcept
{
    if (numChannels == 2)
        runChannels<fourAtATime, 2> (c, states, x, count, out);
    else
        runChannels<fourAtATime, 1> (c, states, x, count, out);
}

// Runs one or two channels (numChannels) of count frames in place.
template <bool fourAtATime = fourframes::available>
inline void run (int numChannels, const Coefficients& c, States& states, float* const* x, int count) noexcept
{
    runAny<fourAtATime> (numChannels, c, states, x, count, InPlace { { x[0], x[numChannels - 1] } });
}

// Runs one or two channels of count frames from x, adding the outputs into out's buffers.
template <bool fourAtATime = fourframes::available>
inline void runInto (int numChannels, const Coefficients& c, States& states, const float* const* x, int count,
                     const AddAtGain& out) noexcept
{
    runAny<fourAtATime> (numChannels, c, states, x, count, out);
}
} // namespace biquadrun
