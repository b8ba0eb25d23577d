/*
 * Finds the key and tuning offset of a recorded tone from one long spectrum, testing just the
 * pitch classes the caller names. Audio is summed to mono, windowed and transformed; each
 * candidate is then tried in every octave by looking for energy at its harmonics, and the
 * strongest candidate's deviation in cents comes from interpolated peaks. Thresholds are relative
 * to the loudest peaks, so the recording level does not matter. The cached entry point wraps this
 * chain in a process-wide map guarded by a mutex, which is free while a measurement runs.
 */
#include "library/TuningMeasurement.h"
#include "library/LibrarySample.h"
#include "library/SampleNameParser.h"

#include <juce_dsp/juce_dsp.h>
#include <cmath>
#include <map>
#include <mutex>

namespace KeyMapping
{
namespace
{
constexpr int fftOrder = 16;
// The transform order and the shared spectrum size must change together, since bin widths are
// derived from the size.
static_assert ((1 << fftOrder) == spectrumSize);

constexpr double nyquistShare = 0.45; // harmonics above 0.45 x sample rate are not examined
constexpr double interpolationPower = 0.23;

// Equal temperament with key 69 at 440 Hz: key 60 gives about 261.63 Hz.
double keyFrequency (int key)
{
    return 440.0 * std::pow (2.0, (key - 69) / 12.0);
}

// Signed on purpose: callers subtract from the count, and an unsigned size would wrap for a tiny
// spectrum.
int numBins (const Spectrum& spectrum)
{
    return (int) spectrum.magnitudes.size();
}

// A bin position as an index, limited before the conversion so any rate is safe.
int toBinIndex (const Spectrum& spectrum, double position)
{
    return (int) juce::jlimit (-1.0, (double) numBins (spectrum), position);
}

// Bin range [lo, hi] around a frequency, kept inside 1 .. bins - 2; lo > hi when empty.
std::pair<int, int> binRange (const Spectrum& spectrum, double frequency, double tolerance)
{
    // At 44100 Hz a bin is about 0.673 Hz, so 440 Hz with tolerance 0.03 gives bins 634 to 674.
    // Leaving out the first and last bin guarantees that a peak found here has a neighbour on both
    // sides, which peakNear reads.
    const int lo = juce::jmax (1, toBinIndex (spectrum, std::floor ((1.0 - tolerance) * frequency / spectrum.binHz)));
    const int hi = juce::jmin (numBins (spectrum) - 2, toBinIndex (spectrum, std::ceil ((1.0 + tolerance) * frequency / spectrum.binHz)));
    return { lo, hi };
}

// Returns 0 for an empty range; the indices are not checked, so callers limit them first.
double largestInRange (const Spectrum& spectrum, int lo, int hi)
{
    double largest = 0.0;
    for (int k = lo; k <= hi; ++k)
        largest = juce::jmax (largest, (double) spectrum.magnitudes[(size_t) k]);
    return largest;
}

// Process-wide: shared by every processor instance, never cleared while the process runs.
struct TuningCache
{
    std::mutex lock;
    std::map<juce::String, TuningMeasurement> entries;
};

// A function-local static is built on first use, and the language makes that first call
// thread-safe.
TuningCache& tuningCache()
{
    static TuningCache cache;
    return cache;
}

// The file's full path (length-prefixed, so it cannot run into the rest), then folder key "/" name
// and "|" + each candidate. The path keeps a moved library from handing old results to a
// same-named folder.
juce::String cacheKey (const juce::File& file, const juce::String& folderKey, const juce::String& sampleName,
                       const std::vector<int>& candidates)
{
    const auto path = file.getFullPathName();
    auto key = juce::String (path.length()) + ":" + path + folderKey + "/" + sampleName;
    // Candidate order is part of the key: file /lib/Kick.wav, folder key Drums, name Kick and
    // candidates 0, 4 give "13:/lib/Kick.wavDrums/Kick|0|4", while 4, 0 makes a separate entry.
    for (const int c : candidates)
        key << "|" << c;
    return key;
}

// out[i] = x[i] x (0.5 - 0.5 cos (2 pi i / denominator)) for i < length. The cosine turns by a
// fixed rotation from frame to frame and is taken afresh every windowStretch frames, so the
// window stays within 1e-14 of the exact one for a few hundred calls of cos and sin.
void applyHannWindow (const float* x, int length, double denominator, float* out)
{
    constexpr int windowStretch = 64;
    const double turn = juce::MathConstants<double>::twoPi / denominator;
    const double stepCos = std::cos (turn), stepSin = std::sin (turn);

    for (int first = 0; first < length; first += windowStretch)
    {
        double c = std::cos (turn * first), s = std::sin (turn * first);
        const int last = juce::jmin (length, first + windowStretch);
        for (int i = first; i < last; ++i)
        {
            out[i] = (float) ((0.5 - 0.5 * c) * x[i]);
            // Angle addition advances cosine and sine by one frame. The new cosine waits in a
            // temporary because the sine update still needs the old one.
            const double turned = c * stepCos - s * stepSin;
            s = s * stepCos + c * stepSin;
            c = turned;
        }
    }
}

// Harmonic evidence for one key: the summed peaks, the share of that sum from odd harmonics, the
// largest peak, and the largest among harmonics 1 to 4. The odd share exposes a key one octave too
// low, because the real partials then land on its even harmonics alone.
struct OctaveRecord
{
    int key = 0;
    double sum = 0.0;
    double oddShare = 0.0;
    double top = 0.0;
    double low = 0.0;
    int harmonics = 0;
};

OctaveRecord examineOctave (const Spectrum& spectrum, int key, double globalPeak)
{
    OctaveRecord record;
    record.key = key;
    const double f0 = keyFrequency (key);
    double odd = 0.0;

    for (int h = 1; h <= 10; ++h)
    {
        // High keys get fewer harmonics: at 44100 Hz the limit is 19845 Hz, so key 119 (about 7902
        // Hz) is judged on two.
        if (h * f0 > nyquistShare * spectrum.sampleRate)
            break;

        // Three percent is about half a semitone. Even harmonics 9 and 10 stay apart, ending at
        // 9.27 and starting at 9.7 times the fundamental, so one partial is not counted for both.
        const auto [lo, hi] = binRange (spectrum, h * f0, 0.03);
        double e = lo <= hi ? largestInRange (spectrum, lo, hi) : 0.0;
        // Peaks under 5 percent of the global peak count as nothing, otherwise noise between the
        // partials would raise the odd share of a key that is too low.
        if (e < 0.05 * globalPeak)
            e = 0.0;

        record.sum += e;
        if (h % 2 == 1)
            odd += e;
        record.top = juce::jmax (record.top, e);
        if (h <= 4)
            record.low = juce::jmax (record.low, e);
        ++record.harmonics;
    }
    record.oddShare = record.sum > 0.0 ? odd / record.sum : 0.0;
    return record;
}
} // namespace

// A null pointer or a count of zero or less gives an all-zero spectrum of the usual size.
Spectrum computeSpectrum (const float* mono, int count, double sampleRate)
{
    Spectrum spectrum;
    spectrum.sampleRate = sampleRate;
    spectrum.binHz = sampleRate / spectrumSize;

    count = mono != nullptr ? juce::jmax (0, count) : 0;
    // Skips the first 100 ms, where the onset sits, but at most a tenth of the input so that short
    // sounds keep most of their frames.
    const int start = (int) juce::jlimit (0.0, (double) (count / 10), 0.1 * sampleRate);
    const int length = juce::jlimit (0, spectrumSize, count - start);
    // The window reaches zero at both ends. One or two frames would be all ends, so they come out
    // silent; the fallback of 1 also avoids dividing by zero for a single frame.
    const double denominator = length >= 3 ? length - 1 : 1;

    // The real-only transform takes the signal in the first half of a 2N array and returns
    // magnitudes of the non-negative frequencies in place.
    std::vector<float> data ((size_t) spectrumSize * 2, 0.0f);
    applyHannWindow (mono + start, length, denominator, data.data());

    static const juce::dsp::FFT fft (fftOrder);
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    spectrum.magnitudes.assign (data.begin(), data.begin() + spectrumSize / 2);
    return spectrum;
}

// Returns the largest magnitude within the tolerance, or 0 when there is none; in that case
// peakFrequency is left untouched, so callers preset it.
double peakNear (const Spectrum& spectrum, double frequency, double tolerance, double* peakFrequency)
{
    if (spectrum.binHz <= 0.0)
        return 0.0;

    const auto [lo, hi] = binRange (spectrum, frequency, tolerance);
    double best = 0.0;
    int peak = -1;
    for (int k = lo; k <= hi; ++k)
    {
        if (spectrum.magnitudes[(size_t) k] > best)
        {
            best = spectrum.magnitudes[(size_t) k];
            peak = k;
        }
    }

    if (peak > 0 && peakFrequency != nullptr)
    {
        // A parabola through the peak and its neighbours, fitted to the magnitudes raised to the
        // power 0.23: the Hann main lobe is then nearly a parabola, which keeps the estimate within a
        // thousandth of a bin (plain magnitudes are off by up to a twentieth).
        const double a = std::pow ((double) spectrum.magnitudes[(size_t) peak - 1], interpolationPower);
        const double b = std::pow ((double) spectrum.magnitudes[(size_t) peak], interpolationPower);
        const double c = std::pow ((double) spectrum.magnitudes[(size_t) peak + 1], interpolationPower);
        const double den = a - 2.0 * b + c;
        // Neighbours 0.8 and 0.9 around a peak of 1 give -0.05 / -0.3, a shift of 0.17 bin
        // upwards. The half-bin limit matters when the maximum sits at the edge of the range and
        // is no true peak, and a flat top has no curvature to divide by.
        const double offset = den != 0.0 ? juce::jlimit (-0.5, 0.5, (a - c) * 0.5 / den) : 0.0;
        *peakFrequency = (peak + offset) * spectrum.binHz;
    }
    return best;
}

// Average deviation of the first four harmonics from the key, weighted by magnitude. The spread is
// the distance between the lowest and highest deviation used, or 1e9 when no harmonic counts.
double harmonicCents (const Spectrum& spectrum, int key, double* spread)
{
    const double f0 = keyFrequency (key);
    double magnitude[4] = {}, cents[4] = {};
    int count = 0;
    double top = 0.0;

    for (int h = 1; h <= 4; ++h)
    {
        if (h * f0 > nyquistShare * spectrum.sampleRate)
            break;
        double peak = 0.0;
        magnitude[count] = peakNear (spectrum, h * f0, 0.03, &peak);
        // A peak at 442 Hz for key 69 gives about 7.9 cents. Dividing by the harmonic number puts
        // all harmonics on the same scale.
        cents[count] = peak > 0.0 ? 1200.0 * std::log2 (peak / (h * f0)) : 0.0;
        top = juce::jmax (top, magnitude[count]);
        ++count;
    }

    double weighted = 0.0, weights = 0.0;
    double lowest = 0.0, highest = 0.0;
    bool any = false;
    for (int i = 0; i < count; ++i)
    {
        // Harmonics below a tenth of the strongest are left out, as their peak positions are
        // easily pulled by noise and would widen the spread.
        if (magnitude[i] <= 0.0 || magnitude[i] < 0.1 * top)
            continue;
        weighted += magnitude[i] * cents[i];
        weights += magnitude[i];
        lowest = any ? juce::jmin (lowest, cents[i]) : cents[i];
        highest = any ? juce::jmax (highest, cents[i]) : cents[i];
        any = true;
    }

    if (spread != nullptr)
        *spread = any ? highest - lowest : 1e9;
    return any ? weighted / weights : 0.0;
}

// Candidates should be distinct: a pitch class listed twice ties with itself and fails the final
// rival test. Key, cents and spread may be filled in even when valid is false, so callers must
// check valid.
TuningMeasurement detectRoot (const Spectrum& spectrum, const std::vector<int>& candidatePitchClasses)
{
    TuningMeasurement result;
    if (spectrum.binHz <= 0.0 || spectrum.magnitudes.size() < 3)
        return result;

    // Starts at 20 Hz (bin 30 at 44100 Hz) so that offset and rumble do not raise the thresholds
    // derived from this peak.
    const double globalPeak = largestInRange (spectrum, toBinIndex (spectrum, std::ceil (20.0 / spectrum.binHz)), numBins (spectrum) - 1);
    double bestSum = -1.0, secondSum = -1.0;

    for (const int candidate : candidatePitchClasses)
    {
        // Octaves run upwards from the lowest key of the class at or above 21: candidate 0 starts
        // at floorMod (-21, 12) + 21 = 24, candidate 9 at 21.
        std::vector<OctaveRecord> records;
        for (int key = floorMod (candidate - 21, 12) + 21; key <= 119; key += 12)
            if (keyFrequency (key) < nyquistShare * spectrum.sampleRate)
                records.push_back (examineOctave (spectrum, key, globalPeak));

        double maxTop = 0.0, maxSum = 0.0;
        for (const auto& r : records)
        {
            maxTop = juce::jmax (maxTop, r.top);
            maxSum = juce::jmax (maxSum, r.sum);
        }
        if (maxSum <= 0.0)
            continue;

        // The lowest octave that passes wins, so the ascending order of the records matters. For a
        // tone at key 48, key 36 sees mainly even harmonics and fails on the odd share; key 60 may
        // pass too but comes later.
        int chosen = -1;
        for (size_t i = 0; i < records.size() && chosen < 0; ++i)
        {
            const auto& r = records[i];
            if (r.low >= 0.5 * maxTop && r.low >= 0.2 * globalPeak && r.oddShare >= 0.15 && r.sum >= 0.1 * maxSum)
                chosen = (int) i;
        }
        if (chosen < 0)
            continue;

        const auto& record = records[(size_t) chosen];
        if (record.sum > bestSum)
        {
            const double below = chosen > 0 ? records[(size_t) chosen - 1].oddShare : 0.0;
            // Compares the odd share with the octave below: 0.6 against 0.1 gives 6, while 0.5
            // against 0.3 gives 1.67 and is too ambiguous to be valid. With no usable octave
            // below, 99 stands for no contradiction.
            result.octaveEvidence = (chosen > 0 && below > 1e-9) ? record.oddShare / below : 99.0;
            result.valid = result.octaveEvidence >= 2.0;
            result.key = record.key;
            result.pitchClass = candidate;
            result.cents = harmonicCents (spectrum, record.key, &result.spread);
            // The former best becomes the runner-up, and must be saved before it is overwritten.
            secondSum = bestSum;
            bestSum = record.sum;
        }
        else if (record.sum > secondSum)
        {
            secondSum = record.sum;
        }
    }

    // The winner must beat the runner-up by half: sums of 3.0 and 2.5 fail because 3.0 is below
    // 3.75. A runner-up that never passed the octave test leaves secondSum negative and does not
    // count.
    if (result.valid && candidatePitchClasses.size() >= 2 && secondSum > 0.0 && bestSum < 1.5 * secondSum)
        result.valid = false;
    return result;
}

TuningMeasurement measureTuning (const juce::AudioBuffer<float>& audio, double sampleRate,
                                 const std::vector<int>& candidatePitchClasses)
{
    if (audio.getNumSamples() <= 0 || audio.getNumChannels() <= 0 || sampleRate <= 0.0)
        return {};

    // Mixes no more than the analysis can use: at 44100 Hz that is 65536 + 1 + 4410 = 69947
    // frames, enough for the skipped start and a full window.
    const int frames = (int) juce::jmin ((double) audio.getNumSamples(), spectrumSize + 1 + std::trunc (0.1 * sampleRate));
    std::vector<float> mono ((size_t) frames, 0.0f);
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        juce::FloatVectorOperations::add (mono.data(), audio.getReadPointer (ch), frames);

    return detectRoot (computeSpectrum (mono.data(), frames, sampleRate), candidatePitchClasses);
}
TuningMeasurement measureTuningCached (const LibrarySample& sample, const juce::String& folderKey,
                                       const juce::String& sampleName, const std::vector<int>& candidatePitchClasses)
{
    auto& cache = tuningCache();
    const auto key = cacheKey (sample.file, folderKey, sampleName, candidatePitchClasses);
    {
        const std::lock_guard<std::mutex> guard (cache.lock);
        if (const auto found = cache.entries.find (key); found != cache.entries.end())
            return found->second;
    }

    // Measured without the lock so that other threads can use the cache meanwhile. Two threads may
    // both miss the same key and measure it twice; the later store simply overwrites the earlier
    // one. Results that are not valid are cached as well.
    const auto result = sample.buffer != nullptr ? measureTuning (*sample.buffer, sample.sampleRate, candidatePitchClasses)
                                                 : TuningMeasurement();

    const std::lock_guard<std::mutex> guard (cache.lock);
    cache.entries[key] = result;
    return result;
}
} // namespace KeyMapping
