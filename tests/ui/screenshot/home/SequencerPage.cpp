#include "ScreenshotPages.h"

// Three one-second tracks of the test library on the 8 s loop, following the chord: pad_c from
// 0.5 s (C major, raised under D major), bell_g from 7.5 s (wrapping past the loop's end) and
// pad_a from 3 s (A minor, which fits no D major triad).
static const bool sequencerPageAdded = addScreenshotPage ("sequencer", [] (ORVELAudioProcessor& processor, const juce::File& root)
{
    struct Placed
    {
        const char* folder;
        const char* file;
        double start;
    };
    for (const auto& placed : { Placed { "Warm Loops", "pad_c.wav", 0.5 }, Placed { "Glass Bells", "bell_g.wav", 7.5 },
                                Placed { "Warm Loops", "pad_a.wav", 3.0 } })
    {
        const auto file = root.getChildFile (placed.folder).getChildFile (placed.file);
        if (! processor.library.loadSample (file, {}, placed.folder, true))
            continue;

        SequencerTrack track;
        track.sampleName = SampleLibrary::sampleNameForFile (file);
        track.startTime = placed.start;
        track.duration = 1.0;
        processor.sequencerEngine.addTrack (track);
    }
    processor.sequencerEngine.setNoteSource (1);
});
