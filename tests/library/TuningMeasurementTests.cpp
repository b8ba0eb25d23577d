#include <gtest/gtest.h>

#include "library/LibrarySample.h"
#include "library/SampleLibrary.h"
#include "library/TuningMeasurement.h"
#include "TestFiles.h"

#include <cstdio>

using namespace KeyMapping;

namespace
{
constexpr double rate = 44100.0;

juce::AudioBuffer<float> tone (const testfiles::SampleGenerator& generator, double seconds, int channels = 1)
{
    return testfiles::renderBuffer (channels, (int) (seconds * rate), generator);
}

const std::vector<float> richHarmonics { 1.0f, 0.5f, 0.33f, 0.25f, 0.2f, 0.16f, 0.14f, 0.12f };
} // namespace

TEST (TuningMeasurement, PureSineAt440)
{
    const auto audio = tone (testfiles::sine (440.0, rate), 1.0);

    const auto single = measureTuning (audio, rate, { 9 });
    EXPECT_TRUE (single.valid);
    EXPECT_EQ (single.key, 69);
    EXPECT_EQ (single.pitchClass, 9);
    EXPECT_NEAR (single.cents, 0.0, 0.5);
    EXPECT_NEAR (single.spread, 0.0, 1e-9); // one harmonic only
    EXPECT_DOUBLE_EQ (single.octaveEvidence, 99.0);

    // A candidate without energy at its harmonics drops out.
    const auto two = measureTuning (audio, rate, { 9, 4 });
    EXPECT_TRUE (two.valid);
    EXPECT_EQ (two.key, 69);
    EXPECT_EQ (two.pitchClass, 9);

    const auto wrongOnly = measureTuning (audio, rate, { 4 });
    EXPECT_FALSE (wrongOnly.valid);
    EXPECT_EQ (wrongOnly.key, -1);
}

TEST (TuningMeasurement, SilenceAndMissingAudioGiveTheDefault)
{
    juce::AudioBuffer<float> empty;
    juce::AudioBuffer<float> zeros (2, 44100);
    zeros.clear();

    for (const juce::AudioBuffer<float>* audio : { &empty, &zeros })
    {
        const auto m = measureTuning (*audio, rate, { 0, 7 });
        EXPECT_FALSE (m.valid);
        EXPECT_EQ (m.key, -1);
        EXPECT_EQ (m.pitchClass, -1);
        EXPECT_EQ (m.cents, 0.0);
    }

    const auto sine = tone (testfiles::sine (440.0, rate), 0.5);
    EXPECT_FALSE (measureTuning (sine, 0.0, { 9 }).valid);
    EXPECT_FALSE (measureTuning (sine, -44100.0, { 9 }).valid);
    // Absurd rates from a damaged header are measured without harm.
    for (const double odd : { 1.0, 1.0e12 })
        EXPECT_FALSE (measureTuning (sine, odd, { 9 }).valid) << odd;
}

TEST (TuningMeasurement, ShortSoundIsAnalysedAfterItsFirstTenth)
{
    // 1000 frames: frames 0..99 are skipped, 100..999 are windowed with D = 899.
    std::vector<float> loudStart (1000, 0.0f);
    std::fill (loudStart.begin(), loudStart.begin() + 100, 1.0f);
    const auto skipped = computeSpectrum (loudStart.data(), 1000, rate);
    ASSERT_EQ (skipped.magnitudes.size(), (size_t) spectrumSize / 2);
    EXPECT_DOUBLE_EQ (skipped.binHz, rate / spectrumSize);
    for (const float m : skipped.magnitudes)
        ASSERT_EQ (m, 0.0f);

    std::vector<float> loudEnd (1000, 1.0f);
    const auto analysed = computeSpectrum (loudEnd.data(), 1000, rate);
    EXPECT_NEAR (analysed.magnitudes[0], 449.5, 1e-3); // the sum of the Hann window over 900 frames

    // Up to two frames leave nothing under the window; a few more are measured without harm.
    for (const int frames : { 0, 1, 2, 3, 7, 50 })
    {
        const auto audio = tone (testfiles::sine (440.0, rate), frames / rate);
        const auto m = measureTuning (audio, rate, { 9, 2 });
        if (frames <= 2)
        {
            EXPECT_FALSE (m.valid) << frames;
            EXPECT_EQ (m.key, -1) << frames;
        }
        else
        {
            EXPECT_TRUE (m.key == -1 || (m.key >= 21 && m.key <= 119)) << frames;
        }
    }
}

