/*
 * Turns a voice's transposition and a softening amount into a gain and at most one biquad filter,
 * and mixes the voice's frames through both. After reset, a block runs in a fixed order: rampGain
 * sets the step to the block's end, tune fills a Plan for each scratch piece, addFiltered renders
 * that piece by it, and settleGain lands on the target. rampGain has to come before tune, because
 * both compare the amount with tunedAmount and tune overwrites it. The gain, the filter state and
 * the last coefficients carry over from piece to piece.
 */
#include "engines/SofteningSchedule.h"
#include "engines/SofteningDesigns.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace
{
// 20 Hz times 12.5 is 250 Hz, the top of the high-pass range; the logarithm lets the curve use
// exp2.
const double log2OfTwelveAndAHalf = std::log2 (12.5);

// The shifts that the softening filters follow: the transposition up to +12 (the low-pass) or
// down to -18 (the high-pass, as a positive shift) times the amount, 0 for none.
double lowPassShift (double shift, double amount) noexcept
{
    amount = juce::jlimit (0.0, 1.0, amount);
    // The shift is limited before the amount scales it: +24 at amount 0.5 gives 12 x 0.5 = 6, not
    // 12.
    return shift > 0.0 && amount > 0.0 ? juce::jmin (shift, SofteningDesigns::largestLowPassShift) * amount : 0.0;
}

double highPassShift (double shift, double amount) noexcept
{
    amount = juce::jlimit (0.0, 1.0, amount);
    return shift < 0.0 && amount > 0.0 ? juce::jmin (-shift, SofteningDesigns::largestHighPassShift) * amount : 0.0;
}

// A filter coming on starts in the state it would hold after passing the sound so far, taking the
// sound to lie in its pass band, so that its first outputs go on from the sound: the low-pass
// (2500 Hz and up) at rest at each channel's first input, which it passes as it is; the high-pass
// (250 Hz and down) at rest at 0, the sound having nothing below its cutoff.
biquadrun::States comingOn (SofteningSchedule::Filter filter, const float* const* x) noexcept
{
    if (filter != SofteningSchedule::Filter::lowPass)
        return {};
    return { biquadrun::restingAt (x[0][0]), biquadrun::restingAt (x[1][0]) };
}

template <int numChannels>
void addAtGain (const float* const* x, int count, const biquadrun::AddAtGain& out) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int k = 0; k < count; ++k)
            out.put<numChannels> (ch, k, x[ch][k]);
}
} // namespace

SofteningSchedule::SofteningSchedule (double rate) : designs (SofteningDesigns::forRate (rate)) {}

double SofteningSchedule::softenGainForShift (double shift, double amount) noexcept
{
    amount = juce::jlimit (0.0, 1.0, amount);
    // Shifts from -12 to +8 keep full gain; beyond them each semitone costs 5 dB. A shift of +14
    // at amount 0.5 has an excess of 6, so -30 dB x 0.5 = -15 dB, a factor of about 0.18.
    const double excess = shift > 8.0 ? shift - 8.0 : (shift < -12.0 ? -12.0 - shift : 0.0);
    if (excess <= 0.0 || amount <= 0.0)
        return 1.0;
    const double dB = juce::jmax (-60.0 * excess / 12.0, -60.0) * amount;
    // The full -60 dB becomes true silence rather than a factor of 0.001; the margin absorbs
    // rounding.
    return dB <= -59.999999999 ? 0.0 : std::pow (10.0, dB / 20.0);
}

double SofteningSchedule::softenLowPassForShift (double shift, double amount) noexcept
{
    const double x = lowPassShift (shift, amount);
    // A shift of +6 at amount 1 gives 20000 x 2^-1.5, about 7071 Hz.
    return x > 0.0 ? 20000.0 * std::exp2 (-0.25 * x) : 20000.0; // 0.125 ^ (x / 12)
}

double SofteningSchedule::softenHighPassForShift (double shift, double amount) noexcept
{
    const double x = highPassShift (shift, amount);
    return x > 0.0 ? 20.0 * std::exp2 (log2OfTwelveAndAHalf * x / 18.0) : 20.0; // 12.5 ^ (x / 18)
}

// Only the designs change here; reset clears the tuning, so that the next tune takes its
// coefficients from them.
void SofteningSchedule::setRate (double rate) { designs = SofteningDesigns::forRate (rate); }

void SofteningSchedule::reset (double semitones, float amount) noexcept
{
    gain = gainTarget = amount > 0.0f ? softenGainForShift (semitones, amount) : 1.0;
    gainStep = 0.0;
    gainPitch = semitones;
    tunedAmount = amount;
    state = {};
    activeFilter = Filter::none;
    filtersTuned = false;
}

