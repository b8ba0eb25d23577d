#include "ScreenshotPages.h"

// Every emitter row on the one-shot folder of the test library, the third row expanded.
static const bool emitterPageAdded = addScreenshotPage ("emitter", [] (ORVELAudioProcessor& processor, const juce::File&)
{
    for (int row = 0; row < EmitterEngine::numRows; ++row)
        processor.emitterEngine.setRowFolder (row, "Glass Bells");
    processor.expandedEmitter = 2;
});
