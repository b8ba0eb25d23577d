#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>
#include <unistd.h>
#include <vector>

namespace testfiles
{
// A fresh folder under the system temp folder, deleted with everything in it when it goes.
class TempFolder
{
public:
    // The name holds the process id and a random part: CTest runs many test programs at once.
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("orvel_test_" + juce::String ((int) getpid()) + "_"
                                                    + juce::String::toHexString (juce::Random().nextInt64()),
                                                "", false))
    {
        folder.createDirectory();
    }
    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File& get() const { return folder; }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

// Sample value of one channel at one frame.
using SampleGenerator = std::function<float (int channel, int frame)>;

inline SampleGenerator sine (double frequency, double sampleRate, float amplitude = 0.5f)
{
    return [=] (int, int frame)
    { return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * frame / sampleRate); };
}

// A sum of harmonics of one frequency, amplitudes[h - 1] for harmonic h; harmonics at or above
// half the sample rate are left out.
inline SampleGenerator harmonicTone (double frequency, double sampleRate, std::vector<float> amplitudes)
{
    return [=] (int, int frame)
    {
        double value = 0.0;
        for (size_t h = 0; h < amplitudes.size() && frequency * (double) (h + 1) < 0.5 * sampleRate; ++h)
            value += amplitudes[h] * std::sin (juce::MathConstants<double>::twoPi * frequency * (double) (h + 1) * frame / sampleRate);
        return (float) value;
    };
}

// Frequency of a fractional MIDI key (69 = 440 Hz).
inline double keyFrequency (double key)
{
    return 440.0 * std::pow (2.0, (key - 69.0) / 12.0);
}

inline SampleGenerator constant (float value)
{
    return [=] (int, int) { return value; };
}

// Frame index scaled into [0, 1): a rising ramp, handy to read back positions.
inline SampleGenerator ramp (int frames)
{
    return [=] (int, int frame) { return (float) frame / (float) frames; };
}

// The generator's samples in a buffer of the given size.
inline juce::AudioBuffer<float> renderBuffer (int channels, int frames, const SampleGenerator& generator)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (ch, i, generator (ch, i));
    return buffer;
}

// Writes an audio file in the format its extension names (wav, aif/aiff, flac, ogg).
inline bool writeAudioFile (const juce::File& file, double sampleRate, int channels, int frames,
                            const SampleGenerator& generator, int bitsPerSample = 24)
{
    std::unique_ptr<juce::AudioFormat> format;
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")                         format = std::make_unique<juce::WavAudioFormat>();
    else if (ext == ".aif" || ext == ".aiff")  format = std::make_unique<juce::AiffAudioFormat>();
    else if (ext == ".flac")                   format = std::make_unique<juce::FlacAudioFormat>();
    else if (ext == ".ogg")                    { format = std::make_unique<juce::OggVorbisAudioFormat>(); bitsPerSample = 16; }
    else                                       return false;

    if (ext == ".flac")
        bitsPerSample = juce::jmin (bitsPerSample, 24);

    file.deleteFile();
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;

    const int quality = ext == ".ogg" ? 5 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels,
                                                                             bitsPerSample, {}, quality));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    return writer->writeFromAudioSampleBuffer (renderBuffer (channels, frames, generator), 0, frames);
}

inline bool writeWav (const juce::File& file, double sampleRate, int channels, int frames, const SampleGenerator& generator)
{
    return writeAudioFile (file, sampleRate, channels, frames, generator, 24);
}

// Encodes a WAV file as MP3 with Debian's lame (at 128 kbit/s unless the options say otherwise);
// false when lame is not installed or fails.
inline bool encodeMp3WithLame (const juce::File& wav, const juce::File& mp3, juce::StringArray options = { "-b", "128" })
{
    juce::ChildProcess lame;
    options.insert (0, "lame");
    options.insert (1, "--quiet");
    options.addArray (juce::StringArray { wav.getFullPathName(), mp3.getFullPathName() });
    if (! lame.start (options))
        return false;
    lame.waitForProcessToFinish (20000);
    return lame.getExitCode() == 0 && mp3.getSize() > 0;
}
} // namespace testfiles
