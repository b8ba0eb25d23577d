#pragma once

#include "engines/FourFramesAtATime.h"

#include <array>
#include <type_traits>

// A biquad run over one or two channels of float samples: direct form I, the state of each
// channel holding its last two inputs and outputs (x1, x2, y1, y2), so new coefficients take over
// without a jump. The outputs replace the inputs (run) or are added into other buffers along a
// gain ramp (runInto). A state in double precision runs in double; a float state runs four frames
// at a time where SSE2 is there (the same recurrence unrolled: the inputs' part through the
// poles' first four impulse-response values plus the response to the two outputs before; see
// FourFramesAtATime.h).
// Pure; any thread.
namespace biquadrun
{
template <typename T>
using States = std::array<std::array<T, 4>, 2>;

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
template <int numChannels, typename Coefficients, typename T, typename Output>
inline void runFrames (const Coefficients& c, States<T>& states, const float* const* x, int count, const Output& out) noexcept
{
    const T b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    constexpr auto n = (size_t) numChannels;
    T x1[n], x2[n], y1[n], y2[n];
    for (size_t ch = 0; ch < n; ++ch)
    {
        x1[ch] = states[ch][0];
        x2[ch] = states[ch][1];
        y1[ch] = states[ch][2];
        y2[ch] = states[ch][3];
    }

    for (int k = 0; k < count; ++k)
    {
        for (size_t ch = 0; ch < n; ++ch)
        {
            const T in = x[ch][k];
            const T y = (b0 * in + b1 * x1[ch] + b2 * x2[ch]) - a2 * y2[ch] - a1 * y1[ch];
            x2[ch] = x1[ch];
            x1[ch] = in;
            y2[ch] = y1[ch];
            y1[ch] = y;
            out.template put<numChannels> ((int) ch, k, (float) y);
        }
    }

    for (size_t ch = 0; ch < n; ++ch)
        states[ch] = { x1[ch], x2[ch], y1[ch], y2[ch] };
}

#if defined(__SSE2__)
inline float lane (__m128 v, int i) noexcept
{
    alignas (16) float lanes[4];
    _mm_store_ps (lanes, v);
    return lanes[i];
}

// v moved up by `frames` lanes, zeros coming in.
template <int frames>
inline __m128 shiftUp (__m128 v) noexcept
{
    return _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4 * frames));
}

// The frames of whole fours; returns how many it ran.
template <int numChannels, typename Coefficients, typename Output>
inline int runFours (const Coefficients& c, States<float>& states, const float* const* x, int count, const Output& out) noexcept
{
    // p[j]: output j's response to the output before the four (p[-1] = 1); the response to the
    // one before that is -a2 p[j - 1], the impulse response of the poles 1, p[0], p[1], p[2].
    const float a1 = c.a1, a2 = c.a2;
    const float p0 = -a1, p1 = -a1 * p0 - a2, p2 = -a1 * p1 - a2 * p0, p3 = -a1 * p2 - a2 * p1;
    const __m128 b0 = _mm_set1_ps (c.b0), b1 = _mm_set1_ps (c.b1), b2 = _mm_set1_ps (c.b2);
    const __m128 h1 = _mm_set1_ps (p0), h2 = _mm_set1_ps (p1), h3 = _mm_set1_ps (p2);
    const __m128 fromY1 = _mm_setr_ps (p0, p1, p2, p3), fromY2 = _mm_setr_ps (-a2, -a2 * p0, -a2 * p1, -a2 * p2);

    // The last inputs and outputs sit in lanes 3 (the latest) and 2.
    __m128 lastX[2], lastY[2];
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto& s = states[(size_t) ch];
        lastX[ch] = _mm_setr_ps (0.0f, 0.0f, s[1], s[0]);
        lastY[ch] = _mm_setr_ps (0.0f, 0.0f, s[3], s[2]);
    }

    const int fours = count & ~3;
    for (int k = 0; k < fours; k += 4)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const __m128 in = _mm_loadu_ps (x[ch] + k);
            const __m128 t = _mm_shuffle_ps (lastX[ch], in, _MM_SHUFFLE (0, 0, 3, 3));
            const __m128 in1 = _mm_shuffle_ps (t, in, _MM_SHUFFLE (2, 1, 2, 0));            // x[k - 1 ..]
            const __m128 in2 = _mm_shuffle_ps (lastX[ch], in, _MM_SHUFFLE (1, 0, 3, 2));    // x[k - 2 ..]
            const __m128 u = _mm_add_ps (_mm_add_ps (_mm_mul_ps (b0, in), _mm_mul_ps (b1, in1)), _mm_mul_ps (b2, in2));
            const __m128 forced = _mm_add_ps (_mm_add_ps (u, _mm_mul_ps (h1, shiftUp<1> (u))),
                                              _mm_add_ps (_mm_mul_ps (h2, shiftUp<2> (u)), _mm_mul_ps (h3, shiftUp<3> (u))));
            const __m128 y1 = _mm_shuffle_ps (lastY[ch], lastY[ch], _MM_SHUFFLE (3, 3, 3, 3));
            const __m128 y2 = _mm_shuffle_ps (lastY[ch], lastY[ch], _MM_SHUFFLE (2, 2, 2, 2));
            const __m128 y = _mm_add_ps (forced, _mm_add_ps (_mm_mul_ps (fromY1, y1), _mm_mul_ps (fromY2, y2)));
            out.template putFour<numChannels> (ch, k, y);
            lastX[ch] = in;
            lastY[ch] = y;
        }
    }

    if (fours > 0)
        for (int ch = 0; ch < numChannels; ++ch)
            states[(size_t) ch] = { lane (lastX[ch], 3), lane (lastX[ch], 2), lane (lastY[ch], 3), lane (lastY[ch], 2) };
    return fours;
}
#endif

template <bool fourAtATime, int numChannels, typename Coefficients, typename T, typename Output>
inline void runChannels (const Coefficients& c, States<T>& states, const float* const* x, int count, const Output& out) noexcept
{
    int done = 0;
#if defined(__SSE2__)
    if constexpr (fourAtATime && std::is_same_v<T, float>)
        done = runFours<numChannels> (c, states, x, count, out);
#endif
    const float* const rest[] = { x[0] + done, x[numChannels - 1] + done };
    runFrames<numChannels> (c, states, rest, count - done, out.from (done));
}

template <bool fourAtATime, typename Coefficients, typename T, typename Output>
inline void runAny (int numChannels, const Coefficients& c, States<T>& states, const float* const* x, int count, const Output& out) noexcept
{
    if (numChannels == 2)
        runChannels<fourAtATime, 2> (c, states, x, count, out);
    else
        runChannels<fourAtATime, 1> (c, states, x, count, out);
}

// Runs one or two channels (numChannels) of count frames in place.
template <bool fourAtATime = fourframes::available, typename Coefficients, typename T>
inline void run (int numChannels, const Coefficients& c, States<T>& states, float* const* x, int count) noexcept
{
    runAny<fourAtATime> (numChannels, c, states, x, count, InPlace { { x[0], x[numChannels - 1] } });
}

// Runs one or two channels of count frames from x, adding the outputs into out's buffers.
template <bool fourAtATime = fourframes::available, typename Coefficients, typename T>
inline void runInto (int numChannels, const Coefficients& c, States<T>& states, const float* const* x, int count,
                     const AddAtGain& out) noexcept
{
    runAny<fourAtATime> (numChannels, c, states, x, count, out);
}
} // namespace biquadrun
