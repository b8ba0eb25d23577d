#pragma once

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "TestFiles.h"
#include "UiTestSupport.h"
#include "processor/AppSettings.h"
#include "processor/ORVELAudioProcessor.h"
#include "processor/ParameterIds.h"

namespace loopertest
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;

// A real processor whose library location is a generated folder of this test's own home, with
// the harmony fixed at the prepared C major (no companion).
class LooperPageTest : public ::testing::Test
{
protected:
    LooperPageTest()
    {
        root.createDirectory();
        AppSettings::getInstance().setSamplesRoot (root);
        set (ParameterIds::syncToLodestar, 0.0f);
        processor.prepareToPlay (rate, blockSize);
        set (ParameterIds::fadeIn, 0.0f);
    }

    ~LooperPageTest() override { processor.releaseResources(); }

    // A sample folder below the library location with one sine per entry, described by its
    // samples_data.json (name -> pitch classes).
    juce::File makeFolder (const juce::String& name, const std::vector<std::pair<juce::String, std::vector<int>>>& samples,
                           int frames = 48000)
    {
        const auto folder = root.getChildFile (name);
        juce::DynamicObject::Ptr description (new juce::DynamicObject());
        for (const auto& [sample, pitchClasses] : samples)
        {
            EXPECT_TRUE (testfiles::writeWav (folder.getChildFile (sample + ".wav"), rate, 1, frames, testfiles::sine (220.0, rate)));
            juce::Array<juce::var> pcs;
            for (const int pc : pitchClasses)
                pcs.add (pc);
            juce::DynamicObject::Ptr entry (new juce::DynamicObject());
            entry->setProperty ("pitch_classes", pcs);
            description->setProperty (sample + ".wav", juce::var (entry.get()));
        }
        folder.getChildFile ("samples_data.json").replaceWithText (juce::JSON::toString (juce::var (description.get())));
        return folder;
    }

    // Loads a folder of the library location and binds the pad to it, as a folder choice does.
    void bindPad (int pad, const juce::String& folder)
    {
        ASSERT_TRUE (processor.library.loadFolder (root.getChildFile (folder), folder));
        processor.looperEngine.setPadFolder (pad, folder);
    }

    void set (const juce::String& id, float plainValue)
    {
        if (auto* param = processor.apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (plainValue));
    }

    float plain (const juce::String& id) const { return processor.apvts.getRawParameterValue (id)->load(); }

    void block (const juce::MidiBuffer& midi = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer events (midi);
        processor.processBlock (buffer, events);
    }

    testfiles::TemporaryHome home;
    juce::File root = home.child ("Library");
    ORVELAudioProcessor processor;
};
} // namespace loopertest
