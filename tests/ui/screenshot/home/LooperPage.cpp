#include "ScreenshotPages.h"

// Four pads: two on the loop folder, two on the one-shot folder; none playing.
static const bool looperPageAdded = addScreenshotPage ("looper", [] (ORVELAudioProcessor& processor, const juce::File& root)
{
    for (const auto* folder : { "Warm Loops", "Glass Bells" })
        processor.library.loadFolder (root.getChildFile (folder), folder);

    processor.padCount = 4;
    for (int pad = 0; pad < 4; ++pad)
        processor.looperEngine.setPadFolder (pad, pad < 2 ? "Warm Loops" : "Glass Bells");
});
