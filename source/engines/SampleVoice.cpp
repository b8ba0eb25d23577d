#include "engines/SampleVoice.h"
#include "engines/InterpolatedRun.h"
#include "engines/SofteningDesigns.h"
#include "library/LibrarySample.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
// Taken (and advanced) at every start, across all voices of the process.
std::atomic<int64_t> startCounter { 0 };

constexpr double pi = juce::MathConstants<double>::pi;
const float log2OfOneHundredth = std::log2 (0.01f);
const double log2OfTwelveAndAHalf = std::log2 (12.5);
constexpr double stutterSegmentSeconds[] = { 0.1, 0.05, 0.025, 0.012, 0.006 };

// Length of a stutter segment in whole frames of the sample, whatever the output rate.
double stutterFrames (int stage, double sampleRate) noexcept
{
    return juce::jmax (1.0, std::round (stutterSegmentSeconds[stage] * sampleRate));
}

// The decoded audio of a sample, null when there is none (no buffer, no channel or no frame).
const juce::AudioBuffer<float>* audioOf (const LibrarySample* s) noexcept
{
    if (s == nullptr || s->buffer == nullptr)
        return nullptr;
    const auto* audio = s->buffer.get();
    return audio->getNumChannels() > 0 && audio->getNumSamples() > 0 ? audio : nullptr;
}
} // namespace

//==============================================================================
void VoicePitchList::assign (const HarmonyPitches& pitches) noexcept
{
    count = juce::jmin ((int) pitches.size(), capacity);
    std::copy (pitches.begin(), pitches.begin() + count, values.begin());
}

//==============================================================================
void SampleVoice::GainRamp::reset (int frames, float value) noexcept
{
    current = target = value;
    step = 0.0;
    countdown = 0;
    stepsToTarget = frames;
}

void SampleVoice::GainRamp::rampTo (float newTarget, int frames) noexcept
{
    stepsToTarget = frames;
    target = newTarget;

    if (frames <= 0)
    {
        current = newTarget;
        countdown = 0;
        step = 0.0;
        return;
    }

    countdown = frames;
    step = ((double) newTarget - current) / frames;
}

void SampleVoice::GainRamp::retarget (float newTarget) noexcept
{
    if (newTarget != target)
        rampTo (newTarget, stepsToTarget);
}

float SampleVoice::GainRamp::next() noexcept
{
    if (countdown <= 0)
        return target;

    --countdown;
    current = countdown > 0 ? current + step : (double) target;
    return (float) current;
}

//==============================================================================
SampleVoice::SampleVoice() : softeningDesigns (SofteningDesigns::forRate (sampleRate)) {}

// Times arrive as floats (0.01f is a hair below 0.01), so they round to the nearest frame.
int SampleVoice::framesFor (double seconds) const noexcept
{
    const auto frames = std::round (juce::jmax (seconds, 0.0) * juce::jmax (sampleRate, 0.0));
    return frames < (double) std::numeric_limits<int>::max() ? (int) frames : std::numeric_limits<int>::max();
}