void SofteningSchedule::rampGain (double endPitch, float amount, int numFrames) noexcept
{
    // The curve with its pow is evaluated only when an input changed; the step is always renewed,
    // and is 0 once the gain has settled on an unchanged target.
    if (amount != tunedAmount || endPitch != gainPitch)
    {
        gainTarget = softenGainForShift (endPitch, amount);
        gainPitch = endPitch;
    }
    gainStep = (gainTarget - gain) / (double) juce::jmax (numFrames, 1);
}

void SofteningSchedule::tune (const double* pitches, int numSubBlocks, double restingPitch, float amount, Plan& plan) noexcept
{
    if (amount != tunedAmount)
        filtersTuned = false;
    tunedAmount = amount;
    const double limited = juce::jlimit (0.0, 1.0, (double) amount);
    // Until a sub-block is tuned, the plan points at the member's coefficients, so those must stay
    // unchanged until the plan has run.
    const biquadrun::Coefficients* current = &coefficients;

    for (size_t b = 0; b < (size_t) numSubBlocks; ++b)
    {
        const double pitch = pitches[b];
        plan.fresh[b] = false;
        // Landing needs its own test: a filter tuned at 0.01 is within 1/64 semitone of 0, and
        // would otherwise go on sounding at the sample's own pitch.
        const bool landed = pitch == restingPitch && pitch != filterPitch;
        if (! filtersTuned || landed || std::abs (pitch - filterPitch) > filterRetuneSemitones)
        {
            filtersTuned = true;
            filterPitch = pitch;
            // The low-pass above the sample's pitch, the high-pass below.
            const auto filter = limited <= 0.0 || pitch == 0.0 ? Filter::none : (pitch > 0.0 ? Filter::lowPass : Filter::highPass);
            if (filter != Filter::none)
            {
                auto& c = plan.tuned[b].c;
                if (filter == Filter::lowPass)
                    designs->lowPass.set (lowPassShift (pitch, limited), c);
                else
                    designs->highPass.set (highPassShift (pitch, limited), c);
                current = &c;
            }
            // Only a change of filter starts from a new state; retuning the same one keeps its
            // state.
            plan.fresh[b] = filter != Filter::none && filter != activeFilter;
            activeFilter = filter;
        }
        plan.filters[b] = activeFilter;
        plan.sets[b] = current;
    }
    plan.last = current;
}

void SofteningSchedule::addFiltered (const Plan& plan, int subBlock, const float* const* x, int count, int numChannels,
                                     float* const* dest, bool intoBoth) noexcept
{
    const biquadrun::AddAtGain out { { dest[0], dest[1] }, intoBoth, (float) gain, (float) gainStep, 0 };
    runFilters (plan, subBlock, x, count, numChannels, out);
    // Copied after the run, since earlier sub-blocks may still read the old set, and needed
    // because the new one lives in the caller's plan.
    if (plan.last != &coefficients)
        coefficients = *plan.last;
    // Rounding in the summed steps could take a fade to silence just below 0, which would invert
    // the sound.
    gain = juce::jmax (0.0, gain + count * gainStep);
}

// A run for each stretch of sub-blocks with one filter.
void SofteningSchedule::runFilters (const Plan& plan, int subBlock, const float* const* x, int count, int numChannels,
                                    const biquadrun::AddAtGain& out) noexcept
{
    for (int from = 0, b = 0; from < count;)
    {
        const auto filter = plan.filters[(size_t) b];
        int end = b + 1;
        // With 100 frames in sub-blocks of 32 and the low-pass coming on at the third, the runs
        // are 0 to 64 and 64 to 100. The count is tested first, so no entry past the planned
        // sub-blocks is read.
        while (end * subBlock < count && plan.filters[(size_t) end] == filter && ! plan.fresh[(size_t) end])
            ++end;
        const int to = juce::jmin (count, end * subBlock);

        // With one channel both pointers name it, so comingOn can always read a pair.
        const float* const piece[] = { x[0] + from, x[numChannels - 1] + from };
        if (plan.fresh[(size_t) b])
            state = comingOn (filter, piece);
        const auto into = out.from (from);
        // The sets start at sub-block b, matching the piece, whose frames count from 0 again.
        const biquadrun::Schedule sets { plan.sets.data() + b, subBlock };
        if (filter == Filter::none)
            numChannels == 2 ? addAtGain<2> (piece, to - from, into) : addAtGain<1> (piece, to - from, into);
        else if (out.step == 0.0f)
            biquadrun::runInto (numChannels, sets, state, piece, to - from,
                                biquadrun::AddInto<false> { { into.dest[0], into.dest[1] }, into.intoBoth, into.start, 0.0f, into.first });
        else
            biquadrun::runInto (numChannels, sets, state, piece, to - from, into);

        from = to;
        b = end;
    }
}
