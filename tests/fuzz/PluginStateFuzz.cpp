// The saved plug-in state as a host hands it back: the bytes as given (binary XML, XML text or
// anything else) restored into a real processor, saved, restored again and saved again. The two
// saves hold the same (parameters in any order), so a restored project saves what it restored.
#include "FuzzSupport.h"
#include "processor/ORVELAudioProcessor.h"

#include <cstdlib>

namespace
{
// The saved XML with the parameters in id order: the order of the PARAM children carries nothing.
juce::String normalised (const juce::MemoryBlock& state)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    if (xml == nullptr)
        return {};
    struct ById
    {
        static int compareElements (const juce::XmlElement* a, const juce::XmlElement* b)
        {
            if (a->hasTagName ("PARAM") != b->hasTagName ("PARAM"))
                return a->hasTagName ("PARAM") ? -1 : 1;
            return a->hasTagName ("PARAM") ? a->getStringAttribute ("id").compare (b->getStringAttribute ("id")) : 0;
        }
    } byId;
    xml->sortChildElements (byId, true);
    return xml->toString();
}

ORVELAudioProcessor& processor()
{
    static ORVELAudioProcessor* instance = []
    {
        // A home of its own: no settings file or library of the user's is read or written.
        const auto home = fuzzsupport::scratchFolder().getChildFile ("home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        // JUCE stays up until the process ends (no shutdown runs after libFuzzer's exit).
        juce::initialiseJuce_GUI();
        return new ORVELAudioProcessor();
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int) size);

    juce::MemoryBlock first, second;
    p.getStateInformation (first);
    FUZZ_CHECK (first.getSize() > 0);
    p.setStateInformation (first.getData(), (int) first.getSize());
    p.getStateInformation (second);
    const auto before = normalised (first), after = normalised (second);
    if (before.isEmpty() || before != after)
    {
        std::fprintf (stderr, "saved:\n%s\nsaved again after restoring it:\n%s\n", before.toRawUTF8(), after.toRawUTF8());
        fuzzsupport::fail ("a restored state saves what it restored");
    }
    return 0;
}