void SampleVoice::start (const LibrarySample* newSample, double semitones, bool shouldLoop, int32_t newTag) noexcept
{
    if (audioOf (newSample) == nullptr)
        return;

    sample.store (newSample, std::memory_order_relaxed);
    loop = shouldLoop;
    position = 0.0;
    shownPosition.store (0.0, std::memory_order_relaxed);
    transposition.store (semitones, std::memory_order_relaxed);
    tag.store (newTag, std::memory_order_relaxed);
    startSerial.store (startCounter.fetch_add (1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    glideProgress = 1.0;
    glideFrom = glideTo = semitones;
    restartGlideSegment();

    gain.reset (framesFor (fadeInSeconds), 0.0f);
    gain.retarget (volume);
    setEnvelopeState (envelopeFadingIn);

    exitModes = {};
    exitProgress.store (0.0f, std::memory_order_relaxed);
    exitFramesElapsed = exitFramesTotal = 0;
    stutterStage = 0;
    exitFilterState = {};
    dopplerFactor = 1.0f;
    dopplerBase = 1.0f;
    exitFilterCoefficient = 1.0f;
    exitFilterCutoff = 20000.0f;
    rateCacheValid = false;

    updateSoftening (semitones);

    gate.exchange (true, std::memory_order_acq_rel);
    active.exchange (true, std::memory_order_acq_rel);
}

void SampleVoice::release (float seconds) noexcept
{
    if (! isActive())
        return;

    gain.rampTo (0.0f, framesFor (seconds));
    setEnvelopeState (envelopeReleasing);
    gate.store (false, std::memory_order_release);
}

void SampleVoice::fadeOut() noexcept
{
    // A voice already leaving (released, faded or exiting) keeps its own ramp to silence.
    const auto state = envelopeState.load (std::memory_order_relaxed);
    if (! isActive() || state == envelopeReleasing || state == envelopeExiting)
        return;

    gain.rampTo (0.0f, gain.stepsToTarget);
    setEnvelopeState (envelopeReleasing);
    gate.store (false, std::memory_order_release);
}

void SampleVoice::startExit (ExitModes modes, float seconds) noexcept
{
    if (! isActive())
        return;

    if (! modes.any())
    {
        fadeOut();
        return;
    }

    exitModes = modes;
    exitSeconds = seconds;
    exitProgress.store (0.0f, std::memory_order_relaxed);
    const int exitFrames = framesFor (seconds);
    exitFramesElapsed = 0;
    exitFramesTotal = exitFrames;
    setEnvelopeState (envelopeExiting);
    gate.store (false, std::memory_order_release);

    if (modes.stutter)
    {
        const auto* s = sample.load (std::memory_order_relaxed);
        stutterStage = 0;
        stutterStart = position;
        stutterLength = stutterFrames (0, s != nullptr ? s->sampleRate : sampleRate);
    }

    if (modes.filter)
    {
        exitFilterCutoff = 20000.0f;
        exitFilterCoefficient = 1.0f;
    }

    if (modes.doppler)
    {
        dopplerFactor = 1.0f;
        dopplerBase = 0.25f;
    }

    gain.rampTo (0.0f, exitFrames);
}

void SampleVoice::stopNow() noexcept
{
    gate.exchange (false, std::memory_order_acq_rel);
    active.exchange (false, std::memory_order_acq_rel);
    setEnvelopeState (envelopeSteady);
    sample.exchange (nullptr, std::memory_order_acq_rel);
}

void SampleVoice::finish() noexcept
{
    gate.store (false, std::memory_order_release);
    active.store (false, std::memory_order_release);
    setEnvelopeState (envelopeSteady);
    sample.store (nullptr, std::memory_order_release);
    shownPosition.store (position, std::memory_order_relaxed);
}

void SampleVoice::setTransposition (double semitones) noexcept
{
    transposition.store (semitones, std::memory_order_relaxed);

    if (glideSeconds > 0.0f)
        glideFrom = glideProgress >= 1.0 ? glideTo : getGlidePitch();

    glideTo = semitones;
    restartGlideSegment();

    if (glideSeconds > 0.0f && sampleRate > 0.0)
    {
        glideProgress = 0.0;
        glideStep = 1.0 / ((double) glideSeconds * sampleRate);
    }
    else
    {
        glideProgress = 1.0;
    }
}

void SampleVoice::setGlideTime (float seconds) noexcept
{
    glideSeconds = seconds;
    restartGlideSegment();
    if (seconds > 0.0f && sampleRate > 0.0)
        glideStep = 1.0 / ((double) seconds * sampleRate);
}

void SampleVoice::setVolume (float v) noexcept
{
    volume = v;
    const auto state = envelopeState.load (std::memory_order_relaxed);
    if (state == envelopeSteady || state == envelopeFadingIn)
        gain.retarget (v);
}

void SampleVoice::setPitchOffset (double semitones, bool immediate) noexcept
{
    pitchOffsetTarget = semitones;
    if (immediate)
        pitchOffset = semitones;
    restartGlideSegment(); // segment rates hold the offset
}

void SampleVoice::setSampleRate (double rate) noexcept
{
    sampleRate = rate;
    gain.reset (framesFor (fadeInSeconds), 1.0f);
    exitFilterState = {};
    pitchOffsetCoefficient = rate > 0.0 ? 1.0 - std::exp (-1.0 / (rate * 0.005)) : 1.0;
    rateCacheValid = false;
    restartGlideSegment();
    softeningDesigns = SofteningDesigns::forRate (rate);
}

//==============================================================================
double SampleVoice::glidePitch (int32_t curve, double from, double to, double p, const VoicePitchList& pitches) noexcept
{
    if (p >= 1.0)
        return to;

    const double d = to - from;
    const double lin = from + d * p;
    const auto sCurve = [&] { return from + d * std::sin (p * pi / 2.0); };

    switch (curve)
    {
        case glideExponential:
            return from + d * (1.0 - std::exp (-5.0 * p)) / (1.0 - std::exp (-5.0));

        case glideLogarithmic:
            return from + d * std::log ((std::exp (5.0) - 1.0) * p + 1.0) / 5.0;

        case glideSteppedChromatic:
            return to + std::round (lin - to);

        case glideSteppedScale:
        {
            if (pitches.empty())
                return lin;

            const double r = lin - 12.0 * std::floor (lin / 12.0);
            double bestDistance = 12.0, best = pitches[0];

            for (const double g : pitches)
            {
                double c = std::fmod (std::abs (r - g), 12.0);
                if (c > 6.0)
                    c = 12.0 - c;
                if (c < bestDistance)
                {
                    bestDistance = c;
                    best = g;
                }
            }

            // The winning pitch class in the octave nearest the straight line.
            return best + 12.0 * std::round ((lin - best) / 12.0);
        }

        case glideSCurve:
            return sCurve();

        case glideIverDask:
        {
            if (d >= 4.0)
            {
                if (p < 0.2)
                    return from - 0.25 * std::sin (pi * p / 0.2);
                return from + d * std::sin ((p - 0.2) / 0.8 * pi / 2.0);
            }

            if (d <= -1.0)
            {
                const double overshoot = to - 0.5;
                if (p < 0.7)
                    return from + (overshoot - from) * std::sin ((p / 0.7) * pi / 2.0);
                return overshoot + 0.5 * std::sin (((p - 0.7) / 0.3) * pi / 2.0);
            }

            return sCurve();
        }

        default:
            return lin;
    }
}

double SampleVoice::getGlidePitch() const noexcept
{
    return glidePitch (glideType, glideFrom, glideTo, glideProgress, pitchList);
}

namespace
{
// Along a glide segment the rate runs on the parabola through three exact points of the curve
// (the start, the middle and the end), and straight between points of it at most
// GlidingSteps::pieceFrames apart; the segment is as long as keeps the parabola within the first
// distance of the curve and those straight pieces within the second of the parabola, in
// semitones.
constexpr double glideCurveTolerance = 0.0045, glidePieceTolerance = 0.0025;
constexpr double maximumGlideSegmentFrames = 4096.0;
// A segment's rate (its parabola and the straight pieces along it, within 0.007 semitone of a
// curve that rises or falls between them) stays within this factor of the larger of its ends.
constexpr double glideRateHeadroom = 1.001;
// A glide that has reached the drawn-up segment's start to within this much progress goes on
// along it.
constexpr double glideSegmentJoinProgress = 1e-9;
// ln 2 / 12: a rate r = exp2 (pitch / 12) has r' / r = this x pitch'.
const double rateOfPitch = std::log (2.0) / 12.0;

// The largest |pitch'|, |pitch''| and |pitch'''| of a stretch of a glide.
struct PitchBounds
{
    double first = 0.0, second = 0.0, third = 0.0;
};

// Those of a piece a + b sin (w x (p - p0)): |b| w^n.
PitchBounds sinePiece (double b, double w) noexcept
{
    const double a = std::abs (b);
    return { a * w, a * w * w, a * w * w * w };
}
} // namespace

// Frames of glide (fractional only where the glide ends) that the next segment covers. The
// parabola through the rates at 0, h and 2h frames on stays within 0.0642 h^3 max|r'''| of the rate
// r, and r''' / r = c (pitch''' + 3 c pitch' pitch'' + c^2 pitch'^3) with c = rateOfPitch; a straight
// piece of L frames stays within L^2 / 8 max|r''| of the parabola, and r'' / r = c (pitch'' +
// c pitch'^2). So the span follows from the curve's largest derivatives over it, in frames: those
// fall along the exponential and logarithmic curves and are bounded by their sine's along the
// others. Where the pieces would be too long the segment is one piece. Segments end at the
// corners of the Iver Dask curve; stepped curves are exact at every frame.
double SampleVoice::glideSegmentSpan (double p) const noexcept
{
    const double d = glideTo - glideFrom, size = std::abs (d);
    PitchBounds bounds;
    double corner = 1.0;

    switch (glideType)
    {
        case glideLinear:
            bounds.first = size;
            break;
        case glideExponential:
        {
            const double k = size * std::exp (-5.0 * p) / (1.0 - std::exp (-5.0));
            bounds = { 5.0 * k, 25.0 * k, 125.0 * k };
            break;
        }
        case glideLogarithmic:
        {
            const double k = std::exp (5.0) - 1.0, v = k / (k * p + 1.0);
            bounds = { size * v / 5.0, size * v * v / 5.0, 2.0 * size * v * v * v / 5.0 };
            break;
        }
        case glideSCurve:
            bounds = sinePiece (size, pi / 2.0);
            break;
        case glideIverDask:
            if (d >= 4.0)
            {
                corner = 0.2;
                bounds = p < corner ? sinePiece (0.25, pi / 0.2) : sinePiece (size, pi / 1.6);
            }
            else if (d <= -1.0)
            {
                corner = 0.7;
                bounds = p < corner ? sinePiece (d - 0.5, pi / 1.4) : sinePiece (0.5, pi / 0.6);
            }
            else
            {
                bounds = sinePiece (size, pi / 2.0);
            }
            break;
        default:
            return 1.0;
    }

    if (glideStep <= 0.0)
        return maximumGlideSegmentFrames;

    const double c = rateOfPitch, s = glideStep;
    const double first = bounds.first * s, second = bounds.second * s * s, third = bounds.third * s * s * s;
    const double largest = third + 3.0 * c * first * second + c * c * first * first * first; // max|r'''| / (c r)
    double span = largest > 0.0 ? std::floor (2.0 * std::cbrt (glideCurveTolerance / (0.0642 * largest))) : maximumGlideSegmentFrames;
    const double bend = second + c * first * first; // max|r''| / (c r)
    const double piece = bend > 0.0 ? std::sqrt (8.0 * glidePieceTolerance / bend) : maximumGlideSegmentFrames;
    if (piece < interpolatedrun::GlidingSteps::pieceFrames)
        span = juce::jmin (span, std::floor (piece));
    if (p < corner)
        span = juce::jmin (span, std::floor ((corner - p) / glideStep));
    return juce::jmin (juce::jlimit (1.0, maximumGlideSegmentFrames, span), (1.0 - p) / glideStep);
}

// The segment from `pitch` at `progress`; its start rate is the caller's.
SampleVoice::GlideSegment SampleVoice::glideSegmentFrom (double progress, double pitch, const Block& block) const noexcept
{
    GlideSegment segment;
    segment.startProgress = progress;
    segment.startPitch = segment.middlePitch = segment.endPitch = pitch;
    segment.frames = glideSegmentSpan (progress);
    segment.endProgress = juce::jmin (1.0, progress + segment.frames * glideStep);
    if (segment.frames > 1.0)
    {
        const double ratio = block.applyRateRatio ? (double) block.rateRatio : 1.0;
        segment.middlePitch = glidePitch (glideType, glideFrom, glideTo, progress + 0.5 * segment.frames * glideStep, pitchList);
        segment.endPitch = glidePitch (glideType, glideFrom, glideTo, segment.endProgress, pitchList);
        segment.middleRate = std::exp2 ((pitchOffset + segment.middlePitch) / 12.0) * ratio;
        segment.endRate = std::exp2 ((pitchOffset + segment.endPitch) / 12.0) * ratio;
        segment.pitch = Parabola::through (pitch, segment.middlePitch, segment.endPitch, segment.frames);
    }
    return segment;
}

// The rate at the segment's start is exact, and so are those at its middle and its end: the rate
// runs on the parabola through them, and the pitch the softening filters follow on the parabola
// through the three pitches. The segment drawn up last time goes on where the glide has reached
// it; the one after it is drawn up now.
void SampleVoice::beginGlideSegment (const Block& block) noexcept
{
    if (nextGlideSegment.startProgress >= 0.0 && std::abs (glideProgress - nextGlideSegment.startProgress) <= glideSegmentJoinProgress)
    {
        glideSegment = nextGlideSegment;
    }
    else
    {
        glideSegment = glideSegmentFrom (glideProgress, getGlidePitch(), block);
        if (glideSegment.frames > 1.0)
            glideSegment.startRate = std::exp2 ((pitchOffset + glideSegment.startPitch) / 12.0)
                                     * (block.applyRateRatio ? (double) block.rateRatio : 1.0);
    }
    nextGlideSegment = {};

    auto& g = glideSegment;
    glideSegmentLeft = glideSegmentFrames = juce::jmax (1, (int) std::ceil (g.frames));
    if (glideSegmentLeft == 1)
    {
        g.startRate = g.endRate = rateForPitch (pitchOffset + g.startPitch, block);
        g.rate = g.pitch = {};
        return;
    }

    g.rate = Parabola::through (g.startRate, g.middleRate, g.endRate, g.frames);
    if (g.endProgress < 1.0)
    {
        nextGlideSegment = glideSegmentFrom (g.endProgress, g.endPitch, block);
        nextGlideSegment.startRate = g.endRate;
    }
}

//==============================================================================
double SampleVoice::softenGainForShift (double shift, double amount) noexcept
{
    amount = juce::jlimit (0.0, 1.0, amount);
    const double excess = shift > 8.0 ? shift - 8.0 : (shift < -12.0 ? -12.0 - shift : 0.0);
    if (excess <= 0.0 || amount <= 0.0)
        return 1.0;
    const double dB = juce::jmax (-60.0 * excess / 12.0, -60.0) * amount;
    return dB <= -59.999999999 ? 0.0 : std::pow (10.0, dB / 20.0);
}

namespace
{
// The shifts that the softening filters follow: the transposition up to +12 (the low-pass) or
// down to -18 (the high-pass, as a positive shift) times the amount, 0 for none.
double lowPassShift (double shift, double amount) noexcept
{
    amount = juce::jlimit (0.0, 1.0, amount);
    return shift > 0.0 && amount > 0.0 ? juce::jmin (shift, SofteningDesigns::largestLowPassShift) * amount : 0.0;
}

double highPassShift (double shift, double amount) noexcept
{
    amount = juce::jlimit (0.0, 1.0, amount);
    return shift < 0.0 && amount > 0.0 ? juce::jmin (-shift, SofteningDesigns::largestHighPassShift) * amount : 0.0;
}
} // namespace

double SampleVoice::softenLowPassForShift (double shift, double amount) noexcept
{
    const double x = lowPassShift (shift, amount);
    return x > 0.0 ? 20000.0 * std::exp2 (-0.25 * x) : 20000.0; // 0.125 ^ (x / 12)
}

double SampleVoice::softenHighPassForShift (double shift, double amount) noexcept
{
    const double x = highPassShift (shift, amount);
    return x > 0.0 ? 20.0 * std::exp2 (log2OfTwelveAndAHalf * x / 18.0) : 20.0; // 12.5 ^ (x / 18)
}

void SampleVoice::updateSoftening (double semitones) noexcept
{
    softenGain = softenGainTarget = softenAmount > 0.0f ? softenGainForShift (semitones, softenAmount) : 1.0;
    softenGainStep = 0.0;
    softenGainPitch = semitones;
    tunedSoftenAmount = softenAmount;
    softenRampActive = false;
    filterState = {};
    activeFilter = SofteningFilter::none;
    filtersTuned = false;
}

namespace
{
// The softened road renders up to a scratch block of frames at a time and filters them in
// sub-blocks while a glide moves the pitch (the filters keep their coefficients within one), in
// one piece while the pitch holds.
constexpr int softenSubBlockFrames = 32;
constexpr int softenScratchFrames = 256;
constexpr int maxSoftenSubBlocks = softenScratchFrames / softenSubBlockFrames;
// The filters are tuned again once the pitch has moved this far (in semitones) from the pitch they
// were tuned for: the cutoffs move a quarter of an octave per semitone at most, so the response
// stays within 0.05 dB of the filters tuned exactly.
constexpr double filterRetuneSemitones = 1.0 / 64.0;
} // namespace

// The softening gain ramps across the block to its value at the block's end.
void SampleVoice::rampSoftenGain (int numFrames) noexcept
{
    const double endPitch = glideProgress < 1.0 ? glidePitch (glideType, glideFrom, glideTo,
                                                              juce::jmin (1.0, glideProgress + numFrames * glideStep), pitchList)
                                                : glideTo;
    if (softenAmount != tunedSoftenAmount || endPitch != softenGainPitch)
    {
        softenGainTarget = softenGainForShift (endPitch, softenAmount);
        softenGainPitch = endPitch;
    }
    softenGainStep = (softenGainTarget - softenGain) / (double) juce::jmax (numFrames, 1);
}

// The glide's pitch halfway through each sub-block of numFrames from now (subBlock frames each,
// the last one shorter): on the pitch parabola of the glide segment under way or of the one drawn
// up after it where they go that far (within their tolerance of the curve), else on the curve.
void SampleVoice::pitchesAtMiddles (int numFrames, int subBlock, double* pitches) const noexcept
{
    for (int from = 0; from < numFrames; from += subBlock, ++pitches)
    {
        const double middle = from + 0.5 * juce::jmin (subBlock, numFrames - from);
        if (glideProgress >= 1.0)
            *pitches = glideTo;
        else if (glideSegmentLeft > 0 && middle <= glideSegmentLeft)
            *pitches = glideSegment.pitch.at (glideSegment.startPitch, glideSegmentFrames - glideSegmentLeft + middle);
        else if (const auto& next = nextGlideSegment; next.startProgress >= 0.0 && middle <= glideSegmentLeft + next.frames)
            *pitches = next.pitch.at (next.startPitch, middle - glideSegmentLeft);
        else
            *pitches = glidePitch (glideType, glideFrom, glideTo, juce::jmin (1.0, glideProgress + middle * glideStep), pitchList);
    }
}

// The filters of a scratch block's sub-blocks, tuned before it renders: sub-block b runs
// filters[b] with *sets[b] (the set of the sub-block before where the pitch has not moved far
// enough), its state from rest where fresh[b]; `last` is the set the block ends with.
struct SampleVoice::SofteningSchedule
{
    // Room for a sub-block's coefficients, written only where it is tuned.
    union Tuned
    {
        Tuned() noexcept {}
        biquadrun::Coefficients c;
    };
    std::array<Tuned, maxSoftenSubBlocks> tuned;
    std::array<const biquadrun::Coefficients*, maxSoftenSubBlocks> sets;
    std::array<SofteningFilter, maxSoftenSubBlocks> filters;
    std::array<bool, maxSoftenSubBlocks> fresh;
    const biquadrun::Coefficients* last;
};

// Each sub-block's filter, tuned for its pitch where that has moved far enough from the pitch the
// filters were last tuned for.
void SampleVoice::tuneSofteningFilters (const double* pitches, int numSubBlocks, SofteningSchedule& schedule) noexcept
{
    if (softenAmount != tunedSoftenAmount)
        filtersTuned = false;
    tunedSoftenAmount = softenAmount;
    const double amount = juce::jlimit (0.0, 1.0, (double) softenAmount);
    const biquadrun::Coefficients* current = &filterCoefficients;

    for (size_t b = 0; b < (size_t) numSubBlocks; ++b)
    {
        const double pitch = pitches[b];
        schedule.fresh[b] = false;
        if (! filtersTuned || std::abs (pitch - filterPitch) > filterRetuneSemitones)
        {
            filtersTuned = true;
            filterPitch = pitch;
            // The low-pass above the sample's pitch, the high-pass below.
            const auto filter = amount <= 0.0 || pitch == 0.0 ? SofteningFilter::none
                                                               : (pitch > 0.0 ? SofteningFilter::lowPass : SofteningFilter::highPass);
            if (filter != SofteningFilter::none)
            {
                auto& c = schedule.tuned[b].c;
                if (filter == SofteningFilter::lowPass)
                    softeningDesigns->lowPass.set (lowPassShift (pitch, amount), c);
                else
                    softeningDesigns->highPass.set (highPassShift (pitch, amount), c);
                current = &c;
            }
            schedule.fresh[b] = filter != SofteningFilter::none && filter != activeFilter;
            activeFilter = filter;
        }
        schedule.filters[b] = activeFilter;
        schedule.sets[b] = current;
    }
    schedule.last = current;
}

namespace
{
template <int numChannels>
void addAtGain (const float* const* x, int count, const biquadrun::AddAtGain& out) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int k = 0; k < count; ++k)
            out.put<numChannels> (ch, k, x[ch][k]);
}
} // namespace

