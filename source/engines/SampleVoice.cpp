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

const float log2OfOneHundredth = std::log2 (0.01f);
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
    dopplerFactor = 1.0f;
    dopplerBase = 1.0f;
    exitFilterCoefficient = 1.0f;
    exitFilterCutoff = 20000.0f;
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
        softening.tune (pitches.data(), (m + subBlock - 1) / subBlock, softenAmount, plan);

        const int rendered = renderFrames (sub, m);

        float* const into[] = { block.dest[0] + first, block.dest[channels - 1] + first };
        softening.addFiltered (plan, subBlock, scratchPointers, rendered, filtered, into, block.monoIntoStereo);
        if (rendered < m)
            return;
    }
    softening.settleGain();
}

// Frame by frame, through the stages below; frames without bend or exit take the short road
// (renderPlain), and this goes on where it stopped.
int SampleVoice::renderFrames (const Block& block, int numFrames) noexcept
{
    for (int i = 0; i < numFrames; ++i)
    {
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
        smoothPitchOffset();
        float rate = rateForPitch (pitchOffset + glide, block);
        if (glideProgress < 1.0)
            glideProgress = juce::jmin (1.0, glideProgress + glideStep);
        const float g = gain.next();

        const auto state = envelopeState.load (std::memory_order_relaxed);
        const bool exiting = state == envelopeExiting;
        if (exiting ? ! stepExit (rate, block) : ! stepEnvelope (state))
        {
            finish();
            return i;
        }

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

void SampleVoice::smoothPitchOffset() noexcept
{
    if (pitchOffset == pitchOffsetTarget)
        return;
    pitchOffset += (pitchOffsetTarget - pitchOffset) * pitchOffsetCoefficient;
    if (std::abs (pitchOffsetTarget - pitchOffset) < 1e-6)
        pitchOffset = pitchOffsetTarget;
}

// One frame of an exit: its progress, the doppler's fall of the rate, the stutter's jumps back and
// the filter's sweep. False when the exit is over.
bool SampleVoice::stepExit (float& rate, const Block& block) noexcept
{
    ++exitFramesElapsed;
    const float progress = exitFramesElapsed >= exitFramesTotal ? 1.0f : (float) ((double) exitFramesElapsed / (double) exitFramesTotal);
    exitProgress.store (progress, std::memory_order_relaxed);

    if (progress >= 1.0f)
        return false;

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

        // Distance travelled since the segment start, modulo the sample's length (both positions
        // lie within about one length of each other).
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
    return true;
}

// A release ends with its ramp (false), a fade-in becomes steady.
bool SampleVoice::stepEnvelope (int32_t state) noexcept
{
    if (state == envelopeReleasing)
        return gain.isRamping();
    if (state == envelopeFadingIn && ! gain.isRamping())
        setEnvelopeState (envelopeSteady);
    return true;
}

// The frame interpolated at the read position, through the exit filter where it sweeps, at gain g.
void SampleVoice::addFrame (const Block& block, int frame, int i0, float g, bool exitFilterOn) noexcept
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

        const double fastest = glides ? juce::jmax (glideSegments.rate(), glideSegments.current().endRate) * GlideSegments::glideRateHeadroom
                                      : (double) steadyRate;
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
