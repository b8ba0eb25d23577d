#include "ScreenshotPages.h"
#include "library/HarmonyFitting.h"
#include "processor/ParameterIds.h"

// The note-named folder mapped on the Keyboard, keys outside the harmony silent.
static const bool keyboardPageAdded = addScreenshotPage ("keyboard", [] (ORVELAudioProcessor& processor, const juce::File& root)
{
    processor.loadKeyboardFolder ("Soft Keys", root.getFullPathName());
    setScreenshotParameter (processor, ParameterIds::keyboardCorrection, (float) correctionFilter);
});