// The rendered frames x[0..count) filtered as scheduled, a run for each stretch of sub-blocks
// with one filter, added into out.
void SampleVoice::runSofteningFilters (const SofteningSchedule& schedule, int subBlock, const float* const* x, int count, int numChannels,
                                       const biquadrun::AddAtGain& out) noexcept
{
    for (int from = 0, b = 0; from < count;)
    {
        const auto filter = schedule.filters[(size_t) b];
        int end = b + 1;
        while (end * subBlock < count && schedule.filters[(size_t) end] == filter && ! schedule.fresh[(size_t) end])
            ++end;
        const int to = juce::jmin (count, end * subBlock);

        if (schedule.fresh[(size_t) b])
            filterState = {};
        const float* const piece[] = { x[0] + from, x[numChannels - 1] + from };
        const auto into = out.from (from);
        const biquadrun::Schedule sets { schedule.sets.data() + b, subBlock };
        if (filter == SofteningFilter::none)
            numChannels == 2 ? addAtGain<2> (piece, to - from, into) : addAtGain<1> (piece, to - from, into);
        else if (out.step == 0.0f)
            biquadrun::runInto (numChannels, sets, filterState, piece, to - from,
                                biquadrun::AddInto<false> { { into.dest[0], into.dest[1] }, into.intoBoth, into.start, 0.0f, into.first });
        else
            biquadrun::runInto (numChannels, sets, filterState, piece, to - from, into);

        from = to;
        b = end;
    }
}

