#pragma once

#include "MessagePump.h"
#include "TestFiles.h"
#include "UiTestSupport.h"
#include "processor/HarmonyBuilding.h"
#include "processor/ORVELAudioProcessor.h"

namespace seqtest
{
// A processor with a library folder of generated samples, for the Sequencer page's tests.
struct SequencerFixture
{
    testfiles::TempFolder folder;
    ORVELAudioProcessor processor;

    SequencerEngine& engine() { return processor.sequencerEngine; }

    // A one-second (by default) WAV of a steady level, so its overview is flat at `level`.
    juce::File writeSample (const juce::String& relativePath, double seconds = 1.0, float level = 0.5f)
    {
        const auto file = folder.child (relativePath);
        const int frames = (int) (seconds * 44100.0);
        EXPECT_TRUE (testfiles::writeWav (file, 44100.0, 1, frames, testfiles::constant (level)));
        return file;
    }

    // A sample in the library with the given pitch classes, under folder key "Kit".
    void loadSample (const juce::String& name, const std::vector<int>& pitchClasses, double seconds = 1.0)
    {
        const auto file = writeSample ("Kit/" + name + ".wav", seconds);
        ASSERT_TRUE (processor.library.loadSample (file, pitchClasses, "Kit", false));
    }

    int addTrack (const juce::String& name, double start, double duration)
    {
        SequencerTrack t;
        t.sampleName = name;
        t.startTime = start;
        t.duration = duration;
        return engine().addTrack (t);
    }

    juce::StringArray trackNames()
    {
        juce::StringArray names;
        for (const auto& t : engine().getTracks())
            names.add (t.sampleName);
        return names;
    }

    // Publishes a scale (and no chord) to every engine, as the harmony update does.
    void publishScale (int root, int family)
    {
        HarmonyPitches scale;
        for (int pc : scalePitchClasses (root, family))
            scale.push_back ((double) pc);
        processor.applyHarmony (scale, {}, true);
    }
};

inline bool isGreenish (juce::Colour c) { return c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 60; }
inline bool isReddish (juce::Colour c) { return c.getRed() > c.getGreen() + 60 && c.getRed() > c.getBlue() + 60; }

inline int countWhere (const juce::Image& image, juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& test)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (image.getPixelAt (x, y)))
                ++count;
    return count;
}
} // namespace seqtest
