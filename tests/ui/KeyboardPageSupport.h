#pragma once

#include <gtest/gtest.h>

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "TestFiles.h"
#include "library/KeyMapFile.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"

#include <vector>

namespace keyboardtest
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr double fileRate = 44100.0;

// A processor whose library location is the music folder of a temporary home, holding:
// - "Piano": sines named by their note, C2 to C5 (keys 48, 60, 72, 84), with a samples_data.json
//   and an orvel_keymap.json;
// - "Layers": three samples rooted at 48, 50 and 52 whose key-map entries put all three on key 50.
// The companion link is off; tests set the harmony fields themselves.
struct KeyboardPageRig
{
    KeyboardPageRig()
    {
        library.createDirectory();
        writeFolder ("Piano", { { "Piano_C2", 48 }, { "Piano_C3", 60 }, { "Piano_C4", 72 }, { "Piano_C5", 84 } },
                     R"({ "version": 1, "samples": {} })");
        writeFolder ("Layers", { { "Glass_C2", 48 }, { "Reed_D2", 50 }, { "Tube_E2", 52 } },
                     R"({ "samples": { "Glass_C2": { "lo": 40, "hi": 50 }, "Reed_D2": { "lo": 50, "hi": 50 },
                                       "Tube_E2": { "lo": 50, "hi": 60 } } })");
        setParameter (ParameterIds::syncToLodestar, 0.0f);
        setParameter (ParameterIds::fadeIn, 0.0f);
        setParameter (ParameterIds::keyboardRelease, 0.0f);
        processor.prepareToPlay (rate, blockSize);
    }

    struct Tone { juce::String name; int key; };
    void writeFolder (const juce::String& name, const std::vector<Tone>& tones, const juce::String& keyMapText)
    {
        const auto folder = library.getChildFile (name);
        auto description = std::make_unique<juce::DynamicObject>();
        for (const auto& tone : tones)
        {
            EXPECT_TRUE (testfiles::writeWav (folder.getChildFile (tone.name + ".wav"), fileRate, 1, (int) fileRate / 2,
                                              testfiles::sine (testfiles::keyFrequency (tone.key), fileRate)));
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("pitch_classes", juce::Array<juce::var> { tone.key % 12 });
            description->setProperty (tone.name + ".wav", juce::var (entry.release()));
        }
        EXPECT_TRUE (folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description.release()))));
        EXPECT_TRUE (folder.getChildFile (KeyMapping::keyMapFileName).replaceWithText (keyMapText));
    }

    void setParameter (const juce::String& id, float plainValue)
    {
        if (auto* parameter = processor.apvts.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    bool load (const juce::String& folder) { return processor.loadKeyboardFolder (folder, library.getFullPathName()); }

    // One block of the real audio routine; returns its peak.
    float runBlock (juce::MidiBuffer midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        processor.processBlock (buffer, midi);
        return buffer.getMagnitude (0, 0, blockSize);
    }

    // The display state of the engine's newest voice on a key, 0 for none.
    int stateOfKey (int key) const
    {
        int state = 0;
        for (int slot = 0; slot < KeyboardEngine::numVoices; ++slot)
            if (processor.keyboardEngine.getDisplayState (slot) != 0 && processor.keyboardEngine.getDisplayKey (slot) == key)
                state = processor.keyboardEngine.getDisplayState (slot);
        return state;
    }

    juce::var keyMapFile (const juce::String& folder) const
    {
        return juce::JSON::parse (library.getChildFile (folder).getChildFile (KeyMapping::keyMapFileName));
    }

    testfiles::TemporaryHome home;
    juce::File library = home.child ("Music");
    ORVELAudioProcessor processor;
};

// A mouse event at a point of the component (its own coordinates), through the desktop's main
// mouse source.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> point, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), point, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, point, now, 1, dragged);
}
} // namespace keyboardtest