//==============================================================================

bool SampleVoice::renderNextBlock (juce::AudioBuffer<float>& out) noexcept
{
    if (! active.load (std::memory_order_acquire))
        return false;

    const auto* s = sample.load (std::memory_order_relaxed);
    const auto* audio = audioOf (s);
    if (audio == nullptr)
        return false;

    const int numFrames = out.getNumSamples();
    const int outChannels = out.getNumChannels();
    const bool applyRateRatio = s->sampleRate > 0.0 && sampleRate > 0.0;
    const Block block { audio->getArrayOfReadPointers(), out.getArrayOfWritePointers(), audio->getNumSamples(),
                        juce::jmin (audio->getNumChannels(), outChannels),
                        audio->getNumChannels() == 1 && outChannels > 1, false,
                        applyRateRatio ? (float) (s->sampleRate / sampleRate) : 1.0f, applyRateRatio,
                        s->sampleRate > 0.0 ? s->sampleRate : sampleRate };

    softenRampActive = ! (softenAmount <= 0.0f && softenGain == 1.0 && activeFilter == SofteningFilter::none);
    if (softenRampActive)
    {
        rampSoftenGain (numFrames);
        renderSoftened (block, numFrames);
    }
    else
        renderFrames (block, numFrames);

    shownPosition.store (position, std::memory_order_relaxed);
    return active.load (std::memory_order_relaxed);
}

