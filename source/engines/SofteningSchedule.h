#pragma once

#include "engines/BiquadRun.h"

#include <array>
#include <cstdint>
#include <memory>

struct SofteningDesigns;

// The softening of one voice at extreme transpositions: a gain that ramps across each block to its
// value at the block's end, and at most one filter at a time, the low-pass (2500 Hz and up) above
// the sample's pitch or the high-pass (20 to 250 Hz) below it, none at the pitch itself.
// The voice renders up to scratchFrames frames at a time unfiltered and the schedule filters them
// in sub-blocks of subBlockFrames while a glide moves the pitch (in one piece while the pitch
// holds), each with the filter tuned for the pitch halfway through it, before the frames render.
// What it guarantees:
// - while the pitch moves, the filters are tuned again once it is more than filterRetuneSemitones
//   from the pitch they were tuned for: the cutoffs move a quarter of an octave per semitone at
//   most, so the response stays within 0.05 dB of the filters tuned exactly (and the designs
//   within 0.01 dB of the exact ones, see InterpolatedFilterDesign.h);
// - where the pitch reaches the pitch the voice rests at (a glide lands), the filters are tuned
//   for it exactly: back at the sample's own pitch no filter sounds and the gain is 1, so the
//   sound is the unsoftened one from the first sub-block whose middle lies at or past the
//   landing (at most half a sub-block after it);
// - a filter keeps its state from sub-block to sub-block as it is retuned (the runs take new
//   coefficients without a jump, see BiquadRun.h); a filter that comes on starts as if it had
//   been passing the sound in its pass band all along (the low-pass at rest at the sound's
//   current value, the high-pass at rest at 0), so that nothing ticks when it does;
// - nothing allocates: the designs for the rate are made off the audio thread (setRate).
// Threads: setRate is not for the audio thread; everything else runs on the voice's own (the
// audio thread); the curves are pure.
class SofteningSchedule
{
public:
    static constexpr int subBlockFrames = 32, scratchFrames = 256;
    static constexpr int maxSubBlocks = scratchFrames / subBlockFrames;
    static constexpr double filterRetuneSemitones = 1.0 / 64.0;

    enum class Filter : uint8_t { none, lowPass, highPass };

    // The filters of one scratch block's sub-blocks, tuned before it renders: sub-block b runs
    // filters[b] with *sets[b] (the set of the sub-block before where the pitch has not moved far
    // enough), its state from rest where fresh[b]; `last` is the set the block ends with.
    struct Plan
    {
        // Room for a sub-block's coefficients, written only where it is tuned.
        union Tuned
        {
            Tuned() noexcept {}
            biquadrun::Coefficients c;
        };
        std::array<Tuned, maxSubBlocks> tuned;
        std::array<const biquadrun::Coefficients*, maxSubBlocks> sets;
        std::array<Filter, maxSubBlocks> filters;
        std::array<bool, maxSubBlocks> fresh;
        const biquadrun::Coefficients* last;
    };

    // With the designs for `rate` (see setRate).
    explicit SofteningSchedule (double rate);

    // The softening curves of a transposition `shift` in semitones at an amount (held within
    // 0..1): the gain as a factor, the two cutoffs in Hz.
    static double softenGainForShift (double shift, double amount) noexcept;
    static double softenLowPassForShift (double shift, double amount) noexcept;
    static double softenHighPassForShift (double shift, double amount) noexcept;

    // Takes the designs for the output rate (see SofteningDesigns.h). Not the audio thread.
    void setRate (double rate);

    // A voice starting at `semitones`: the gain at once for the pitch, no filter, untuned.
    void reset (double semitones, float amount) noexcept;

    // Nothing to do: no amount, the gain at 1 and no filter on.
    bool isIdle (float amount) const noexcept { return amount <= 0.0f && gain == 1.0 && activeFilter == Filter::none; }
    double getGain() const noexcept { return gain; }

    // The gain ramps across the next numFrames to its value at `endPitch`.
    void rampGain (double endPitch, float amount, int numFrames) noexcept;
    // Tunes each sub-block's filter for its pitch where that has moved far enough from the pitch the
    // filters were last tuned for, or has reached restingPitch (where a glide ends).
    void tune (const double* pitches, int numSubBlocks, double restingPitch, float amount, Plan& plan) noexcept;
    // Adds the rendered frames x[0..count) of numChannels, filtered as planned, into dest at the
    // gain along its ramp (a single channel into both of dest with intoBoth), and moves the gain
    // on by count frames.
    void addFiltered (const Plan& plan, int subBlock, const float* const* x, int count, int numChannels, float* const* dest,
                      bool intoBoth) noexcept;
    // The block is done: the gain is its value at the block's end.
    void settleGain() noexcept { gain = gainTarget; }

private:
    void runFilters (const Plan& plan, int subBlock, const float* const* x, int count, int numChannels,
                     const biquadrun::AddAtGain& out) noexcept;

    double gain = 1.0, gainStep = 0.0, gainTarget = 1.0;
    // The filter sounding, one at most, its coefficients and one state per channel of a pair.
    Filter activeFilter = Filter::none;
    biquadrun::Coefficients coefficients;
    std::shared_ptr<const SofteningDesigns> designs; // for the rate, never null
    biquadrun::States state {};
    // What the filters and the gain target were last tuned for.
    bool filtersTuned = false;
    double filterPitch = 0.0, gainPitch = 0.0;
    float tunedAmount = 0.0f;
};
