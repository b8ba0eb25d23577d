#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <vector>

struct LibrarySample;

// Measures in which octave a sample's fundamental lies, its MIDI key and its deviation from equal
// temperament, from one 65536-point spectrum of the sound after its attack.
// Thread safety: everything runs on the message thread while a key map is built. The spectrum
// functions are pure; measureTuningCached takes the process-wide cache lock only for the look-up
// and the insertion, never during an analysis.
namespace KeyMapping
{
struct TuningMeasurement
{
    bool valid = false;          // the octave choice is trustworthy
    int key = -1;                // MIDI key of the fundamental (69 = 440 Hz)
    int pitchClass = -1;         // the candidate pitch class that won
    double cents = 0.0;          // deviation from that key (positive: sharp)
    double spread = 0.0;         // largest minus smallest cents of the harmonics used; 1e9 when none
    double octaveEvidence = 0.0; // odd-harmonic share of the chosen octave over the one below (99: none below)
};

constexpr int spectrumSize = 65536;

struct Spectrum
{
    std::vector<float> magnitudes; // spectrumSize / 2 bins
    double binHz = 0.0;
    double sampleRate = 0.0;
};

// Hann-windowed magnitude spectrum of up to spectrumSize samples, skipping the first 100 ms (or the
// first tenth of a shorter sound).
Spectrum computeSpectrum (const float* mono, int count, double sampleRate);

// Magnitude of the strongest bin within frequency * (1 +- tolerance); the interpolated frequency of
// that peak goes into peakFrequency when there is one (left untouched otherwise).
double peakNear (const Spectrum& spectrum, double frequency, double tolerance, double* peakFrequency = nullptr);

// Magnitude-weighted cents deviation of the first four harmonics of a key; spread as in TuningMeasurement.
double harmonicCents (const Spectrum& spectrum, int key, double* spread = nullptr);

// Chooses the fundamental among the octaves of the candidate pitch classes.
TuningMeasurement detectRoot (const Spectrum& spectrum, const std::vector<int>& candidatePitchClasses);

// Uncached measurement of a whole decoded sound (all channels summed).
TuningMeasurement measureTuning (const juce::AudioBuffer<float>& audio, double sampleRate,
                                 const std::vector<int>& candidatePitchClasses);

// The measurement of a library sample with the candidate pitch classes (0..11, in order of
// preference), from the process-wide cache when the same file was measured under the same folder
// key, name and candidates before. Results that are not valid are cached too; the cache lives as
// long as the process.
TuningMeasurement measureTuningCached (const LibrarySample& sample, const juce::String& folderKey,
                                       const juce::String& sampleName, const std::vector<int>& candidatePitchClasses);
} // namespace KeyMapping
