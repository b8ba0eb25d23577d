#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The ".mp3" format for a juce::AudioFormatManager, reading through libmpg123 (Mpg123Reader) in
// place of JUCE's own MP3 decoder. Reading only: it makes no writer.
//
// Threads: any; each reader it makes is used by one thread at a time.
class Mpg123AudioFormat : public juce::AudioFormat
{
public:
    Mpg123AudioFormat();

    juce::Array<int> getPossibleSampleRates() override;
    juce::Array<int> getPossibleBitDepths() override;
    bool canDoStereo() override;
    bool canDoMono() override;
    bool isCompressed() override;

    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;

    // Always null.
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override;
    using juce::AudioFormat::createWriterFor;
};
