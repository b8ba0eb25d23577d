#include "engines/SampleVoice.h"
#include "engines/InterpolatedRun.h"
#include "library/LibrarySample.h"

#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
// Taken (and advanced) at every start, across all voices of the process.
std::atomic<int64_t> startCounter { 0 };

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
SampleVoice::SampleVoice() = default;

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
    exitFilterCoefficient = 1.0f;
    rateCacheValid = false;

    softening.reset (semitones, softenAmount);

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
        nextStutterStageFrame = exitcurves::firstFrameOfStutterStage (1, exitFrames);
        stutterStart = position;
        stutterLength = exitcurves::stutterFrames (0, s != nullptr ? s->sampleRate : sampleRate);
    }

    if (modes.filter)
    {
        exitFilterCoefficient = 1.0f;
        exitFilterLine = {};
    }

    dopplerSegments.restart();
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
    softening.setRate (rate);
}

//==============================================================================
double SampleVoice::getGlidePitch() const noexcept
{
    return glidePath().pitchAt (glideProgress);
}

// A segment of one frame takes the rate of the voice's own cache.
void SampleVoice::beginGlideSegment (const Block& block) noexcept
{
    if (glideSegments.begin (glidePath(), glideProgress, pitchOffset, block.rateRatioOrOne()))
        glideSegments.holdRate (rateForPitch (pitchOffset + glideSegments.current().startPitch, block));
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

    if (softening.isIdle (softenAmount))
        renderFrames (block, numFrames);
    else
        renderSoftened (block, numFrames);

    shownPosition.store (position, std::memory_order_relaxed);
    return active.load (std::memory_order_relaxed);
}

// Frames rendered unsoftened into a scratch block, then filtered in sub-blocks, each with the
// filter tuned for the glide's pitch across it (taken before the frames render), the filter
// adding its outputs at the softening gain, which ramps across the block to its value at the
// block's end.
void SampleVoice::renderSoftened (const Block& block, int numFrames) noexcept
{
    const double endPitch = glidePath().pitchAt (glideProgress < 1.0 ? juce::jmin (1.0, glideProgress + numFrames * glideStep) : 1.0);
    softening.rampGain (endPitch, softenAmount, numFrames);

    constexpr int maxChannels = 2;
    std::array<std::array<float, SofteningSchedule::scratchFrames>, maxChannels> scratch;
    float* scratchPointers[maxChannels] = { scratch[0].data(), scratch[1].data() };
    // A mono sample sounds the same filtered in both channels: it renders and filters once.
    Block sub = block;
    sub.dest = scratchPointers;
    sub.channels = juce::jmin (block.channels, maxChannels);
    sub.monoIntoStereo = false;
    sub.replaces = true;
    const int filtered = sub.channels, channels = block.monoIntoStereo ? 2 : filtered;
    SofteningSchedule::Plan plan;

    for (int first = 0, m = 0; first < numFrames; first += m)
    {
        m = juce::jmin (SofteningSchedule::scratchFrames, numFrames - first);
        const int subBlock = glideProgress < 1.0 ? SofteningSchedule::subBlockFrames : m;
        std::array<double, SofteningSchedule::maxSubBlocks> pitches;
        glideSegments.pitchesAtMiddles (glidePath(), glideProgress, m, subBlock, pitches.data());
        softening.tune (pitches.data(), (m + subBlock - 1) / subBlock, glideTo, softenAmount, plan);

        const int rendered = renderFrames (sub, m);

        float* const into[] = { block.dest[0] + first, block.dest[channels - 1] + first };
        softening.addFiltered (plan, subBlock, scratchPointers, rendered, filtered, into, block.monoIntoStereo);
        if (rendered < m)
            return;
    }
    softening.settleGain();
}

// Frame by frame, through the stages below (inlined into it); frames without bend or exit take
// the short road (renderPlain), exiting frames without bend the exit's (renderExit), and this goes
// on where they stopped.
int SampleVoice::renderFrames (const Block& block, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
        if (isPlain() || isOnExitRoad())
        {
            i = isPlain() ? renderPlain (block, i, numFrames) : renderExit (block, i, numFrames);
            if (! active.load (std::memory_order_relaxed))
                return i;
            if (i >= numFrames)
                break;
        }

        const double glide = getGlidePitch();
        restartGlideSegment(); // the plain road starts a fresh segment from here
        smoothPitchOffset();
        float rate = rateForPitch (pitchOffset + glide, block);
        if (glideProgress < 1.0)
            glideProgress = juce::jmin (1.0, glideProgress + glideStep);
        const float g = gain.next();

        const auto state = envelopeState.load (std::memory_order_relaxed);
        const bool exiting = state == envelopeExiting;
        if (exiting ? ! stepExit (block) : ! stepEnvelope (state))
        {
            finish();
            return i;
        }
        if (exiting && exitModes.doppler) // while the pitch offset moves
            rate *= (float) std::exp2 (-exitcurves::dopplerFallSemitones / 12.0 * exitProgress.load (std::memory_order_relaxed));

        int i0 = 0;
        if (! wrapReadIndex (position, block.length, loop || exiting, i0))
        {
            finish();
            return i;
        }

        addFrame (block, i, i0, g, exiting && exitModes.filter);
        position += rate;
    }

    return numFrames;
}

