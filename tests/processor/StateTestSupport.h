#pragma once

#include "TemporaryHome.h"
#include "TestFiles.h"
#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"

#include <vector>

namespace statetest
{
// HOME points at a fresh folder for the life of this object; its "Library" folder is stored as the
// library location. The settings singleton is rebuilt on both sides, and HOME restored.
class TemporaryLibrary
{
public:
    TemporaryLibrary()
    {
        libraryRoot.createDirectory();
        AppSettings::getInstance().setSamplesRoot (libraryRoot);
    }

    const juce::File& root() const { return libraryRoot; }
    const juce::File& home() const { return temporaryHome.get(); }

    struct Sample
    {
        juce::String fileName;
        std::vector<int> pitchClasses;
    };

    // A sample folder with a description listing every sample with its pitch classes; the audio
    // lies in its "samples" sub-folder when asked. "oneshot" folders are marked as such.
    juce::File addFolder (const juce::String& name, const std::vector<Sample>& samples,
                          bool inSamplesFolder = false, const juce::String& libraryType = {}) const
    {
        const auto dir = libraryRoot.getChildFile (name);
        const auto audio = inSamplesFolder ? dir.getChildFile ("samples") : dir;
        audio.createDirectory();

        auto* description = new juce::DynamicObject();
        if (libraryType.isNotEmpty())
            description->setProperty ("_library_type", libraryType);
        for (const auto& s : samples)
        {
            writeTone (audio.getChildFile (s.fileName));
            juce::Array<juce::var> pcs;
            for (int pc : s.pitchClasses)
                pcs.add (pc);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("pitch_classes", pcs);
            description->setProperty (s.fileName, juce::var (entry));
        }
        dir.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description)));
        return dir;
    }

    // One second of a quiet constant level, a different level per file so that outputs differ.
    static bool writeTone (const juce::File& file, float level = 0.25f, int frames = 48000)
    {
        return testfiles::writeAudioFile (file, 48000.0, 1, frames, testfiles::constant (level), 24);
    }

private:
    testfiles::TemporaryHome temporaryHome;
    juce::File libraryRoot { temporaryHome.child ("Library") };
};

// The processor's saved state as XML.
inline std::unique_ptr<juce::XmlElement> savedXml (ORVELAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline void restore (ORVELAudioProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline void restore (ORVELAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline float plainValue (ORVELAudioProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline void setPlainValue (ORVELAudioProcessor& p, const juce::String& id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

// The saved "value" of a parameter child, or -1 when the state has none.
inline double savedParameter (const juce::XmlElement& xml, const juce::String& id)
{
    for (auto* child : xml.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child->getDoubleAttribute ("value");
    return -1.0;
}

// The tags of the children that are not parameters, in order.
inline juce::StringArray moduleChildTags (const juce::XmlElement& xml)
{
    juce::StringArray tags;
    for (auto* child : xml.getChildIterator())
        if (! child->hasTagName ("PARAM"))
            tags.add (child->getTagName());
    return tags;
}

// The module children as one text, to compare two states' non-parameter parts.
inline juce::String moduleText (const juce::XmlElement& xml)
{
    juce::String text;
    for (auto* child : xml.getChildIterator())
        if (! child->hasTagName ("PARAM"))
            text << child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) << "\n";
    return text;
}

// Runs a few silent blocks so that the engines take what the message thread handed them.
inline void runBlocks (ORVELAudioProcessor& p, int count = 2, int blockSize = 256)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int i = 0; i < count; ++i)
    {
        juce::MidiBuffer midi;
        buffer.clear();
        p.processBlock (buffer, midi);
    }
}
} // namespace statetest
