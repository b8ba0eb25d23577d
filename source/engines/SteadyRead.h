#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

// Adding a run of a sample's frames read at a constant rate with linear interpolation, the
// read position stepped in 32.32 fixed point: exact for every float rate from 2^-9 up and free
// of a floating-point chain from frame to frame, so that four frames go at a time where SSE2 is
// there. The interpolation fraction keeps 24 bits (at most 6e-8 from the exact one).
// Pure; any thread.
namespace steadyread
{
constexpr double phaseUnit = 4294967296.0; // one frame in the fixed-point position

inline float fractionOf (uint64_t phase) noexcept
{
    return (float) (int32_t) ((uint32_t) phase >> 8) * 0x1p-24f;
}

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
// source[c < sourceChannels ? c : 0] at pos, pos + rate, pos + 2 rate, ... (pos >= 0, rate > 0),
// times gain. Reads stay below floor(pos + (count - 1) x rate) + 2. Returns the position after
// the last frame.
template <int sourceChannels, int destChannels>
double addRun (const float* const* source, float* const* dest, int count, double pos, float rate, float gain) noexcept
{
    static_assert (sourceChannels >= 1 && sourceChannels <= destChannels && destChannels <= 2, "one or two channels");

    const auto base = (int64_t) pos;
    const float* src[2] = { source[0] + base, source[sourceChannels - 1] + base };
    uint64_t phase = (uint64_t) ((pos - (double) base) * phaseUnit + 0.5);
    const auto step = (uint64_t) ((double) rate * phaseUnit + 0.5);
    int k = 0;

#if defined(__SSE2__)
    const __m128 g = _mm_set1_ps (gain), unit = _mm_set1_ps (0x1p-24f);
    for (; k + 4 <= count; k += 4)
    {
        const uint64_t p[4] = { phase, phase + step, phase + 2 * step, phase + 3 * step };
        phase += 4 * step;
        const int i[4] = { (int) (p[0] >> 32), (int) (p[1] >> 32), (int) (p[2] >> 32), (int) (p[3] >> 32) };
        const __m128 f = _mm_mul_ps (_mm_cvtepi32_ps (_mm_setr_epi32 ((int) ((uint32_t) p[0] >> 8), (int) ((uint32_t) p[1] >> 8),
                                                                      (int) ((uint32_t) p[2] >> 8), (int) ((uint32_t) p[3] >> 8))),
                                     unit);
        const __m128 first = _mm_mul_ps (interpolateFour (src[0], i, f), g);
        _mm_storeu_ps (dest[0] + k, _mm_add_ps (_mm_loadu_ps (dest[0] + k), first));
        if constexpr (destChannels == 2)
        {
            const __m128 second = sourceChannels == 2 ? _mm_mul_ps (interpolateFour (src[1], i, f), g) : first;
            _mm_storeu_ps (dest[1] + k, _mm_add_ps (_mm_loadu_ps (dest[1] + k), second));
        }
    }
#endif

    for (; k < count; ++k, phase += step)
    {
        const auto i = (int64_t) (phase >> 32);
        const float f = fractionOf (phase);
        const float first = (src[0][i] + (src[0][i + 1] - src[0][i]) * f) * gain;
        dest[0][k] += first;
        if constexpr (destChannels == 2)
            dest[1][k] += sourceChannels == 2 ? (src[1][i] + (src[1][i + 1] - src[1][i]) * f) * gain : first;
    }

    return (double) base + (double) phase / phaseUnit;
}
} // namespace steadyread
