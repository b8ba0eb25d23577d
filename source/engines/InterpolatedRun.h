#pragma once

#include "engines/FourFramesAtATime.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

// Adding a run of a sample's frames read with linear interpolation at a constant rate or at a
// rate moving along a parabola (a glide segment), at a constant gain or along a
// linear gain ramp. The read position steps in 32.32 fixed point: exact for every float rate from
// 2^-9 up (a moving rate is rounded to 2^-32 of a frame per frame, and its change to 2^-32 of
// that) and free of a floating-point chain from frame to frame, so that four frames go at a time where SSE2 is there (see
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

// The steps of a rate along a parabola, rate + slope x k + curve x k^2 at frame k, up to frame
// `until`: on the parabola at every pieceFrames-th frame and at `until`, and straight between
// (within |curve| x pieceFrames^2 / 4 of it), in fixed point (the change per frame rounded to
// 2^-32 of a frame per frame per frame), so that the phases follow from whole-number adds alone.
// The steps start at frame `from` of the parabola; the pieces lie where they fall from frame 0, so
// runs that start part way take the same steps as one run through all of them.
struct GlidingSteps
{
    static constexpr int pieceFrames = 64;

    GlidingSteps (double rate, double slope, double curve, double until, int from = 0) noexcept
        : r0 (rate), a (slope), b (curve), end (until)
    {
        const int into = from % pieceFrames;
        done = from - into;
        pieceEndRate = r0 + done * (a + done * b);
        drawNextPiece();
        beginPiece();
        left -= into;
        step += (uint64_t) into * change;
    }

    void nextFour (uint64_t& phase, uint64_t (&p)[4]) noexcept
    {
        if (left < 4) // a piece ends within these four
        {
            for (auto& q : p)
            {
                q = phase;
                phase += next();
            }
            return;
        }
        p[0] = phase;
        p[1] = phase + step;
        p[2] = phase + 2 * step + change;
        p[3] = phase + 3 * step + 3 * change;
        phase += 4 * step + 6 * change;
        step += 4 * change;
        if ((left -= 4) <= 0)
            beginPiece();
    }

    uint64_t next() noexcept
    {
        const auto s = step;
        step += change;
        if (--left <= 0)
            beginPiece();
        return s;
    }

private:
    // The piece drawn up a piece ahead, so that its arithmetic is done before it starts.
    void beginPiece() noexcept
    {
        step = nextStep;
        change = nextChange;
        left = pieceFrames;
        drawNextPiece();
    }

    void drawNextPiece() noexcept
    {
        const double from = done, rate = pieceEndRate;
        done = done + pieceFrames < end ? done + pieceFrames : end;
        pieceEndRate = r0 + done * (a + done * b);
        const double frames = done - from;
        const double perFrame = frames == pieceFrames ? (pieceEndRate - rate) * (1.0 / pieceFrames)
                                                      : (frames > 0.0 ? (pieceEndRate - rate) / frames : 0.0);
        nextStep = toPhase (rate);
        nextChange = (uint64_t) (int64_t) (perFrame * phaseUnit + (perFrame < 0.0 ? -0.5 : 0.5));
    }

    double r0, a, b, end;
    double pieceEndRate = 0.0, done = 0.0;
    uint64_t step = 0, change = 0, nextStep = 0, nextChange = 0; // unsigned, so that a falling rate wraps round exactly
    int left = 0;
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
    // The four from the ramp's value now (rounded to float once) by float steps.
    __m128 nextFour() noexcept
    {
        const float s = (float) step;
        const __m128 g = _mm_add_ps (_mm_set1_ps ((float) current), _mm_setr_ps (s, 2.0f * s, 3.0f * s, 4.0f * s));
        current += 4.0 * step;
        return g;
    }
#endif

    double current, step;
};

// The frames as read, before the gain.
struct Unfiltered
{
    static constexpr bool filters = false;
};

// A one-pole low-pass on each channel before the gain, y = (1 - a) x + a z and then z = y, its
// coefficient a moving by `change` per frame; `state` holds z of each channel. Frame by frame a is
// the coefficient of each frame; four frames at a time the four take the coefficient of their
// middle (1.5 frames on) and run the same recurrence unrolled: the inputs' parts by two shifted
// adds, the state's part by the powers of a (within a few float roundings of the frame-by-frame
// outputs at that coefficient).
struct OnePoleLowPass
{
    static constexpr bool filters = true;

    OnePoleLowPass (double coefficient, double change, float state0, float state1) noexcept
        : a (coefficient), step (change), state { state0, state1 }
    {
    }

    // The coefficient of the next frame; the frames after it move on by one.
    void nextFrame() noexcept
    {
        held = (float) a;
        a += step;
    }

    float filterFrame (int channel, float x) noexcept
    {
        float& z = state[channel];
        z = (1.0f - held) * x + held * z;
        return z;
    }

#if defined(__SSE2__)
    // Four frames at a time from here on: the coefficient of their middle moves on by four frames'
    // change each time, the states held in every lane.
    void beginFours() noexcept
    {
        one = _mm_set1_ps ((float) (a + 1.5 * step) - (float) (4.0 * step));
        fourSteps = _mm_set1_ps ((float) (4.0 * step));
        states[0] = _mm_set1_ps (state[0]);
        states[1] = _mm_set1_ps (state[1]);
    }

    // The coefficient of the next four frames; the frames after them move on by four.
    void nextFour() noexcept
    {
        one = _mm_add_ps (one, fourSteps);
        two = _mm_mul_ps (one, one);
        input = _mm_sub_ps (_mm_set1_ps (1.0f), one);
        const __m128 low = _mm_unpacklo_ps (one, two); // a, a^2, a, a^2
        powers = _mm_movelh_ps (low, _mm_mul_ps (low, two));
        a += 4.0 * step;
    }

