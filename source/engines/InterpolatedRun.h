#pragma once

#include "engines/FourFramesAtATime.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// Adding a run of a sample's frames read with linear interpolation at a constant rate or at a
// rate moving by a constant step per frame (a glide segment), at a constant gain or along a
// linear gain ramp. The read position steps in 32.32 fixed point: exact for every float rate from
// 2^-9 up (a moving rate starts rounded to 2^-32 of a frame per frame) and free of a
// floating-point chain from frame to frame, so that four frames go at a time where SSE2 is there (see
// FourFramesAtATime.h). The interpolation fraction keeps 24 bits (at most 6e-8 from the exact
// one). Pure; any thread.
namespace interpolatedrun
{
constexpr double phaseUnit = 4294967296.0; // one frame in the fixed-point position

inline uint64_t toPhase (double frames) noexcept { return (uint64_t) (int64_t) (frames * phaseUnit + 0.5); }

inline float fractionOf (uint64_t phase) noexcept
{
    return (float) (int32_t) ((uint32_t) phase >> 8) * 0x1p-24f;
}

// The steps of a constant rate.
struct SteadySteps
{
    explicit SteadySteps (float rate) noexcept : step (toPhase (rate)) {}

    // The phases of the next four frames from `phase`, which moves past them.
    void nextFour (uint64_t& phase, uint64_t (&p)[4]) noexcept
    {
        p[0] = phase;
        p[1] = phase + step;
        p[2] = phase + 2 * step;
        p[3] = phase + 3 * step;
        phase += 4 * step;
    }

    uint64_t next() noexcept { return step; }

    uint64_t step;
};

// The steps of a rate moving by `perFrame` after every frame (a glide segment): the step and its
// change in fixed point, the change rounded to 2^-32 of a frame per frame per frame, so that the
// phases follow from whole-number adds alone.
struct GlidingSteps
{
    GlidingSteps (double rate, double perFrame) noexcept
        : step (toPhase (rate)), change ((uint64_t) std::llround (perFrame * phaseUnit))
    {
    }

    void nextFour (uint64_t& phase, uint64_t (&p)[4]) noexcept
    {
        p[0] = phase;
        p[1] = phase + step;
        p[2] = phase + 2 * step + change;
        p[3] = phase + 3 * step + 3 * change;
        phase += 4 * step + 6 * change;
        step += 4 * change;
    }

    uint64_t next() noexcept
    {
        const auto s = step;
        step += change;
        return s;
    }

    // The rate of the frame after the last one taken.
    double nextRate() const noexcept { return (double) (int64_t) step / phaseUnit; }

    uint64_t step, change; // unsigned, so that a falling rate wraps round exactly
};

// A gain that holds.
struct ConstantGain
{
    float next() noexcept { return value; }
#if defined(__SSE2__)
    __m128 nextFour() const noexcept { return _mm_set1_ps (value); }
#endif

    float value;
};

// A gain moving by `step` before every frame (a linear ramp), in double precision.
struct RampGain
{
    float next() noexcept { return (float) (current += step); }
#if defined(__SSE2__)
    __m128 nextFour() noexcept
    {
        const __m128 g = _mm_setr_ps ((float) (current + step), (float) (current + 2.0 * step), (float) (current + 3.0 * step),
                                      (float) (current + 4.0 * step));
        current += 4.0 * step;
        return g;
    }
#endif

    double current, step;
};

#if defined(__SSE2__)
// The sample pair s[0], s[1] in the low half.
inline __m128 loadPair (const float* s) noexcept
{
    double pair;
    std::memcpy (&pair, s, sizeof (pair));
    return _mm_castpd_ps (_mm_set_sd (pair));
}

// Frames at s[i] + (s[i + 1] - s[i]) x f for four indices and fractions.
inline __m128 interpolateFour (const float* s, const int (&i)[4], __m128 f) noexcept
{
    const __m128 p01 = _mm_movelh_ps (loadPair (s + i[0]), loadPair (s + i[1]));
    const __m128 p23 = _mm_movelh_ps (loadPair (s + i[2]), loadPair (s + i[3]));
    const __m128 x0 = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
    const __m128 x1 = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
    return _mm_add_ps (x0, _mm_mul_ps (_mm_sub_ps (x1, x0), f));
}
#endif

// Adds `count` frames into dest[0..destChannels-1]: output channel c reads
// source[c < sourceChannels ? c : 0] from pos (>= 0) at the rates of `steps`, times the gains of
// `gains`. Reads stay below the floor of the last frame's position + 2. Returns the position after
// the last frame.
template <int sourceChannels, int destChannels, bool fourAtATime = fourframes::available, typename Steps, typename Gain>
double add (const float* const* source, float* const* dest, int count, double pos, Steps& rateSteps, Gain& gains) noexcept
{
    static_assert (sourceChannels >= 1 && sourceChannels <= destChannels && destChannels <= 2, "one or two channels");

    // Local copies stay in registers.
    Steps steps = rateSteps;
    Gain gain = gains;
    const auto base = (int64_t) pos;
    const float* const src[2] = { source[0] + base, source[sourceChannels - 1] + base };
    float* const out[2] = { dest[0], dest[destChannels - 1] };
    uint64_t phase = toPhase (pos - (double) base);
    int k = 0;

#if defined(__SSE2__)
    const __m128 unit = _mm_set1_ps (0x1p-24f);
    for (; fourAtATime && k + 4 <= count; k += 4)
    {
        const __m128 g = gain.nextFour();
        uint64_t p[4];
        steps.nextFour (phase, p);
        const int i[4] = { (int) (p[0] >> 32), (int) (p[1] >> 32), (int) (p[2] >> 32), (int) (p[3] >> 32) };
        const __m128 f = _mm_mul_ps (_mm_cvtepi32_ps (_mm_setr_epi32 ((int) ((uint32_t) p[0] >> 8), (int) ((uint32_t) p[1] >> 8),
                                                                      (int) ((uint32_t) p[2] >> 8), (int) ((uint32_t) p[3] >> 8))),
                                     unit);
        const __m128 first = _mm_mul_ps (interpolateFour (src[0], i, f), g);
        _mm_storeu_ps (out[0] + k, _mm_add_ps (_mm_loadu_ps (out[0] + k), first));
        if constexpr (destChannels == 2)
        {
            const __m128 second = sourceChannels == 2 ? _mm_mul_ps (interpolateFour (src[1], i, f), g) : first;
            _mm_storeu_ps (out[1] + k, _mm_add_ps (_mm_loadu_ps (out[1] + k), second));
        }
    }
#endif

    for (; k < count; ++k)
    {
        const auto i = (int64_t) (phase >> 32);
        const float f = fractionOf (phase), g = gain.next();
        const float first = (src[0][i] + (src[0][i + 1] - src[0][i]) * f) * g;
        out[0][k] += first;
        if constexpr (destChannels == 2)
            out[1][k] += sourceChannels == 2 ? (src[1][i] + (src[1][i + 1] - src[1][i]) * f) * g : first;
        phase += steps.next();
    }

    rateSteps = steps;
    gains = gain;
    return (double) base + (double) phase / phaseUnit;
}
} // namespace interpolatedrun
