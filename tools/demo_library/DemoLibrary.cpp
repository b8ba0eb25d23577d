/*
 * Synthesizes short mono tones from a fixed in-memory table and stores them as 16-bit WAV files,
 * with one JSON description per folder. The table drives everything: for each folder, the writer
 * renders a sample into a buffer, saves it and moves on, then builds the description from the same
 * entries. Sample names serve as both file names and JSON keys, so they must be unique within a
 * folder. Nothing is random or time-dependent.
 */
#include "DemoLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace DemoLibrary
{
namespace
{
constexpr int bitsPerSample = 16;
constexpr double holdFadeSeconds = 0.25;   // a held tone's fade in and out
constexpr double pluckDecayPerSecond = 4.0;
constexpr float peak = 0.35f;
const float harmonics[] { 1.0f, 0.45f, 0.22f, 0.1f };

double frequencyOf (int midiNote)
{
    // Equal temperament around note 69 at 440 Hz: 12 semitones up, note 81 gives 880 Hz.
    return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0);
}

juce::AudioBuffer<float> render (const Sample& sample)
{
    const int frames = (int) std::lround (sample.seconds * sampleRate);
    juce::AudioBuffer<float> buffer (1, frames);
    auto* out = buffer.getWritePointer (0);
    // Sharing the peak among the notes keeps chords from clipping: the harmonics sum to 1.77, so
    // the output stays within 0.35 * 1.77, about 0.62, however many notes sound. The minimum of 1
    // avoids dividing by zero for a sample without notes.
    const float noteGain = peak / (float) juce::jmax<size_t> (1, sample.midiNotes.size());
    const int fadeFrames = (int) (holdFadeSeconds * sampleRate);

    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        double value = 0.0;
        for (int note : sample.midiNotes)
        {
            const double f = frequencyOf (note);
            // Harmonics at or above half the sample rate are skipped, as they would alias to wrong
            // pitches.
            for (size_t h = 0; h < std::size (harmonics); ++h)
                if (f * (double) (h + 1) < 0.5 * sampleRate)
                    value += harmonics[h] * std::sin (juce::MathConstants<double>::twoPi * f * (double) (h + 1) * t);
        }

        // A pluck ramps up over 64 frames (about 1.5 ms) to avoid a click, while decaying by a
        // factor of e every 0.25 s. A held tone rises over 11025 frames and falls likewise,
        // reaching zero at its first and last frame.
        double envelope = 1.0;
        if (sample.decays)
            envelope = std::exp (-pluckDecayPerSecond * t) * juce::jmin (1.0, i / 64.0);
        else
            envelope = juce::jmin (1.0, juce::jmin (i, frames - 1 - i) / (double) fadeFrames);

        out[i] = (float) (value * envelope) * noteGain;
    }
    return buffer;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    // A JUCE file output stream appends to an existing file, so the old one must go first.
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, bitsPerSample, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::String descriptionOf (const Folder& folder)
{
    auto* root = new juce::DynamicObject();
    // The var shares ownership of the object by reference count, so the raw pointer stays valid
    // while description lives.
    juce::var description (root);
    if (folder.libraryType.isNotEmpty())
        root->setProperty ("_library_type", folder.libraryType);

    for (const auto& sample : folder.samples)
    {
        juce::Array<juce::var> classes;
        for (int pc : pitchClassesOf (sample))
            classes.add (pc);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("pitch_classes", classes);
        root->setProperty (sample.name + ".wav", juce::var (entry));
    }
    return juce::JSON::toString (description);
}
} // namespace

const std::vector<Folder>& folders()
{
    static const std::vector<Folder> all {
        { "Demo Pads", "loop", {
            { "Pad C Major", { 60, 64, 67 }, 4.0, false },
            { "Pad A Minor", { 57, 60, 64 }, 4.0, false },
            { "Pad F Major", { 53, 57, 60 }, 4.0, false },
            { "Pad G Fifth", { 55, 62 }, 4.0, false } } },
        { "Demo Plucks", "oneshot", {
            { "Pluck C", { 60 }, 1.2, true },
            { "Pluck D", { 62 }, 1.2, true },
            { "Pluck E", { 64 }, 1.2, true },
            { "Pluck G", { 67 }, 1.2, true },
            { "Pluck A", { 69 }, 1.2, true } } },
        { "Demo Keys", "", {
            { "Tone_C2", { 48 }, 2.0, true },
            { "Tone_G2", { 55 }, 2.0, true },
            { "Tone_C3", { 60 }, 2.0, true },
            { "Tone_G3", { 67 }, 2.0, true },
            { "Tone_C4", { 72 }, 2.0, true },
            { "Tone_G4", { 79 }, 2.0, true },
            { "Tone_C5", { 84 }, 2.0, true } } },
    };
    return all;
}

// Octaves collapse through the remainder by 12, so notes 55 and 62 give 7 and 2. Notes must not be
// negative, or the remainder would be too.
std::vector<int> pitchClassesOf (const Sample& sample)
{
    std::vector<int> classes;
    for (int note : sample.midiNotes)
        if (std::find (classes.begin(), classes.end(), note % 12) == classes.end())
            classes.push_back (note % 12);
    return classes;
}

bool write (const juce::File& root)
{
    if (! root.createDirectory())
        return false;

    // The first failure ends the run and leaves the files written so far in place.
    for (const auto& folder : folders())
    {
        const auto directory = root.getChildFile (folder.name);
        if (! directory.createDirectory())
            return false;
        for (const auto& sample : folder.samples)
            if (! writeWav (directory.getChildFile (sample.name + ".wav"), render (sample)))
                return false;
        if (! directory.getChildFile ("samples_data.json").replaceWithText (descriptionOf (folder)))
            return false;
    }
    return true;
}
} // namespace DemoLibrary
