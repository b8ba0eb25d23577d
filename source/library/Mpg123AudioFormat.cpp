/*
 * Describes MP3 to JUCE and passes each request for a reader on to Mpg123Reader::open, which does
 * the checking and decoding; nothing is stored here between calls.
 */
#include "library/Mpg123AudioFormat.h"

#include "library/Mpg123Reader.h"

Mpg123AudioFormat::Mpg123AudioFormat()
    : juce::AudioFormat (Mpg123Reader::formatName, ".mp3")
{
}

juce::Array<int> Mpg123AudioFormat::getPossibleSampleRates()
{
    return { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };
}

juce::Array<int> Mpg123AudioFormat::getPossibleBitDepths()
{
    return {};
}

bool Mpg123AudioFormat::canDoStereo() { return true; }
bool Mpg123AudioFormat::canDoMono() { return true; }
bool Mpg123AudioFormat::isCompressed() { return true; }

juce::AudioFormatReader* Mpg123AudioFormat::createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails)
{
    // Hands ownership to the caller as the raw pointer JUCE expects. When opening fails the
    // pointer is null, and releasing it still gives null.
    return Mpg123Reader::open (sourceStream, deleteStreamIfOpeningFails).release();
}

juce::AudioFormatWriter* Mpg123AudioFormat::createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                                             const juce::StringPairArray&, int)
{
    return nullptr;
}