// Frames rendered unsoftened into a scratch block, then filtered in sub-blocks, each with the
// filter tuned for the glide's pitch across it (taken before the frames render), the filter
// adding its outputs at the softening gain.
void SampleVoice::renderSoftened (const Block& block, int numFrames) noexcept
{
    constexpr int maxChannels = 2;
    std::array<std::array<float, softenScratchFrames>, maxChannels> scratch;
    float* scratchPointers[maxChannels] = { scratch[0].data(), scratch[1].data() };
    // A mono sample sounds the same filtered in both channels: it renders and filters once.
    Block sub = block;
    sub.dest = scratchPointers;
    sub.channels = juce::jmin (block.channels, maxChannels);
    sub.monoIntoStereo = false;
    sub.replaces = true;
    const int filtered = sub.channels, channels = block.monoIntoStereo ? 2 : filtered;
    SofteningSchedule schedule;

    for (int first = 0, m = 0; first < numFrames; first += m)
    {
        m = juce::jmin (softenScratchFrames, numFrames - first);
        const int subBlock = glideProgress < 1.0 ? softenSubBlockFrames : m;
        std::array<double, maxSoftenSubBlocks> pitches;
        pitchesAtMiddles (m, subBlock, pitches.data());
        tuneSofteningFilters (pitches.data(), (m + subBlock - 1) / subBlock, schedule);

        const int rendered = renderFrames (sub, m);

        const biquadrun::AddAtGain out { { block.dest[0] + first, block.dest[channels - 1] + first },
                                         block.monoIntoStereo, (float) softenGain, (float) softenGainStep, 0 };
        runSofteningFilters (schedule, subBlock, scratchPointers, rendered, filtered, out);
        if (schedule.last != &filterCoefficients)
            filterCoefficients = *schedule.last;

        softenGain = juce::jmax (0.0, softenGain + rendered * softenGainStep);
        if (rendered < m)
            return;
    }
    softenGain = softenGainTarget;
}