forcedinline void SampleVoice::smoothPitchOffset() noexcept
{
    if (pitchOffset == pitchOffsetTarget)
        return;
    pitchOffset += (pitchOffsetTarget - pitchOffset) * pitchOffsetCoefficient;
    if (std::abs (pitchOffsetTarget - pitchOffset) < 1e-6)
        pitchOffset = pitchOffsetTarget;
}

// One frame of an exit: its progress, the stutter's stages and jumps back and the filter's sweep
// along its lines (the rate's fall is the caller's). False when the exit is over.
forcedinline bool SampleVoice::stepExit (const Block& block) noexcept
{
    const int64_t e = ++exitFramesElapsed;
    const float progress = exitcurves::progressAt (e, exitFramesTotal);
    exitProgress.store (progress, std::memory_order_relaxed);

    if (progress >= 1.0f)
        return false;

    if (exitModes.stutter)
    {
        if (e >= nextStutterStageFrame)
        {
            stutterStage = exitcurves::stutterStageAt (e, exitFramesTotal);
            nextStutterStageFrame = stutterStage < 4 ? exitcurves::firstFrameOfStutterStage (stutterStage + 1, exitFramesTotal)
                                                     : exitFramesTotal + 1;
            stutterStart = position;
            stutterLength = exitcurves::stutterFrames (stutterStage, block.sourceRate);
        }
        if (stutterTravelled (block.length) >= stutterLength)
            position = stutterStart;
    }

    if (exitModes.filter)
    {
        if (e >= exitFilterLine.last)
            exitFilterLine = exitcurves::filterLineThrough (e, exitFramesTotal, sampleRate);
        exitFilterCoefficient = (float) exitFilterLine.at (e);
    }
    return true;
}

// Distance travelled since the stutter segment's start, modulo the sample's length (both positions
// lie within about one length of each other).
double SampleVoice::stutterTravelled (int length) const noexcept
{
    double travelled = position - stutterStart;
    while (travelled < 0.0)
        travelled += length;
    while (travelled >= length)
        travelled -= length;
    return travelled;
}

// A release ends with its ramp (false), a fade-in becomes steady.
forcedinline bool SampleVoice::stepEnvelope (int32_t state) noexcept
{
    if (state == envelopeReleasing)
        return gain.isRamping();
    if (state == envelopeFadingIn && ! gain.isRamping())
        setEnvelopeState (envelopeSteady);
    return true;
}

