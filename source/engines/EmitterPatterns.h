#pragma once

#include <array>
#include <cstddef>

// One step pattern in sixteenth notes: a row emits on the steps that are set.
struct StepPattern
{
    static constexpr int maxSteps = 16;

    int length = 0;
    std::array<bool, maxSteps> steps {};

    bool emitsAt (int step) const noexcept { return step >= 0 && step < length && steps[(std::size_t) step]; }
};

// The twelve step patterns an emitter row can follow: the eight figures of the rhythm knob
// (indexes 0..7) and the four row pulses "1/8", "1/4", "1/2", "1" (indexes 8..11). Built once in
// the constructor and never changed, so any thread may read them; rows refer to them by index.
class EmitterPatterns
{
public:
    static constexpr int numFigures = 8;
    static constexpr int numPulses = 4;
    static constexpr int numPatterns = numFigures + numPulses;

    EmitterPatterns();

    // The pattern at index, clamped to 0..numPatterns - 1.
    const StepPattern& get (int index) const noexcept;

    // Index of the knob figure for x: min(int(8 x), 7), at least 0.
    static int figureForKnob (float x) noexcept;
    // Index of row pulse 0..3 (clamped).
    static int patternForPulse (int pulse) noexcept;

private:
    std::array<StepPattern, numPatterns> patterns;
};