int SampleVoice::renderFrames (const Block& block, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        // Frames without bend or exit take the short road; this frame goes on where it stopped.
        if (isPlain())
        {
            i = renderPlain (block, i, numFrames);
            if (! active.load (std::memory_order_relaxed))
                return i;
            if (i >= numFrames)
                break;
        }

        const double glide = getGlidePitch();
        restartGlideSegment(); // the plain road starts a fresh segment from here

        if (pitchOffset != pitchOffsetTarget)
        {
            pitchOffset += (pitchOffsetTarget - pitchOffset) * pitchOffsetCoefficient;
            if (std::abs (pitchOffsetTarget - pitchOffset) < 1e-6)
                pitchOffset = pitchOffsetTarget;
        }

        float rate = rateForPitch (pitchOffset + glide, block);

        if (glideProgress < 1.0)
            glideProgress = juce::jmin (1.0, glideProgress + glideStep);

        const float g = gain.next();

        const auto state = envelopeState.load (std::memory_order_relaxed);
        const bool exiting = state == envelopeExiting;

        if (exiting)
        {
            ++exitFramesElapsed;
            const float progress = exitFramesElapsed >= exitFramesTotal
                                       ? 1.0f
                                       : (float) ((double) exitFramesElapsed / (double) exitFramesTotal);
            exitProgress.store (progress, std::memory_order_relaxed);

            if (progress >= 1.0f)
            {
                finish();
                return i;
            }

            if (exitModes.doppler)
            {
                dopplerFactor = std::exp2 (std::log2 (dopplerBase) * progress); // dopplerBase ^ progress
                rate *= dopplerFactor;
            }

            if (exitModes.stutter)
            {
                const int stage = juce::jmin ((int) (progress * 5.0f), 4);
                if (stage != stutterStage)
                {
                    stutterStart = position;
                    stutterStage = stage;
                    stutterLength = stutterFrames (stage, block.sourceRate);
                }

                // Distance travelled since the segment start, modulo the sample's length (both
                // positions lie within about one length of each other).
                double travelled = position - stutterStart;
                while (travelled < 0.0)
                    travelled += block.length;
                while (travelled >= block.length)
                    travelled -= block.length;
                if (travelled >= stutterLength)
                    position = stutterStart;
            }

            if (exitModes.filter)
            {
                exitFilterCutoff = 20000.0f * std::exp2 (log2OfOneHundredth * progress); // 20 kHz x 0.01 ^ progress
                exitFilterCoefficient = std::exp (-2.0f * juce::MathConstants<float>::pi * exitFilterCutoff / (float) sampleRate);
            }
        }
        else if (state == envelopeReleasing)
        {
            if (! gain.isRamping())
            {
                finish();
                return i;
            }
        }
        else if (state == envelopeFadingIn)
        {
            if (! gain.isRamping())
                setEnvelopeState (envelopeSteady);
        }

        int i0 = 0;
        if (! wrapReadIndex (position, block.length, loop || exiting, i0))
        {
            finish();
            return i;
        }

        const int i1 = i0 + 1 < block.length ? i0 + 1 : 0;
        const float f = (float) (position - i0);
        const bool exitFilterOn = exiting && exitModes.filter;

        const auto renderChannel = [&] (int sourceChannel, int outChannel)
        {
            const float* src = block.source[sourceChannel];
            float v = src[i0] + (src[i1] - src[i0]) * f;
            const int pair = outChannel & 1;

            if (exitFilterOn)
            {
                v = (1.0f - exitFilterCoefficient) * v + exitFilterCoefficient * exitFilterState[(size_t) pair];
                exitFilterState[(size_t) pair] = v;
            }

            float& to = block.dest[outChannel][i];
            to = block.replaces ? v * g : to + v * g;
        };

        for (int j = 0; j < block.channels; ++j)
            renderChannel (j, j);
        if (block.monoIntoStereo)
            renderChannel (0, 1);

        position += rate;
    }

    return numFrames;
}

