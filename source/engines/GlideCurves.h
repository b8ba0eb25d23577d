#pragma once

#include "library/HarmonyPitches.h"

#include <array>
#include <cstddef>
#include <cstdint>

// Glide curves, numbered as the choices of "glide_type".
enum GlideCurve
{
    glideLinear = 0,
    glideExponential = 1,
    glideLogarithmic = 2,
    glideSteppedChromatic = 3,
    glideSteppedScale = 4,
    glideSCurve = 5,
    glideIverDask = 6
};

// A fixed list of up to 32 pitches in semitones (a scale or chord), copied without allocating.
class VoicePitchList
{
public:
    static constexpr int capacity = 32;

    void assign (const HarmonyPitches& pitches) noexcept;
    void assign (const VoicePitchList& other) noexcept { *this = other; }
    int size() const noexcept { return count; }
    bool empty() const noexcept { return count == 0; }
    double operator[] (int i) const noexcept { return values[(size_t) i]; }
    const double* begin() const noexcept { return values.data(); }
    const double* end() const noexcept { return values.data() + count; }

private:
    std::array<double, capacity> values {};
    int count = 0;
};

// The pitch of `curve` at progress p (0..1) between two pitches, exactly by the curve's formula;
// pitchList serves the stepped scale curve, any other number than the seven curves is linear.
// Pure; any thread.
double glidePitch (int32_t curve, double from, double to, double p, const VoicePitchList& pitchList) noexcept;

// One glide as a voice runs it: a curve between two pitches and the progress it makes per output
// frame, and a straight line in pitch added to it, line + lineSlope x progress (a doppler exit's
// fall; none by default). A view of the voice's fields; pure.
struct GlidePath
{
    int32_t curve;
    double from, to, step;
    const VoicePitchList& pitches;
    double line = 0.0, lineSlope = 0.0;

    double pitchAt (double progress) const noexcept
    {
        const double pitch = glidePitch (curve, from, to, progress, pitches);
        return lineSlope == 0.0 && line == 0.0 ? pitch : pitch + line + lineSlope * progress;
    }
};