    __m128 filterFour (int channel, __m128 x) noexcept
    {
        __m128 v = _mm_mul_ps (x, input);
        v = _mm_add_ps (v, _mm_mul_ps (one, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 4))));
        v = _mm_add_ps (v, _mm_mul_ps (two, _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (v), 8))));
        const __m128 y = _mm_add_ps (v, _mm_mul_ps (powers, states[channel]));
        states[channel] = _mm_shuffle_ps (y, y, _MM_SHUFFLE (3, 3, 3, 3));
        return y;
    }

    // Frame by frame again.
    void endFours() noexcept
    {
        state[0] = _mm_cvtss_f32 (states[0]);
        state[1] = _mm_cvtss_f32 (states[1]);
    }

    // a, a^2, 1 - a and (a, a^2, a^3, a^4) of the four frames, four frames' change of a, the states.
    __m128 one {}, two {}, input {}, powers {}, fourSteps {};
    __m128 states[2] {};
#endif

    double a, step;
    float state[2];
    float held = 0.0f;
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

// Adds `count` frames into dest[0..destChannels-1] (writes them there, with `replaces`): output
// channel c reads source[c < sourceChannels ? c : 0] from pos (>= 0) at the rates of `steps`,
// passes `filter` (Unfiltered or OnePoleLowPass; a mono source is filtered once for both
// channels, whose states end the same), times the gains of `gains`. Reads stay below the floor of
// the last frame's position + 2. Returns the position after the last frame.
template <int sourceChannels, int destChannels, bool fourAtATime = fourframes::available, bool replaces = false, typename Steps,
          typename Gain, typename Filter = Unfiltered>
double add (const float* const* source, float* const* dest, int count, double pos, Steps& rateSteps, Gain& gains,
            Filter&& filters = Filter {}) noexcept
{
    static_assert (sourceChannels >= 1 && sourceChannels <= destChannels && destChannels <= 2, "one or two channels");

    // Local copies stay in registers.
    Steps steps = rateSteps;
    Gain gain = gains;
    std::remove_reference_t<Filter> filter = filters;
    constexpr bool filtering = std::remove_reference_t<Filter>::filters;
    const auto base = (int64_t) pos;
    const float* const src[2] = { source[0] + base, source[sourceChannels - 1] + base };
    float* const out[2] = { dest[0], dest[destChannels - 1] };
    uint64_t phase = toPhase (pos - (double) base);
    int k = 0;

#if defined(__SSE2__)
    const __m128 unit = _mm_set1_ps (0x1p-24f);
    if constexpr (filtering && fourAtATime)
        filter.beginFours();
    for (; fourAtATime && k + 4 <= count; k += 4)
    {
        const __m128 g = gain.nextFour();
        if constexpr (filtering)
            filter.nextFour();
        uint64_t p[4];
        steps.nextFour (phase, p);
        const int i[4] = { (int) (p[0] >> 32), (int) (p[1] >> 32), (int) (p[2] >> 32), (int) (p[3] >> 32) };
        const __m128 f = _mm_mul_ps (_mm_cvtepi32_ps (_mm_setr_epi32 ((int) ((uint32_t) p[0] >> 8), (int) ((uint32_t) p[1] >> 8),
                                                                      (int) ((uint32_t) p[2] >> 8), (int) ((uint32_t) p[3] >> 8))),
                                     unit);
        const auto put = [k] (float* to, __m128 v) { _mm_storeu_ps (to + k, replaces ? v : _mm_add_ps (_mm_loadu_ps (to + k), v)); };
        const auto read = [&] (int channel)
        {
            const __m128 v = interpolateFour (src[channel], i, f);
            if constexpr (filtering)
                return _mm_mul_ps (filter.filterFour (channel, v), g);
            else
                return _mm_mul_ps (v, g);
        };
        const __m128 first = read (0);
        put (out[0], first);
        if constexpr (destChannels == 2)
            put (out[1], sourceChannels == 2 ? read (1) : first);
    }
    if constexpr (filtering && fourAtATime)
        filter.endFours();
#endif

    for (; k < count; ++k)
    {
        const auto i = (int64_t) (phase >> 32);
        const float f = fractionOf (phase), g = gain.next();
        if constexpr (filtering)
            filter.nextFrame();
        const auto put = [k] (float* to, float v) { to[k] = replaces ? v : to[k] + v; };
        const auto read = [&] (int channel)
        {
            const float v = src[channel][i] + (src[channel][i + 1] - src[channel][i]) * f;
            if constexpr (filtering)
                return filter.filterFrame (channel, v) * g;
            else
                return v * g;
        };
        const float first = read (0);
        put (out[0], first);
        if constexpr (destChannels == 2)
            put (out[1], sourceChannels == 2 ? read (1) : first);
        phase += steps.next();
    }

    if constexpr (filtering && sourceChannels == 1 && destChannels == 2)
        filter.state[1] = filter.state[0];
    rateSteps = steps;
    gains = gain;
    filters = filter;
    return (double) base + (double) phase / phaseUnit;
}
#if ORVEL_HAS_EIGHT_LANES
// The same run compiled for AVX2 and FMA, its multiplies and adds fused, for a caller that has
// asked fourframes::eightLanesOnThisMachine.
template <int sourceChannels, int destChannels, bool replaces, typename Steps, typename Gain, typename Filter>
ORVEL_EIGHT_LANES __attribute__ ((flatten)) double addFused (const float* const* source, float* const* dest, int count, double pos,
                                                            Steps& rateSteps, Gain& gains, Filter& filter) noexcept
{
    return add<sourceChannels, destChannels, true, replaces> (source, dest, count, pos, rateSteps, gains, filter);
}
#endif
} // namespace interpolatedrun