// The rate for `pitch`, cached while the pitch holds.
float SampleVoice::rateForPitch (double pitch, const Block& block) noexcept
{
    if (rateCacheValid && pitch == cachedRatePitch)
        return cachedRate;

    cachedRate = (float) std::exp2 (pitch / 12.0);
    if (block.applyRateRatio)
        cachedRate *= block.rateRatio;
    cachedRatePitch = pitch;
    rateCacheValid = true;
    return cachedRate;
}

// Only the position, the glide and the gain ramp move: no bend, no softening, no exit, and outside
// a glide the rate already cached for this pitch.
bool SampleVoice::isPlain() const noexcept
{
    if (pitchOffset != pitchOffsetTarget || envelopeState.load (std::memory_order_relaxed) == envelopeExiting)
        return false;
    return glideProgress < 1.0 || (rateCacheValid && cachedRatePitch == pitchOffset + glideTo);
}

// The whole read index, wrapping round when allowed; false at the last frame of a sample that may
// not wrap (the voice ends there).
bool SampleVoice::wrapReadIndex (double& pos, int length, bool mayWrap, int& i0) noexcept
{
    i0 = (int) pos;
    if (i0 < length - 1)
        return true;

    if (! mayWrap)
        return false;

    pos = std::fmod (pos, (double) length);
    i0 = juce::jmax (0, (int) pos);
    return true;
}

// The same arithmetic as a full frame for a plain voice, in runs of frames that need no check: a
// glide moves its rate along the segment's parabola, a ramping gain (fading in, releasing or moving to
// a new volume) takes its steps, and the read position stays clear of the sample's end. The
// frames between runs (a ramp's last step, a frame near the end) are checked one by one: a
// release ends the voice on its last step, a fade-in becomes steady and the caller goes on from
// the next frame. A glide runs until its last frame, which the caller renders exactly. The runs
// go through the fixed-point loops of InterpolatedRun.h, stereo and mono sources each their own.
template <int layout, bool gainRamps, bool glides>
int SampleVoice::renderPlainLayout (const Block& block, int firstFrame, int numFrames) noexcept
{
    const float steadyRate = cachedRate;
    float g = gain.target;
    const bool releasing = envelopeState.load (std::memory_order_relaxed) == envelopeReleasing;
    const float* const left = block.source[0];
    const float* const right = layout == plainStereo ? block.source[1] : nullptr;
    float* const outLeft = block.dest[0];
    float* const outRight = layout == plainGeneric ? nullptr : block.dest[1];
    double pos = position;
    int i = firstFrame;

    const auto addFrame = [&] (int i0, int i1, float f)
    {
        const auto put = [&] (float* to, float v) { to[i] = block.replaces ? v : to[i] + v; };
        if constexpr (layout == plainStereo)
        {
            put (outLeft, (left[i0] + (left[i1] - left[i0]) * f) * g);
            put (outRight, (right[i0] + (right[i1] - right[i0]) * f) * g);
        }
        else if constexpr (layout == plainMonoIntoStereo)
        {
            const float v = (left[i0] + (left[i1] - left[i0]) * f) * g;
            put (outLeft, v);
            put (outRight, v);
        }
        else
        {
            for (int j = 0; j < block.channels; ++j)
            {
                const float* src = block.source[j];
                put (block.dest[j], (src[i0] + (src[i1] - src[i0]) * f) * g);
            }
        }
    };

    // A run through the fixed-point loops at the rates of `steps` and the gains of `gains`.
    const auto addRunInto = [&] (auto replaces, int first, int count, double from, auto& steps, auto& gains)
    {
        constexpr bool writes = decltype (replaces)::value;
        if constexpr (layout == plainGeneric)
        {
            double to = from;
            auto channelSteps = steps;
            auto channelGains = gains;
            for (int j = 0; j < block.channels; ++j)
            {
                float* const out[] = { block.dest[j] + first };
                channelSteps = steps;
                channelGains = gains;
                to = interpolatedrun::add<1, 1, fourframes::available, writes> (block.source + j, out, count, from, channelSteps, channelGains);
            }
            steps = channelSteps;
            gains = channelGains;
            return to;
        }
        else
        {
            float* const out[] = { outLeft + first, outRight + first };
            return interpolatedrun::add<layout == plainStereo ? 2 : 1, 2, fourframes::available, writes> (block.source, out, count, from, steps,
                                                                                                            gains);
        }
    };
    const auto addRun = [&] (int first, int count, double from, auto& steps, auto& gains)
    {
        return block.replaces ? addRunInto (std::true_type(), first, count, from, steps, gains)
                              : addRunInto (std::false_type(), first, count, from, steps, gains);
    };

    // A run with the gain ramping or holding.
    const auto addRunAtGain = [&] (int first, int count, double from, auto& steps)
    {
        if constexpr (gainRamps)
        {
            interpolatedrun::RampGain gains { gain.current, gain.step };
            const double to = addRun (first, count, from, steps, gains);
            gain.current = gains.current;
            gain.countdown -= count;
            return to;
        }
        else
        {
            interpolatedrun::ConstantGain gains { g };
            return addRun (first, count, from, steps, gains);
        }
    };

    // The segment's frame at frame i, and its rate there.
    const auto segmentFrame = [&] { return (double) (glideSegmentFrames - glideSegmentLeft); };
    const auto glideRate = [&] { return glideSegment.rate.at (glideSegment.startRate, segmentFrame()); };
    const auto advance = [&]
    {
        if constexpr (glides)
            pos += glideRate();
        else
            pos += steadyRate;
    };

    while (i < numFrames)
    {
        if constexpr (glides)
        {
            if (glideSegmentLeft <= 0)
            {
                if (glideProgress >= 1.0)
                    break;
                beginGlideSegment (block);
            }
        }

        int count = numFrames - i;
        if constexpr (glides)
            count = juce::jmin (count, glideSegmentLeft);
        if constexpr (gainRamps)
            count = juce::jmin (count, gain.countdown - 1);

        const double fastest = glides ? juce::jmax (glideRate(), glideSegment.endRate) * glideRateHeadroom : (double) steadyRate;
        const double room = (double) (block.length - 2) - pos;
        const int run = room > 0.0 && fastest > 0.0 && count > 0 ? (int) juce::jmin ((double) count, std::floor (room / fastest)) : 0;

        if (run > 0)
        {
            if constexpr (glides)
            {
                const auto& rate = glideSegment.rate;
                const double k = segmentFrame();
                interpolatedrun::GlidingSteps steps (glideRate(), rate.slope + 2.0 * k * rate.curve, rate.curve, glideSegment.frames - k);
                pos = addRunAtGain (i, run, pos, steps);
                glideSegmentLeft -= run;
                glideProgress = juce::jmin (1.0, glideProgress + run * glideStep);
            }
            else
            {
                interpolatedrun::SteadySteps steps (steadyRate);
                pos = addRunAtGain (i, run, pos, steps);
            }
            i += run;
            continue;
        }

        bool rampEnded = false;
        if constexpr (gainRamps)
        {
            g = gain.next();
            if (! gain.isRamping())
            {
                if (releasing)
                {
                    position = pos;
                    finish();
                    return i;
                }
                setEnvelopeState (envelopeSteady);
                rampEnded = true;
            }
        }

        int i0 = 0;
        if (! wrapReadIndex (pos, block.length, loop, i0))
        {
            position = pos;
            finish();
            return i;
        }

        addFrame (i0, i0 + 1 < block.length ? i0 + 1 : 0, (float) (pos - i0));
        advance();
        ++i;

        if constexpr (glides)
        {
            --glideSegmentLeft;
            glideProgress = juce::jmin (1.0, glideProgress + glideStep);
        }

        if (rampEnded)
            break;
    }

    position = pos;
    shownPosition.store (position, std::memory_order_relaxed);
    return i;
}

