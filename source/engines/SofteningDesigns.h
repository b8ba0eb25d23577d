#pragma once

#include "engines/InterpolatedFilterDesign.h"

#include <memory>

// The softening filters designed for one output rate: the low-pass over shifts up of 0 to 12
// semitones, the high-pass over shifts down of 0 to 18 (as positive shifts), each on its grid of
// quarter semitones (see InterpolatedFilterDesign.h). Made once per rate and shared by the voices
// at that rate.
// Threads: forRate is not for the audio thread (it may design and allocate, under a lock); the
// designs are constant and may be read from any thread.
struct SofteningDesigns
{
    static constexpr double largestLowPassShift = 12.0, largestHighPassShift = 18.0;

    explicit SofteningDesigns (double rate);

    // The designs for this rate, made when no voice holds them yet.
    static std::shared_ptr<const SofteningDesigns> forRate (double rate);

    InterpolatedFilterDesign lowPass, highPass;
};