// The frame interpolated at the read position, through the exit filter where it sweeps, at gain g.
forcedinline void SampleVoice::addFrame (const Block& block, int frame, int i0, float g, bool exitFilterOn) noexcept
{
    const int i1 = i0 + 1 < block.length ? i0 + 1 : 0;
    const float f = (float) (position - i0);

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

        float& to = block.dest[outChannel][frame];
        to = block.replaces ? v * g : to + v * g;
    };

    for (int j = 0; j < block.channels; ++j)
        renderChannel (j, j);
    if (block.monoIntoStereo)
        renderChannel (0, 1);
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

    const auto addRun = [&] (int first, int count, double from, auto& steps, auto& gains)
    {
        interpolatedrun::Unfiltered unfiltered;
        return SampleVoice::addRun<layout> (block, first, count, from, steps, gains, unfiltered);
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

    const auto advance = [&]
    {
        if constexpr (glides)
            pos += glideSegments.rate();
        else
            pos += steadyRate;
    };

    while (i < numFrames)
    {
        if constexpr (glides)
        {
            if (glideSegments.framesLeft() <= 0)
            {
                if (glideProgress >= 1.0)
                    break;
                beginGlideSegment (block);
            }
        }

        int count = numFrames - i;
        if constexpr (glides)
            count = juce::jmin (count, glideSegments.framesLeft());
        if constexpr (gainRamps)
            count = juce::jmin (count, gain.countdown - 1);

        const double fastest = glides ? glideSegments.fastestRate() : (double) steadyRate;
        const double room = (double) (block.length - 2) - pos;
        const int run = room > 0.0 && fastest > 0.0 && count > 0 ? (int) juce::jmin ((double) count, std::floor (room / fastest)) : 0;

        if (run > 0)
        {
            if constexpr (glides)
            {
                auto steps = glideSegments.stepsFromHere();
                pos = addRunAtGain (i, run, pos, steps);
                glideSegments.advance (run);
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
            glideSegments.advance (1);
            glideProgress = juce::jmin (1.0, glideProgress + glideStep);
        }

        if (rampEnded)
            break;
    }

    position = pos;
    shownPosition.store (position, std::memory_order_relaxed);
    return i;
}

template <typename Render>
int SampleVoice::inLayout (const Block& block, Render&& render) noexcept
{
    if (block.channels == 2)
        return render (std::integral_constant<int, plainStereo>());
    if (block.monoIntoStereo)
        return render (std::integral_constant<int, plainMonoIntoStereo>());
    return render (std::integral_constant<int, plainGeneric>());
}

// Stereo and mono into stereo as one run; other layouts a run for each channel, each through the
// same steps, gains and filter from where they stood (the filter's state that of the channel's
// pair).
template <int layout, typename Steps, typename Gains, typename Filter>
double SampleVoice::addRun (const Block& block, int first, int count, double from, Steps& steps, Gains& gains, Filter& filter) noexcept
{
    const auto into = [&] (auto replaces)
    {
        constexpr bool writes = decltype (replaces)::value;
        if constexpr (layout == plainGeneric)
        {
            double to = from;
            auto channelSteps = steps;
            auto channelGains = gains;
            auto channelFilter = filter;
            for (int j = 0; j < block.channels; ++j)
            {
                float* const out[] = { block.dest[j] + first };
                channelSteps = steps;
                channelGains = gains;
                auto oneChannel = filter;
                if constexpr (Filter::filters)
                    oneChannel.state[0] = filter.state[j & 1];
                to = interpolatedrun::add<1, 1, fourframes::available, writes> (block.source + j, out, count, from, channelSteps, channelGains,
                                                                               oneChannel);
                if constexpr (Filter::filters)
                    channelFilter.state[j & 1] = oneChannel.state[0];
            }
            steps = channelSteps;
            gains = channelGains;
            filter = channelFilter;
            return to;
        }
        else
        {
            constexpr int sourceChannels = layout == plainStereo ? 2 : 1;
            float* const out[] = { block.dest[0] + first, block.dest[1] + first };
#if ORVEL_HAS_EIGHT_LANES
            if (Filter::filters && fourframes::eightLanesOnThisMachine)
                return interpolatedrun::addFused<sourceChannels, 2, writes> (block.source, out, count, from, steps, gains, filter);
#endif
            return interpolatedrun::add<sourceChannels, 2, fourframes::available, writes> (block.source, out, count, from, steps, gains, filter);
        }
    };
    return block.replaces ? into (std::true_type()) : into (std::false_type());
}

int SampleVoice::renderPlain (const Block& block, int firstFrame, int numFrames) noexcept
{
    const bool gainRamps = gain.isRamping() || envelopeState.load (std::memory_order_relaxed) != envelopeSteady;
    const bool glides = glideProgress < 1.0;

    return inLayout (block, [&] (auto layout)
    {
        constexpr int l = decltype (layout)::value;
        if (glides)
            return gainRamps ? renderPlainLayout<l, true, true> (block, firstFrame, numFrames)
                             : renderPlainLayout<l, false, true> (block, firstFrame, numFrames);
        return gainRamps ? renderPlainLayout<l, true, false> (block, firstFrame, numFrames)
                         : renderPlainLayout<l, false, false> (block, firstFrame, numFrames);
    });
}

//==============================================================================
bool SampleVoice::isOnExitRoad() const noexcept
{
    return envelopeState.load (std::memory_order_relaxed) == envelopeExiting && pitchOffset == pitchOffsetTarget;
}

int SampleVoice::renderExit (const Block& block, int firstFrame, int numFrames) noexcept
{
    return inLayout (block, [&] (auto layout) { return renderExitLayout<decltype (layout)::value> (block, firstFrame, numFrames); });
}

// The doppler's rate from the frame after the one reached, gliding or not (see ExitCurves.h).
void SampleVoice::beginDopplerSegment (const Block& block) noexcept
{
    const auto glide = glidePath();
    const auto path = exitcurves::dopplerPath (glide, glideProgress, exitFramesElapsed, exitFramesTotal);
    const double progress = exitcurves::dopplerPathProgress (glide, glideProgress, exitFramesElapsed, exitFramesTotal);
    if (dopplerSegments.begin (path, progress, pitchOffset, block.rateRatioOrOne()))
        dopplerSegments.holdRate (rateForPitch (pitchOffset + dopplerSegments.current().startPitch, block));
}

// The same arithmetic as a full exiting frame, in runs of frames that need no check: the rate on
// the doppler's segments, the glide's or held, the gain on its ramp and the filter on its line,
// each run ending before the frame where the exit ends, where the stutter's next stage begins and
// where the filter's line ends, and clear of the sample's end and of the stutter's jump back. The
// frames between runs go one by one through the exit's stages (stepExit) at the same curves. A
// glide without doppler runs until its last frame, which the caller renders exactly.
template <int layout>
int SampleVoice::renderExitLayout (const Block& block, int firstFrame, int numFrames) noexcept
{
    const bool doppler = exitModes.doppler, gliding = glideProgress < 1.0, stutters = exitModes.stutter;
    const bool filters = exitModes.filter, filterRuns = filters && block.channels <= 2 && exitFramesTotal >= exitcurves::minimumFramesForFours;
    GlideSegments* const segments = doppler ? &dopplerSegments : (gliding ? &glideSegments : nullptr);
    const float steadyRate = segments == nullptr ? rateForPitch (pitchOffset + glideTo, block) : 0.0f;
    int i = firstFrame;

    const auto addExitRun = [&] (int count, auto& steps)
    {
        interpolatedrun::RampGain gains { gain.current, gain.step };
        if (filters)
        {
            interpolatedrun::OnePoleLowPass filter (exitFilterLine.at (exitFramesElapsed + 1), exitFilterLine.step, exitFilterState[0],
                                                    exitFilterState[1]);
            position = addRun<layout> (block, i, count, position, steps, gains, filter);
            exitFilterState = { filter.state[0], filter.state[1] };
            exitFilterCoefficient = (float) exitFilterLine.at (exitFramesElapsed + count);
        }
        else
        {
            interpolatedrun::Unfiltered unfiltered;
            position = addRun<layout> (block, i, count, position, steps, gains, unfiltered);
        }
        gain.current = gains.current;
        gain.countdown -= count;
    };

    while (i < numFrames)
    {
        if (segments != nullptr && segments->framesLeft() <= 0)
        {
            if (! doppler && glideProgress >= 1.0)
                break;
            if (doppler)
                beginDopplerSegment (block);
            else
                beginGlideSegment (block);
        }

        const int64_t next = exitFramesElapsed + 1;
        if (filters && next >= exitFilterLine.last)
            exitFilterLine = exitcurves::filterLineThrough (next, exitFramesTotal, sampleRate);

        int64_t count = juce::jmin ((int64_t) (numFrames - i), (int64_t) gain.countdown - 1, exitFramesTotal - next);
        if (stutters)
            count = juce::jmin (count, nextStutterStageFrame - next);
        if (filters)
            count = filterRuns ? juce::jmin (count, exitFilterLine.last - next) : 0;
        if (segments != nullptr)
            count = juce::jmin (count, (int64_t) segments->framesLeft());

        const double fastest = segments != nullptr ? segments->fastestRate() : (double) steadyRate;
        double room = (double) (block.length - 2) - position;
        if (stutters)
            room = juce::jmin (room, stutterLength - stutterTravelled (block.length));
        const int run = room > 0.0 && fastest > 0.0 && count > 0 ? (int) juce::jmin ((double) count, std::floor (room / fastest)) : 0;

        if (run > 0)
        {
            if (segments != nullptr)
            {
                auto steps = segments->stepsFromHere();
                addExitRun (run, steps);
                segments->advance (run);
            }
            else
            {
                interpolatedrun::SteadySteps steps (steadyRate);
                addExitRun (run, steps);
            }
            if (gliding)
                glideProgress = juce::jmin (1.0, glideProgress + run * glideStep);
            exitFramesElapsed += run;
            exitProgress.store (exitcurves::progressAt (exitFramesElapsed, exitFramesTotal), std::memory_order_relaxed);
            i += run;
            continue;
        }

        const float g = gain.next();
        if (! stepExit (block))
        {
            finish();
            return i;
        }
        int i0 = 0;
        wrapReadIndex (position, block.length, true, i0);
        addFrame (block, i, i0, g, filters);
        position += segments != nullptr ? segments->rate() : (double) steadyRate;
        if (segments != nullptr)
            segments->advance (1);
        if (gliding)
            glideProgress = juce::jmin (1.0, glideProgress + glideStep);
        ++i;
    }

    return i;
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