int SampleVoice::renderPlain (const Block& block, int firstFrame, int numFrames) noexcept
{
    const bool gainRamps = gain.isRamping() || envelopeState.load (std::memory_order_relaxed) != envelopeSteady;
    const bool glides = glideProgress < 1.0;

    const auto render = [&] (auto layout)
    {
        constexpr int l = decltype (layout)::value;
        if (glides)
            return gainRamps ? renderPlainLayout<l, true, true> (block, firstFrame, numFrames)
                             : renderPlainLayout<l, false, true> (block, firstFrame, numFrames);
        return gainRamps ? renderPlainLayout<l, true, false> (block, firstFrame, numFrames)
                         : renderPlainLayout<l, false, false> (block, firstFrame, numFrames);
    };

    if (block.channels == 2)
        return render (std::integral_constant<int, plainStereo>());
    if (block.monoIntoStereo)
        return render (std::integral_constant<int, plainMonoIntoStereo>());
    return render (std::integral_constant<int, plainGeneric>());
}

void SampleVoice::prefetchBlock (int numFrames) const noexcept
{
    const auto* audio = audioOf (sample.load (std::memory_order_relaxed));
    if (audio == nullptr || ! active.load (std::memory_order_relaxed))
        return;

    // The frames the next block reads at the current rate (a glide or doppler may read a little
    // less or more; this only warms the cache).
    const int length = audio->getNumSamples();
    const int first = juce::jlimit (0, length - 1, (int) position);
    const int last = juce::jlimit (0, length - 1, (int) (position + (double) numFrames * juce::jmax (cachedRate, 0.0f)) + 1);
    constexpr int floatsPerLine = 64 / (int) sizeof (float);

    for (int ch = 0; ch < juce::jmin (audio->getNumChannels(), 2); ++ch)
    {
        const float* src = audio->getReadPointer (ch);
        for (int i = first; i <= last; i += floatsPerLine)
            __builtin_prefetch (src + i);
        __builtin_prefetch (src + last);
    }
}

//==============================================================================
float SampleVoice::getPlayPositionFraction() const noexcept
{
    const auto* audio = audioOf (getSample());
    if (audio == nullptr)
        return 0.0f;

    const double length = audio->getNumSamples();
    return (float) (std::fmod (shownPosition.load (std::memory_order_relaxed), length) / length);
}

juce::String SampleVoice::getSampleName() const
{
    const auto* s = getSample();
    return s != nullptr ? s->name : juce::String();
}