TEST (TuningMeasurement, ChannelsAreSummed)
{
    // Opposite channels cancel: the plain sum is silence.
    const auto audio = tone ([] (int ch, int frame) { return (ch == 0 ? 0.5f : -0.5f) * (float) std::sin (0.06 * frame); }, 1.0, 2);
    EXPECT_FALSE (measureTuning (audio, rate, { 9 }).valid);
}

TEST (TuningMeasurement, OctaveWithAStrongSecondHarmonic)
{
    // A weak fundamental under a loud octave: the fundamental still wins since the octave below has
    // no odd harmonics and the octave above is not the lowest fitting record.
    const double f = testfiles::keyFrequency (45.0 + 0.2);
    const auto audio = tone (testfiles::harmonicTone (f, rate, { 0.35f, 1.0f, 0.3f, 0.5f, 0.15f }), 1.5);
    const auto m = measureTuning (audio, rate, { 9 });
    EXPECT_TRUE (m.valid);
    EXPECT_EQ (m.key, 45);
    EXPECT_NEAR (m.cents, 20.0, 1.0);
    EXPECT_GE (m.octaveEvidence, 2.0);

    // Without any fundamental the octave above is taken.
    const auto noFundamental = tone (testfiles::harmonicTone (f, rate, { 0.0f, 1.0f, 0.0f, 0.5f }), 1.5);
    EXPECT_EQ (measureTuning (noFundamental, rate, { 9 }).key, 57);
}

TEST (TuningMeasurement, CandidatesTooCloseToTellApart)
{
    // A4 and D#5 of nearly equal strength: each candidate finds its own note, the sums differ by
    // less than a factor of 1.5, so the result keeps the best key but is not valid.
    const auto audio = tone ([] (int, int frame)
                             {
                                 const double t = frame / rate;
                                 return (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)
                                                 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * testfiles::keyFrequency (75.0) * t));
                             }, 1.0);
    const auto m = measureTuning (audio, rate, { 9, 3 });
    EXPECT_FALSE (m.valid);
    EXPECT_EQ (m.key, 69);
    EXPECT_EQ (m.pitchClass, 9);
    EXPECT_NEAR (m.cents, 0.0, 1.0);

    EXPECT_TRUE (measureTuning (audio, rate, { 9 }).valid);
}

TEST (TuningMeasurement, SpectrumHelpers)
{
    Spectrum s;
    s.sampleRate = 65536.0;
    s.binHz = 1.0;
    s.magnitudes.assign (32768, 0.0f);

    double peak = 0.0;
    EXPECT_EQ (peakNear (s, 1000.0, 0.03, &peak), 0.0);
    EXPECT_EQ (peak, 0.0); // no peak: left as preset

    // A symmetric pair around 1000.5 interpolates to the middle.
    s.magnitudes[1000] = 1.0f;
    s.magnitudes[1001] = 1.0f;
    s.magnitudes[999] = 0.5f;
    s.magnitudes[1002] = 0.5f;
    EXPECT_EQ (peakNear (s, 1000.0, 0.03, &peak), 1.0);
    EXPECT_NEAR (peak, 1000.5, 1e-9);

    // The range is kept inside the bins.
    EXPECT_EQ (peakNear (s, 40000.0, 0.03), 0.0);

    double spread = 0.0;
    EXPECT_EQ (harmonicCents (s, 20, &spread), 0.0);
    EXPECT_EQ (spread, 1e9);
}

