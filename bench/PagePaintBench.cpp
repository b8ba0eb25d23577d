/*
 * Times the painting of two editor pages without opening a window. Each benchmark builds its
 * processor, look and page before the timed loop and calls paintInto once per iteration, so the
 * time covers allocating and clearing the image as well as drawing. The two Sequencer cases share
 * one setup type and differ in the clip they pass.
 */
#include <benchmark/benchmark.h>

#include "TestFiles.h"
#include "processor/ORVELAudioProcessor.h"
#include "ui/ORVELLookAndFeel.h"
#include "ui/SequencerPanel.h"
#include "ui/pages/EmitterPanel.h"

// The pages painted into an image at the editor's tab size, the way the window paints them: the
// Sequencer with 24 tracks of real samples under a harmony, the Emitter with its 88 rows. The
// strip case paints only the band the play position moves through, as a playing page asks for.
namespace
{
constexpr int pageWidth = 900, pageHeight = 644;

// The page must already have its size, which the image copies. A narrow clip still pays for a
// full-size image.
juce::Image paintInto (juce::Component& page, juce::Rectangle<int> clip)
{
    juce::Image image (juce::Image::ARGB, page.getWidth(), page.getHeight(), true);
    juce::Graphics g (image);
    g.reduceClipRegion (clip);
    page.paintEntireComponent (g, false);
    return image;
}

struct SequencerPageSetup
{
    static constexpr int numTracks = 24;

    SequencerPageSetup()
    {
        const char* names[] = { "triad", "fifth", "third", "plain" };
        const std::vector<int> pitchClasses[] = { { 0, 4, 7 }, { 0, 7 }, { 4 }, {} };
        for (int i = 0; i < 4; ++i)
        {
            const auto file = folder.child (juce::String (names[i]) + ".wav");
            testfiles::writeWav (file, 44100.0, 1, 88200, testfiles::sine (220.0 * (i + 1), 44100.0));
            processor.library.loadSample (file, pitchClasses[i], "Bench", false);
        }
        processor.applyHarmony ({ 0, 2, 4, 5, 7, 9, 11 }, {}, true);
        for (int t = 0; t < numTracks; ++t)
        {
            SequencerTrack track;
            track.sampleName = names[t % 4];
            // Starts run from 0 to 6.9 s and each track lasts 2 s, as long as its sample (88200
            // frames at 44100 Hz), so at 2.5 s tracks 2 to 8 overlap.
            track.startTime = 0.3 * t;
            track.duration = 2.0;
            processor.sequencerEngine.addTrack (track);
        }
        page.setLookAndFeel (&look);
        page.setSize (pageWidth, pageHeight);
        // The page, a member, was built before this body added the samples and tracks, so it is
        // refreshed once they are all in.
        page.refreshFromProcessor();
    }

    ~SequencerPageSetup() { page.setLookAndFeel (nullptr); }

    juce::Rectangle<int> playheadStrip()
    {
        auto& canvas = page.getCanvas();
        const int x = juce::roundToInt (2.5f * canvas.getPixelsPerSecond());
        // The clip is applied in page coordinates, so the band is converted from the canvas's. At
        // 100 pixels per second x is 250 and the band covers 243 to 257.
        return page.getLocalArea (&canvas, juce::Rectangle<int> (x - 7, 0, 14, canvas.getHeight()));
    }

    // Declaration order matters: page is destroyed first, before the look and the processor it
    // refers to.
    testfiles::TempFolder folder;
    ORVELAudioProcessor processor;
    ORVELLookAndFeel look;
    SequencerPanel page { processor };
};

void BM_SequencerPageFullPaint (benchmark::State& state)
{
    SequencerPageSetup setup;
    for (auto _ : state)
        benchmark::DoNotOptimize (paintInto (setup.page, setup.page.getLocalBounds()));
}

void BM_SequencerPagePlayheadStrip (benchmark::State& state)
{
    SequencerPageSetup setup;
    const auto strip = setup.playheadStrip();
    for (auto _ : state)
        benchmark::DoNotOptimize (paintInto (setup.page, strip));
}

void BM_EmitterPageFullPaint (benchmark::State& state)
{
    ORVELAudioProcessor processor;
    ORVELLookAndFeel look;
    EmitterPanel page (processor);
    page.setLookAndFeel (&look);
    page.setSize (pageWidth, pageHeight);
    for (auto _ : state)
        benchmark::DoNotOptimize (paintInto (page, page.getLocalBounds()));
    page.setLookAndFeel (nullptr);
}
} // namespace

BENCHMARK (BM_SequencerPageFullPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SequencerPagePlayheadStrip)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EmitterPageFullPaint)->Unit (benchmark::kMicrosecond);