TEST (TuningMeasurement, SweepOfCleanTones)
{
    // Sines and harmonic tones from MIDI 24 to 108, each with its own cents offset and length (the
    // 1 s tones are zero-padded, the 2 s ones fill the whole transform).
    struct Kind { const char* label; std::vector<float> harmonics; };
    const Kind kinds[] = { { "sine", { 1.0f } }, { "harmonic", richHarmonics } };
    const double offsets[] = { -37.0, 0.0, 23.5, 45.0, -12.5 };
    const double lengths[] = { 1.0, 2.0, 0.6 };

    for (const auto& kind : kinds)
    {
        double worst = 0.0, sum = 0.0;
        int count = 0, step = 0;
        for (int key = 24; key <= 108; key += 6, ++step)
        {
            const double offset = offsets[step % 5];
            const double seconds = lengths[step % 3];
            const auto audio = tone (testfiles::harmonicTone (testfiles::keyFrequency (key + offset / 100.0), rate, kind.harmonics), seconds);
            const auto m = measureTuning (audio, rate, { key % 12 });
            ASSERT_TRUE (m.valid) << kind.label << " key " << key << " offset " << offset;
            ASSERT_EQ (m.key, key) << kind.label << " offset " << offset;
            const double error = std::abs (m.cents - offset);
            worst = juce::jmax (worst, error);
            sum += error;
            ++count;
        }
        std::printf ("[ tuning   ] %-8s MIDI 24..108 (%d tones): mean error %.4f cents, worst %.4f cents\n", kind.label, count, sum / count, worst);
        EXPECT_LT (worst, 0.1) << kind.label;
    }
}

TEST (TuningMeasurement, CacheIsKeyedByFileFolderNameAndCandidates)
{
    // Two libraries at different locations, each with a folder "Keys" holding a sample "Tone":
    // an A at 440 Hz in the first, a C at 261.6 Hz in the second.
    testfiles::TempFolder first, second;
    ASSERT_TRUE (testfiles::writeWav (first.child ("Keys/Tone.wav"), rate, 1, 22050, testfiles::sine (440.0, rate)));
    ASSERT_TRUE (testfiles::writeWav (second.child ("Keys/Tone.wav"), rate, 1, 22050, testfiles::sine (testfiles::keyFrequency (60), rate)));
    SampleLibrary libraryA, libraryB;
    ASSERT_TRUE (libraryA.loadSample (first.child ("Keys/Tone.wav"), { 9 }, "Keys", false));
    ASSERT_TRUE (libraryB.loadSample (second.child ("Keys/Tone.wav"), { 0 }, "Keys", false));
    auto* a = libraryA.lockedFindSample ("Tone");
    auto* b = libraryB.lockedFindSample ("Tone");
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    const auto measuredA = measureTuningCached (*a, "Keys", "Tone", { 9, 0 });
    EXPECT_TRUE (measuredA.valid);
    EXPECT_EQ (measuredA.key, 69);

    // The same folder key and name at another location is measured afresh.
    const auto measuredB = measureTuningCached (*b, "Keys", "Tone", { 9, 0 });
    EXPECT_TRUE (measuredB.valid);
    EXPECT_EQ (measuredB.key, 60);

    // A repeated request does not touch the audio again, even when it is gone.
    a->buffer.reset();
    const auto again = measureTuningCached (*a, "Keys", "Tone", { 9, 0 });
    EXPECT_TRUE (again.valid);
    EXPECT_EQ (again.key, 69);

    // Other candidates, another folder key or another name are other entries; without audio
    // they give the default, which is cached too.
    EXPECT_FALSE (measureTuningCached (*a, "Keys", "Tone", { 9 }).valid);
    EXPECT_FALSE (measureTuningCached (*a, "Other", "Tone", { 9, 0 }).valid);
    EXPECT_FALSE (measureTuningCached (*a, "Keys", "Tone2", { 9, 0 }).valid);
    EXPECT_EQ (measureTuningCached (*a, "Keys", "Tone", { 9 }).key, -1);
}
